# e2e_tests.exe: the end-to-end suite built as a Windows program, in the build of Windows test
# programs (build/wintest, cmake/WindowsGTest.cmake), to run natively on Windows from the test
# bundle (scripts/winbundle.sh). The same cases and harness as the Linux e2e_tests, with the
# Windows host layer (host_windows.cpp): the runner started directly, the places taken from the
# program's own folder at run time.
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)
windows_gtest_program(e2e_tests ${E2E_SUITE_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/host_windows.cpp ${CMAKE_CURRENT_LIST_DIR}/narrow_utf8.cpp)
target_include_directories(e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/tools
  ${PROJECT_SOURCE_DIR}/tests/fuzz ${PROJECT_SOURCE_DIR}/tests/common)
# The game's address, as for the release build; the records sample every reader is checked
# against, which the bundle keeps among the tools (an expression, read at run time).
target_compile_definitions(e2e_tests PRIVATE
  "E2E_GAME_URL=\"${GAME_URL}\""
  "E2E_RECORDS_SAMPLE=e2e::toolFile(\"records.sample\")")
