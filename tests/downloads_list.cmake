# Tests of this screen area are registered here.

# The list's model, filter, selection, bulk operations and texts over a real manager.
kvt_add_test(tst_downloads_list SOURCES unit/tst_downloads_list.cpp support/list_fixture.h LIBS kvt_app)
