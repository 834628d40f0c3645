# Tests of this screen area are registered here.

# The main screen's rules and commands over a real download manager.
kvt_add_test(tst_main_menu_logic SOURCES unit/tst_main_menu_logic.cpp LIBS kvt_app)

# The screen itself, offscreen, over real engine objects: layout thresholds, texts, dialogs.
kvt_add_test(tst_main_screen_qml
    SOURCES qml/main_screen/tst_main_screen_qml.cpp qml/main_screen/main_screen_env.h
    LIBS kvt_app Qt6::QuickTest Qt6::QuickControls2)
target_compile_definitions(tst_main_screen_qml PRIVATE
    QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/qml/main_screen")
kvt_add_test_module(tst_main_screen_qml KvtTest.MainScreen qml/main_screen)

# End to end: the real kvt window under a virtual display, driven with the keyboard and read
# through the accessibility bus.
kvt_add_test(tst_main_screen_e2e SOURCES e2e/tst_main_screen_e2e.cpp e2e/kvt_process.h LIBS Qt6::DBus)
target_compile_definitions(tst_main_screen_e2e PRIVATE KVT_BINARY="$<TARGET_FILE:kvt>")
add_dependencies(tst_main_screen_e2e kvt)
set_tests_properties(tst_main_screen_e2e PROPERTIES LABELS e2e TIMEOUT 400)
