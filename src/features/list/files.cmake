# The downloads list: model, selection, rows, cards and the details panel.
set(KVT_LIST_SOURCES
    list/download_texts.cpp list/download_texts.h
    list/download_list_model.cpp list/download_list_model.h
    list/download_selection.cpp list/download_selection.h
    list/download_figures.cpp list/download_figures.h
)
set(KVT_LIST_QML
    list/DownloadsTable.qml
    list/Table.qml
    list/HeaderRow.qml
    list/HeaderLabel.qml
    list/TableRow.qml
    list/CardList.qml
    list/DownloadCard.qml
    list/NameCell.qml
    list/ProgressCell.qml
    list/StatusPill.qml
    list/FileBadge.qml
    list/MetaChip.qml
    list/MutedText.qml
    list/RowActions.qml
    list/MiniAction.qml
    list/SelectBox.qml
    list/RowMenu.qml
    list/SelectionBar.qml
    list/EmptyState.qml
    list/DetailsPanel.qml
    list/DetailsBody.qml
    list/DetailsPlaceholder.qml
    list/DetailStat.qml
)
