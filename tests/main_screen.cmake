# Tests of this screen area are registered here.

# The main screen's rules and commands over a real download manager.
kvt_add_test(tst_main_menu_logic SOURCES unit/tst_main_menu_logic.cpp LIBS kvt_app)

# The screen itself, offscreen, over real engine objects: layout thresholds, texts, dialogs.
kvt_add_test(tst_main_screen_qml SOURCES qml/tst_main_screen_qml.cpp LIBS kvt_app Qt6::QuickTest)
target_compile_definitions(tst_main_screen_qml PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/qml/main_screen")
