#pragma once

// The engine's objects as QML knows them. kvt_core has no QML, so they are registered from here;
// QML never creates them, it is handed the ones the application owns.

#include "core/downloads/download_manager.h"
#include "core/downloads/download_schedule.h"
#include "core/network/extension_server_io.h"
#include "core/settings/settings_store.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QSortFilterProxyModel>
#include <QtQml/qqml.h>

namespace kvt {

struct SettingsStoreForeign {
    Q_GADGET
    QML_FOREIGN(kvt::SettingsStore)
    QML_NAMED_ELEMENT(SettingsStore)
    QML_UNCREATABLE("The application owns the settings store.")
};

struct DownloadManagerForeign {
    Q_GADGET
    QML_FOREIGN(kvt::DownloadManager)
    QML_NAMED_ELEMENT(DownloadManager)
    QML_UNCREATABLE("The application owns the download manager.")
};

struct ExistingFileQuestionsForeign {
    Q_GADGET
    QML_FOREIGN(kvt::ExistingFileQuestions)
    QML_NAMED_ELEMENT(ExistingFileQuestions)
    QML_UNCREATABLE("The download manager keeps the questions of its downloads.")
};

struct DownloadScheduleForeign {
    Q_GADGET
    QML_FOREIGN(kvt::DownloadSchedule)
    QML_NAMED_ELEMENT(DownloadSchedule)
    QML_UNCREATABLE("The application owns the schedule.")
};

struct DownloadItemForeign {
    Q_GADGET
    QML_FOREIGN(kvt::DownloadItem)
    QML_NAMED_ELEMENT(DownloadItem)
    QML_UNCREATABLE("The download manager creates every download.")
};

// The states of a download, for QML: DownloadStatus.Downloading and so on.
namespace DownloadStatusForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(kvt::DownloadStatus)
QML_NAMED_ELEMENT(DownloadStatus)
} // namespace DownloadStatusForeign

struct ExtensionServerForeign {
    Q_GADGET
    QML_FOREIGN(kvt::ExtensionServer)
    QML_NAMED_ELEMENT(ExtensionServer)
    QML_UNCREATABLE("The application owns the bridge server.")
};

// Qt's model classes the lists are built on, described for the QML tooling, which otherwise does
// not know them (they have no name in QML).
struct AbstractItemModelForeign {
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};

struct AbstractListModelForeign {
    Q_GADGET
    QML_FOREIGN(QAbstractListModel)
    QML_ANONYMOUS
};

struct AbstractProxyModelForeign {
    Q_GADGET
    QML_FOREIGN(QAbstractProxyModel)
    QML_ANONYMOUS
};

struct SortFilterProxyModelForeign {
    Q_GADGET
    QML_FOREIGN(QSortFilterProxyModel)
    QML_ANONYMOUS
};

} // namespace kvt
