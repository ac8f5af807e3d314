# GoogleTest for Windows test programs, built with mingw-w64 from the sources Debian ships with
# libgtest-dev (the googletest package, /usr/src/googletest), for the build of Windows test
# programs only (`make wintest`, build/wintest): the release build never includes this file.
#
# windows_gtest_program(NAME SOURCE...): a console test program with GoogleTest's own main. The
# runtime is linked in statically, as for tests/tools, so the .exe runs from any folder, under
# Wine and on Windows, with no DLL of the build machine's beside it.
# windows_gtest_objects(NAME SOURCE...): sources compiled the same way once, for the programs
# that link NAME (target_link_libraries) to share.

set(WINDOWS_GTEST_SOURCE_DIR /usr/src/googletest/googletest
  CACHE PATH "GoogleTest's sources (Debian: googletest)")
if(NOT EXISTS "${WINDOWS_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "No GoogleTest sources in ${WINDOWS_GTEST_SOURCE_DIR}: "
    "install libgtest-dev (scripts/dev/install-deps.sh test)")
endif()

# GoogleTest uses Windows' own threads and locks on Windows; without this it would also link
# winpthread for nothing.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${WINDOWS_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# How every Windows test source is compiled.
function(windows_gtest_compile_as_tests name)
  target_compile_definitions(${name} PRIVATE
    UNICODE _UNICODE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()

function(windows_gtest_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE gtest_main)
  windows_gtest_compile_as_tests(${name})
  target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  # Its sources compiled together in a few batches: GoogleTest's and the standard library's
  # headers, most of each file's compile time with mingw-w64, are then read once per batch.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
endfunction()

function(windows_gtest_objects name)
  add_library(${name} OBJECT ${ARGN})
  target_link_libraries(${name} PUBLIC gtest)
  windows_gtest_compile_as_tests(${name})
endfunction()
