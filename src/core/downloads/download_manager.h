#pragma once

#include "core/downloads/download_history_store.h"
#include "core/downloads/download_item.h"
#include "core/downloads/download_storage_io.h"
#include "core/network/rate_limiter.h"
#include "core/settings/settings_store.h"
#include "core/util/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace kvt {

class Completion;

struct DownloadManagerOptions {
    StorageOps storage = StorageOps::defaults();
    Clock clock = systemNow;
    // Period of the ticker that refreshes speeds while something downloads.
    std::chrono::milliseconds tickInterval{500};
    // Bytes the client may buffer per response while we are not reading it,
    // so that a paused or throttled transfer stops the socket too.
    qint64 readBufferSize = 1 << 20;
};

// The single owner of every download and of the controls that act on them.
class DownloadManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QList<QObject*> items READ itemObjects NOTIFY changed)
    Q_PROPERTY(bool hasActive READ hasActive NOTIFY changed)
    Q_PROPERTY(double downloadMBps READ downloadMBps NOTIFY changed)
    Q_PROPERTY(qint64 downloadLimitBytesPerSecond READ downloadLimitBytesPerSecond NOTIFY changed)
    Q_PROPERTY(qint64 usageLimit READ usageLimit NOTIFY changed)
    Q_PROPERTY(bool hasUsageLimit READ hasUsageLimit NOTIFY changed)
    Q_PROPERTY(bool isUsageLimitReached READ isUsageLimitReached NOTIFY changed)
    Q_PROPERTY(qint64 usedBytes READ usedBytes NOTIFY changed)

public:
    using CompletedCallback = std::function<void(DownloadItem*)>;

    using Options = DownloadManagerOptions;

    DownloadManager(DownloadHistoryStore* history, CompletedCallback onCompleted,
                    SettingsStore* settings, Options options = {}, QObject* parent = nullptr);
    ~DownloadManager() override;

    Q_INVOKABLE kvt::DownloadItem* add(const QString& url, const QString& fileName = {});
    DownloadItem* add(const QString& url, const std::optional<QString>& fileName);
    Q_INVOKABLE void start(kvt::DownloadItem* item);
    Q_INVOKABLE void startAll();
    Q_INVOKABLE void pause(kvt::DownloadItem* item);
    Q_INVOKABLE void pauseAll();
    Q_INVOKABLE void stop(kvt::DownloadItem* item);
    Q_INVOKABLE void stopAll();
    Q_INVOKABLE void remove(kvt::DownloadItem* item, bool deleteFiles);
    QCoro::Task<bool> reveal(DownloadItem* item);
    Q_INVOKABLE void resetUsage();

    QCoro::Task<> restore();
    void dispose();

    int countWhere(const std::function<bool(const DownloadItem*)>& predicate) const;
    QList<DownloadItem*> items() const { return m_items; }
    QList<QObject*> itemObjects() const;
    int count() const { return static_cast<int>(m_items.size()); }
    bool hasActive() const;

    double downloadMBps() const;
    qint64 downloadLimitBytesPerSecond() const;
    qint64 usageLimit() const;
    bool hasUsageLimit() const;
    bool isUsageLimitReached() const;
    qint64 usedBytes() const { return m_usedBytes; }
    bool isDisposed() const { return m_disposed; }

signals:
    // Any change of the list, of an item, a received chunk or a tick.
    void changed();
    // One download changed (emitted before changed()).
    void itemChanged(kvt::DownloadItem* item);

private:
    struct Task {
        DownloadItem* item = nullptr;
        quint64 runId = 0;
        QPointer<QNetworkReply> reply; // the response being read
        bool readingPaused = false;    // the reading of the body is held
        std::shared_ptr<Completion> doneSignal;
        std::shared_ptr<DownloadSink> sink;
        QTimer* throttleTimer = nullptr;
        std::shared_ptr<Completion> pendingClose;
    };
    using TaskPtr = std::shared_ptr<Task>;

    QCoro::Task<> download(TaskPtr task, quint64 runId);
    // The guarded part of a run: a failure text, or none when it completed or went stale.
    QCoro::Task<std::optional<QString>> transfer(TaskPtr task, quint64 runId);
    void stopItem(DownloadItem* item, bool deleteClosedPartial);
    // Static, so that a run resuming after the manager was destroyed can ask safely.
    static bool isStale(const QPointer<DownloadManager>& self, const TaskPtr& task, quint64 runId);
    void interrupt(Task& task);
    void readBody(const TaskPtr& task);
    void handleChunk(const TaskPtr& task, const QByteArray& chunk);
    void cancelReading(Task& task);
    void persist();
    DownloadSnapshot snapshot(const DownloadItem& item) const;
    void saveUsage(bool force = false);
    void ensureTicker();
    void tick();
    void throttle(const TaskPtr& task, qint64 bytes);
    void enforceUsageLimit();
    void handleSettingsChanged();
    void deleteFile(const std::optional<QString>& path);
    static Status restoredStatus(const QString& text);
    std::shared_ptr<Completion> closeLater(std::shared_ptr<DownloadSink> sink, bool abort);
    std::shared_ptr<Completion> deleteAsPending(const QString& path);
    void notifyItem(DownloadItem* item);
    void notify();
    bool contains(const DownloadItem* item) const { return m_items.contains(item); }

    DownloadHistoryStore* m_history;
    CompletedCallback m_onCompleted;
    QPointer<SettingsStore> m_settings;
    Options m_options;
    QNetworkAccessManager* m_client;
    QMetaObject::Connection m_settingsConnection;
    QList<DownloadItem*> m_items;
    QHash<QString, TaskPtr> m_tasks;
    qint64 m_nextId = 0;
    bool m_disposed = false;
    bool m_restored = false;
    bool m_listLoaded = false; // the saved list has been read, so saving cannot lose it

    QTimer* m_ticker = nullptr;
    RateLimiter m_rateLimiter;
    qint64 m_usedBytes = 0;
    qint64 m_lastSavedUsage = 0;
    // When the usage record was last written without force.
    std::optional<TimePoint> m_lastTimedUsageSave;
    bool m_usageLoaded = false;
};

} // namespace kvt
