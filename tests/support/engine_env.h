#pragma once

// A real download manager on its own preference file and download folder, for the engine's
// transfer tests, and small helpers those tests share.

#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"
#include "support/test_http_server.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace kvt::test {

inline QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

inline TestHttpServer::Route bodyRoute(const QByteArray& body) {
    TestHttpServer::Route route;
    route.body = body;
    return route;
}

// Retries a few milliseconds apart and without chance, so that a test sees them in order.
inline DownloadManagerOptions
quickRetries(std::chrono::milliseconds firstDelay = std::chrono::milliseconds(20)) {
    DownloadManagerOptions options;
    options.retry.firstDelay = firstDelay;
    options.retry.random = [] { return 0.5; }; // no jitter
    // The system's network reports have no place in a test.
    options.networkWatch = std::make_shared<NetworkWatch>();
    return options;
}

// One manager on its own preference file and download folder.
struct EngineEnv {
    QTemporaryDir dir;
    QString ini = dir.filePath(QStringLiteral("prefs.ini"));
    QString downloads = dir.filePath(QStringLiteral("Downloads"));
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<DownloadHistoryStore> history;
    std::unique_ptr<DownloadManager> manager;
    QList<DownloadItem*> completed;

    explicit EngineEnv(DownloadManagerOptions options = quickRetries(), bool restore = true) {
        settings = std::make_unique<SettingsStore>(PreferenceLocation(ini));
        history = std::make_unique<DownloadHistoryStore>(PreferenceLocation(ini));
        QCoro::waitFor(settings->load());
        QCoro::waitFor(settings->setDownloadDirectory(downloads));
        makeManager(std::move(options), restore);
    }

    void makeManager(DownloadManagerOptions options = quickRetries(), bool restore = true) {
        manager = std::make_unique<DownloadManager>(
            history.get(), [this](DownloadItem* item) { completed.append(item); }, settings.get(),
            std::move(options));
        if (restore)
            QCoro::waitFor(manager->restore());
    }

    // The saved list as the next start would read it (after this turn's save).
    QList<DownloadSnapshot> saved() {
        QCoreApplication::processEvents();
        history->flush();
        DownloadHistoryStore reader{PreferenceLocation(ini)};
        return QCoro::waitFor(reader.load());
    }
};

// What an item went through, change by change.
struct ItemStates {
    struct State {
        Status status;
        int retryAttempt;
        int retryAttempts;
        QString retryText;
        QString error;
    };
    QList<State> states;
    QMetaObject::Connection connection;

    explicit ItemStates(DownloadItem* item) {
        connection = QObject::connect(item, &DownloadItem::changed, [this, item] {
            const State now{item->status(), item->retryAttempt(), item->retryAttempts(),
                            item->retryText(), item->errorText()};
            if (states.isEmpty() || states.last().status != now.status ||
                states.last().retryAttempt != now.retryAttempt || states.last().error != now.error)
                states.append(now);
        });
    }
    ~ItemStates() { QObject::disconnect(connection); }

    // The sentences shown while the item waited to try again, in order.
    QStringList retryTexts() const {
        QStringList texts;
        for (const State& state : states)
            if (state.retryAttempt > 0)
                texts.append(state.retryText);
        return texts;
    }
};

} // namespace kvt::test
