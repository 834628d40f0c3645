# Tests of this screen area are registered here.

# The screen's rules in C++: the port check, the slider stops and the texts.
kvt_add_test(tst_settings_screen SOURCES unit/tst_settings_screen.cpp LIBS kvt_app)

# The screen itself, offscreen over real stores, manager and bridge.
kvt_add_test(tst_settings_panel SOURCES qml/settings/tst_settings_panel.cpp LIBS kvt_app Qt6::QuickTest)
target_compile_definitions(tst_settings_panel PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/qml/settings")
