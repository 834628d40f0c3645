# Tests of this screen area are registered here.

# The screen's rules in C++: the port check, the slider stops and the texts.
kvt_add_test(tst_settings_screen SOURCES unit/tst_settings_screen.cpp LIBS kvt_app)

# The screen itself, offscreen over real stores, manager and bridge.
kvt_add_test(tst_settings_panel SOURCES qml/settings/tst_settings_panel.cpp LIBS kvt_app Qt6::QuickTest)
target_compile_definitions(tst_settings_panel PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/qml/settings")

# The browser extension in a real Chromium against the real kvt.
find_program(KVT_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KVT_SYSTEM_PYTHON)
    find_program(KVT_SYSTEM_PYTHON python3)
endif()
add_test(NAME tst_browser_extension
    COMMAND ${KVT_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/extension/test_extension.py
            $<TARGET_FILE:kvt> ${PROJECT_SOURCE_DIR}/extension)
set(sandbox ${CMAKE_CURRENT_BINARY_DIR}/sandbox/tst_browser_extension)
file(MAKE_DIRECTORY ${sandbox}/home ${sandbox}/tmp)
set_tests_properties(tst_browser_extension PROPERTIES
    TIMEOUT 300
    LABELS e2e
    SKIP_RETURN_CODE 77
    ENVIRONMENT "HOME=${sandbox}/home;TMPDIR=${sandbox}/tmp;XDG_CONFIG_HOME=${sandbox}/home/.config;XDG_CACHE_HOME=${sandbox}/home/.cache;ASAN_OPTIONS=detect_leaks=0")
