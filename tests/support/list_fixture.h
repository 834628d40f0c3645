/*
 * Sets up a real download manager over a throwaway folder for the downloads list's tests. The
 * folder holds a preference file and a Downloads folder. When saved entries are given, the list
 * file is written first. The settings store, history store and manager are then built over it.
 * `restore()` is awaited last, so the manager starts from that list.
 */
#pragma once

// A real download manager on its own preference file and download folder, started from a saved
// list written the way the history store writes it, for the downloads list's tests.

#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace kvt::test {

// Empty strings mean "not set". `savedListJson` gives each of them a default built from `id`, or
// leaves the matching snapshot field unset.
struct SavedDownload {
    QString id;
    QString status = QStringLiteral("queued");
    qint64 receivedBytes = 0;
    qint64 totalBytes = 0;
    QString fileName = {};
    QString url = {};
    QString savedPath = {};
    QString error = {};
    QString partialPath = {};
    // A web page's request that waits for the user, by its origin.
    QString askedBy = {};
};

// Joins each entry's `toJson()` into one JSON array. Since `json` starts as "[", a size above 1
// means an entry is already in, so a comma goes first. Two entries give "[a,b]"; no entries give
// "[]".
inline QByteArray savedListJson(const QList<SavedDownload>& downloads) {
    QByteArray json = "[";
    for (const SavedDownload& d : downloads) {
        DownloadSnapshot s;
        s.id = d.id;
        s.url =
            d.url.isEmpty() ? QStringLiteral("http://127.0.0.1:9/files/%1.bin").arg(d.id) : d.url;
        s.fileName = d.fileName.isEmpty() ? d.id + QStringLiteral(".bin") : d.fileName;
        s.status = d.status;
        s.receivedBytes = d.receivedBytes;
        s.totalBytes = d.totalBytes;
        if (!d.savedPath.isEmpty())
            s.savedPath = d.savedPath;
        if (!d.partialPath.isEmpty())
            s.partialPath = d.partialPath;
        if (!d.error.isEmpty())
            s.error = d.error;
        if (!d.askedBy.isEmpty())
            s.askedBy = d.askedBy;
        if (json.size() > 1)
            json += ',';
        json += s.toJson();
    }
    return json + "]";
}

struct ListEnv {
    // Must stay the first member, because `ini` and `downloads` use it in their initializers,
    // which run in declaration order. Its folder and contents go away with the fixture.
    QTemporaryDir dir;
    QString ini = dir.filePath(QStringLiteral("prefs.ini"));
    QString downloads = dir.filePath(QStringLiteral("Downloads"));
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<DownloadHistoryStore> history;
    // Declared last, so it is destroyed before the two stores whose raw pointers it holds.
    std::unique_ptr<DownloadManager> manager;

    explicit ListEnv(const QList<SavedDownload>& saved = {}) {
        QDir().mkpath(downloads);
        if (!saved.isEmpty()) {
            // Written before any store exists, so `restore()` reads it. If the file cannot be
            // opened, the manager starts with an empty list.
            QFile list(DownloadHistoryStore::listFile(ini));
            if (list.open(QIODevice::WriteOnly))
                list.write(savedListJson(saved));
        }
        settings = std::make_unique<SettingsStore>(PreferenceLocation(ini));
        history = std::make_unique<DownloadHistoryStore>(PreferenceLocation(ini));
        // Each `waitFor` blocks until its task ends. The download directory is set before the
        // manager is built and before `restore()` runs.
        QCoro::waitFor(settings->load());
        QCoro::waitFor(settings->setDownloadDirectory(downloads));
        manager = std::make_unique<DownloadManager>(history.get(), nullptr, settings.get());
        QCoro::waitFor(manager->restore());
    }

    // Linear search over the manager's items; returns nullptr when no item has that id.
    DownloadItem* item(const QString& id) const {
        for (DownloadItem* item : manager->items()) {
            if (item->id() == id)
                return item;
        }
        return nullptr;
    }
};

} // namespace kvt::test
