# Pieces every screen uses: the icon font and the bulk action bar.
set(KVT_COMMON_SOURCES
    common/icon_font.cpp common/icon_font.h
)
set(KVT_COMMON_QML
    common/Icon.qml
    common/DownloadButtons.qml
    common/DownloadActionBar.qml
)
