# The main screen: sidebar, content area, dialogs, about panel and their commands.
set(KVT_MENU_SOURCES
    menu/logic/menu_entries.cpp menu/logic/menu_entries.h
    menu/logic/notice_texts.cpp menu/logic/notice_texts.h
    menu/logic/add_download_form.cpp menu/logic/add_download_form.h
    menu/logic/screen_dialogs.cpp menu/logic/screen_dialogs.h
    menu/logic/main_menu_logic.cpp menu/logic/main_menu_logic.h
)
# The generated type registration includes these headers by their bare names.
set(KVT_MENU_INCLUDE_DIRS
    ${CMAKE_CURRENT_LIST_DIR}/logic
)
set(KVT_MENU_QML
    menu/screen/MainMenu.qml
    menu/components/SideBar.qml
    menu/components/SideBarTitle.qml
    menu/components/SectionHeader.qml
    menu/components/SideBarButtons.qml
    menu/components/CountBadge.qml
    menu/components/SideBarNavTile.qml
    menu/components/SideBarCat.qml
    menu/components/SideBarAppButtons.qml
    menu/components/SideBarDivider.qml
    menu/components/PoweredByBadge.qml
    menu/components/DownloadsContent.qml
    menu/components/ContentHeader.qml
    menu/components/SearchField.qml
    menu/components/SquareIconButton.qml
    menu/components/UsageLimitBanner.qml
    menu/components/TransferToolbar.qml
    menu/components/SpeedMetric.qml
    menu/components/PlaceholderPanel.qml
    menu/components/AddDownloadDialog.qml
    menu/components/DeleteDownloadDialog.qml
    menu/components/AboutPanel.qml
    menu/components/Logo.qml
    menu/components/VersionChip.qml
    menu/components/BottomNotice.qml
)
