# Tests of this screen area are registered here.

# The main screen's rules and commands over a real download manager.
kvt_add_test(tst_main_menu_logic SOURCES unit/tst_main_menu_logic.cpp LIBS kvt_app)
