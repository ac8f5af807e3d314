# The end-to-end suite's sources, the same on both hosts: the harness (less its host layer,
# host_wine.cpp or host_windows.cpp) and the cases. Linux builds them into e2e_tests under Wine
# (CMakeLists.txt), the Windows test build into e2e_tests.exe (windows.cmake).
set(E2E_SUITE_SOURCES)
foreach(source harness.cpp harness_test.cpp launch_test.cpp default_handler_test.cpp
    install_test.cpp hardening_test.cpp start_path_test.cpp random_starts_test.cpp
    robust_install_test.cpp rename_test.cpp code_page_test.cpp runner_test.cpp)
  list(APPEND E2E_SUITE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
