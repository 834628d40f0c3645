# The main screen: sidebar, content area, dialogs, about panel and their commands.
set(KVT_MENU_SOURCES
)
set(KVT_MENU_QML
)
