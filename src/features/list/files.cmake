# The downloads list: model, selection, rows, cards and the details panel.
set(KVT_LIST_SOURCES
)
set(KVT_LIST_QML
    list/DownloadsTable.qml
)
