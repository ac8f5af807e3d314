# pwsh_tests.exe: the real PowerShell cases built as a Windows program, in the build of Windows
# test programs (build/wintest, cmake/WindowsGTest.cmake), to run natively on Windows from the
# test bundle with the system's own Windows PowerShell 5.1, the shortcut read by Windows' shell
# link object (link_object.cpp). The harness and its Windows host are the end-to-end suite's.
windows_gtest_program(pwsh_tests ${CMAKE_CURRENT_LIST_DIR}/pwsh_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_object.cpp)
target_link_libraries(pwsh_tests PRIVATE e2e_windows_harness)
# The shell link object is a COM object: CoCreateInstance (ole32) and its interface ids (uuid).
target_link_libraries(pwsh_tests PRIVATE ole32 uuid)
