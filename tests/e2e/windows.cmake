# e2e_tests.exe: the end-to-end suite built as a Windows program, in the build of Windows test
# programs (build/wintest, cmake/WindowsGTest.cmake), to run natively on Windows from the test
# bundle (scripts/windows/winbundle.sh). The same cases and harness as the Linux e2e_tests, with the
# Windows host layer (host_windows.cpp): the runner started directly, the places taken from the
# program's own folder at run time.
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)
# The harness with its Windows host, compiled once for the two Windows programs that run the
# programs under test (this one and tests/pwsh's pwsh_tests.exe). The game's address is the
# release build's.
windows_gtest_objects(e2e_windows_harness ${CMAKE_CURRENT_LIST_DIR}/harness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_windows.cpp ${CMAKE_CURRENT_LIST_DIR}/narrow_utf8.cpp)
target_include_directories(e2e_windows_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  ${PROJECT_SOURCE_DIR}/tests/tools ${PROJECT_SOURCE_DIR}/tests/fuzz
  ${PROJECT_SOURCE_DIR}/tests/common)
target_compile_definitions(e2e_windows_harness PRIVATE "E2E_GAME_URL=\"${GAME_URL}\"")

set(case_sources ${E2E_SUITE_SOURCES})
list(REMOVE_ITEM case_sources ${CMAKE_CURRENT_LIST_DIR}/harness.cpp)
windows_gtest_program(e2e_tests ${case_sources})
target_link_libraries(e2e_tests PRIVATE e2e_windows_harness)
# The records sample every reader is checked against, which the bundle keeps among the tools (an
# expression, read at run time).
target_compile_definitions(e2e_tests PRIVATE
  "E2E_RECORDS_SAMPLE=e2e::toolFile(\"records.sample\")")
