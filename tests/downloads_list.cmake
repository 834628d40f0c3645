# Tests of this screen area are registered here.

# The list's model, filter, selection, bulk operations and texts over a real manager.
kvt_add_test(tst_downloads_list SOURCES unit/tst_downloads_list.cpp support/list_fixture.h LIBS kvt_app)

# The list on screen, offscreen: layout thresholds, empty states, select-all, details texts.
kvt_add_test(tst_downloads_list_qml
    SOURCES qml/downloads_list/tst_downloads_list_qml.cpp qml/downloads_list/downloads_fixture.h
            support/list_fixture.h
    LIBS kvt_app Qt6::QuickTest Qt6::QuickControls2)
target_compile_definitions(tst_downloads_list_qml PRIVATE QUICK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/qml/downloads_list")
kvt_add_test_module(tst_downloads_list_qml KvtTest.Downloads qml/downloads_list)
