#pragma once

#include "core/downloads/download_history_store.h"
#include "core/downloads/download_item.h"
#include "core/downloads/download_storage_io.h"
#include "core/downloads/existing_file_questions.h"
#include "core/downloads/retry_policy.h"
#include "core/network/address_scope.h"
#include "core/network/network_watch.h"
#include "core/network/rate_limiter.h"
#include "core/settings/settings_store.h"
#include "core/util/clock.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;
class QTimer;

namespace kvt {

class Completion;
class SegmentedTransfer;

struct DownloadManagerOptions {
    StorageOps storage = StorageOps::defaults();
    Clock clock = systemNow;
    // Period of the ticker that refreshes speeds while something downloads.
    std::chrono::milliseconds tickInterval{500};
    // Bytes the client may buffer per response while we are not reading it,
    // so that a paused or throttled transfer stops the socket too.
    qint64 readBufferSize = 1 << 20;
    // A transfer that waits this long for its response or its next bytes is cut off and
    // reconnects (or fails, at its last attempt). Time spent while the transfer itself holds
    // its reading (under the bandwidth cap) does not count. The settings' stall timeout when
    // none is given.
    std::optional<std::chrono::milliseconds> transferTimeout;
    // Transfers one HTTP client carries at once. The client opens at most this many
    // connections to a server and would queue further requests, so a further transfer
    // gets a client of its own: every download has its own connection.
    int transfersPerClient = 6;
    // How runs that failed for a passing reason are tried again (when the settings allow it).
    RetryPolicy retry;
    // Says when the network comes back; the system's when none is given.
    std::shared_ptr<NetworkWatch> networkWatch;
    // Looks up the addresses of a host name, to tell where a redirect leads; the system's
    // resolver when none is given.
    std::function<QCoro::Task<QList<QHostAddress>>(QString host)> resolve;
    // Links are fetched through this proxy; directly when none.
    std::optional<QNetworkProxy> proxy;
};

class HttpClientPool;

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
    // Runs under way, which at most the settings' "downloads at once" may be.
    Q_PROPERTY(int runningCount READ runningCount NOTIFY changed)
    // The downloads that wait for the user to say what to do with a file of their name.
    Q_PROPERTY(kvt::ExistingFileQuestions* existingFiles READ existingFiles CONSTANT)

public:
    using CompletedCallback = std::function<void(DownloadItem*)>;

    using Options = DownloadManagerOptions;

    // What the answer of a new link for a download says of the bytes already on disk.
    enum LinkMatch {
        LinkMatches, // the same file: the bytes are kept and the download goes on
        LinkDiffers, // another file, or one that cannot be told the same: start over
        LinkUnusable // no usable answer; `message` says why
    };
    Q_ENUM(LinkMatch)

    // Where "Move to top", "Move up", "Move down" and "Move to bottom" put downloads in the
    // queue: the order in which waiting downloads get a free place, the list's own order.
    enum QueueMove { MoveToTop, MoveUp, MoveDown, MoveToBottom };
    Q_ENUM(QueueMove)
    struct LinkProbe {
        LinkMatch match = LinkUnusable;
        QString message;
        qint64 totalBytes = 0; // the whole file's size by the new link's answer; 0 when unknown
    };

    DownloadManager(DownloadHistoryStore* history, CompletedCallback onCompleted,
                    SettingsStore* settings, Options options = {}, QObject* parent = nullptr);
    ~DownloadManager() override;

    Q_INVOKABLE kvt::DownloadItem* add(const QString& url, const QString& fileName = {});
    DownloadItem* add(const QString& url, const std::optional<QString>& fileName);
    DownloadItem* add(const DownloadRequest& request);
    Q_INVOKABLE void start(kvt::DownloadItem* item);
    Q_INVOKABLE void startAll();
    Q_INVOKABLE void pause(kvt::DownloadItem* item);
    Q_INVOKABLE void pauseAll();
    Q_INVOKABLE void stop(kvt::DownloadItem* item);
    Q_INVOKABLE void stopAll();
    Q_INVOKABLE void remove(kvt::DownloadItem* item, bool deleteFiles);
    // Many at once: the list is saved once and each run of neighbours leaves in one step.
    void remove(const QList<kvt::DownloadItem*>& items, bool deleteFiles);
    QCoro::Task<bool> reveal(DownloadItem* item);
    Q_INVOKABLE void resetUsage();
    // New transfers, ranges and probes go through this proxy (directly when none); those
    // under way keep their connection.
    void setProxy(std::optional<QNetworkProxy> proxy);
    // A cap the schedule sets on top of the settings' one (0: none); the lower of the two holds.
    void setScheduledLimit(qint64 bytesPerSecond);
    qint64 scheduledLimit() const { return m_scheduledLimit; }
    // The download's own cap (0: none), on top of the global one, which still holds for the
    // sum of all downloads. Saved with the download; a run under way takes it at its next
    // bytes.
    Q_INVOKABLE void setSpeedLimit(kvt::DownloadItem* item, qint64 bytesPerSecond);

    // Moves the downloads within the queue, keeping their order among themselves. The move is
    // counted among `among` (the downloads a view shows, say; all of them when empty): "Move
    // up" passes the one of those just before, and every download outside `among` keeps its
    // place. Answers whether anything moved.
    bool move(const QList<DownloadItem*>& items, QueueMove how,
              const QList<DownloadItem*>& among = {});

    // Asks the new link for the start of its file and tells whether it is the file the
    // download holds bytes of: the same total size and, where both give them, the same
    // validators. A download with nothing on disk always matches.
    QCoro::Task<LinkProbe> probeLink(DownloadItem* item, QString link);
    // probeLink for the screens: the answer comes as newLinkChecked().
    Q_INVOKABLE void checkNewLink(kvt::DownloadItem* item, const QString& link);
    // Whether "Change link" applies: a failed or paused download, or one waiting to try again.
    Q_INVOKABLE bool canChangeLink(const kvt::DownloadItem* item) const;
    // Puts the new link in place of the old one, keeping the bytes on disk or starting over,
    // and starts the download. False (and nothing changed) when it does not apply or the link
    // is not one KVT fetches.
    Q_INVOKABLE bool changeLink(kvt::DownloadItem* item, const QString& link, bool keepBytes);

    // A download that found its file already in the folder is fetched again all the same, as a
    // second file under a free name. False (and nothing changed) for any other download.
    Q_INVOKABLE bool downloadAgain(kvt::DownloadItem* item);
    ExistingFileQuestions* existingFiles() const { return m_existingFiles; }

    // Tries every download that waits to try again now (the network is back), except those
    // whose server named the time to come back.
    void retryWaitingNow();

    // What the bulk operations act on, for callers that count them first.
    static bool isStartable(const DownloadItem* item);
    static bool isPausable(const DownloadItem* item);
    static bool isStoppable(const DownloadItem* item);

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
    // HTTP clients open now (each with its own connections and network thread).
    int clientCount() const;
    int runningCount() const { return m_runningCount; }

signals:
    // Any change of the list, of an item, a received chunk or a tick.
    void changed();
    // One download changed (emitted before changed()).
    void itemChanged(kvt::DownloadItem* item);
    // The list itself changed, for views that mirror it row by row: a download was put at
    // `index`, the downloads from `first` to `last` were taken out, or the whole list was
    // replaced (restore, dispose). Each is emitted right after the change and before changed().
    void itemInserted(int index);
    void itemsRemoved(int first, int last);
    void listReset();
    // The download at `from` now stands at `to` (as QList::move puts it).
    void itemMoved(int from, int to);
    // The answer of checkNewLink().
    void newLinkChecked(kvt::DownloadItem* item, const QString& link,
                        kvt::DownloadManager::LinkMatch match, const QString& message);
    // The folder already holds this download's very file, so nothing was fetched: the download
    // stands for that file (AlreadyDownloaded); the screen offers to fetch it again.
    void alreadyDownloaded(kvt::DownloadItem* item);

private:
    // Why a run was last interrupted: decides what becomes of a file it opens too late.
    enum class Interruption { None, Pause, Stop, Remove, Dispose };
    // What to do with the closed partial file of a stopped download.
    enum class ClosedPartial { Delete, Keep };

    // Where a download stands with the scheduler: exactly one of these at a time.
    //   Idle           -> WaitingForSlot, Running, WaitingToRetry
    //   WaitingForSlot -> Running (a place freed), Idle (paused, stopped, removed)
    //   Running        -> Idle (the run completed, failed or was interrupted)
    //   WaitingToRetry -> Idle (the time came, or paused, stopped, removed, started)
    enum class Phase {
        Idle,           // no place and no wait: paused, stopped, failed, completed, not started
        WaitingForSlot, // queued until one of the places for downloads at once frees
        Running,        // a run holds one of the places
        WaitingToRetry, // waits for its next attempt after a failure for a passing reason
    };
    // What the manager holds of one download while it has one (download_task.h).
    struct Task;
    using TaskPtr = std::shared_ptr<Task>;
    struct Run;

    // A run and its steps (download_run.cpp).
    QCoro::Task<> download(TaskPtr task, quint64 runId);
    // The steps of a run. Each answers whether the run goes on; one that answers false has
    // either found the run stale or left a failure in the run.
    QCoro::Task<bool> awaitPreviousClose(Run& run);
    QCoro::Task<bool> measurePartialFile(Run& run);
    void begin(Run& run);
    // Whether the run's link may be fetched at all (run.failure says why not).
    bool admitLink(Run& run);
    QCoro::Task<bool> requestHead(Run& run);
    QCoro::Task<bool> openFile(Run& run);
    // A file of the download's name already in the folder (download_existing_file.cpp): keep
    // both, ask, overwrite or skip, as the settings say. False when the run ends here.
    QCoro::Task<bool> settleExistingFile(Run& run);
    bool isServersFile(const Run& run, const QString& path, const FileIdentity& existing) const;
    void endAsAlreadyDownloaded(Run& run, const QString& path, const FileIdentity& existing);
    void endAsSkipped(Run& run);
    // The finished file of a download told to overwrite takes the place of the one it replaces;
    // answers where the file now is.
    static QString replaceExisting(DownloadItem* item, const QString& written);
    // Begins the hash of a download with a checksum that is written over one connection,
    // from the partial file's bytes when it goes on from them.
    QCoro::Task<bool> startHash(Run& run);
    QCoro::Task<bool> receiveBody(Run& run);
    QCoro::Task<> complete(Run& run);
    // Whether the finished file (at `path`, none when nothing was kept) has the checksum given
    // with the download; the hash fed while it was written, else the file's, made now.
    QCoro::Task<bool> verifyChecksum(Run& run, std::optional<QString> path);
    QCoro::Task<> fail(Run& run);
    // The one staleness check every step ends with. Static, so that a run resuming after
    // the manager was destroyed can ask safely.
    static bool isStale(const Run& run);
    // What a response head means for the run.
    enum class HeadVerdict { Accept, AskForWhole, Fail };
    HeadVerdict adoptResponse(Run& run, QNetworkReply* reply);
    void restartFromZero(Run& run);
    void interrupt(Task& task, Interruption why);

    // Several connections: the ranges a large file is split into, and their transfer
    // (download_ranges.cpp).
    void planRanges(Run& run);
    QCoro::Task<bool> receiveRanges(Run& run);

    // A request and the reading of its response (download_connection.cpp).
    QNetworkReply* sendRequest(Run& run, const QUrl& target, bool resume);
    QNetworkRequest buildRequest(const DownloadItem& item, const QUrl& target) const;
    std::chrono::milliseconds transferTimeout() const;
    TransferFailure failureOf(const Task& task, QNetworkReply* reply) const;
    void readBody(const TaskPtr& task);
    void handleChunk(const TaskPtr& task, const QByteArray& chunk);
    void cancelReading(Task& task, bool abortNow = false);
    void armStallTimer(const TaskPtr& task);
    void holdStallTimer(Task& task);

    // Where links and redirects may lead (download_link_checks.cpp).
    // Why a link must not be fetched at all (it leads to KVT's own bridge); none when it may.
    std::optional<QString> refusalOf(const QUrl& url) const;
    // Why a redirect from one link to the next is not followed; none when it is.
    QCoro::Task<std::optional<QString>> refusalOfRedirect(QUrl from, QUrl to);
    // Why a web page's link is not fetched: it leads into this machine or the local network
    // from a page elsewhere, as a redirect from the page would; none when it may be.
    QCoro::Task<std::optional<QString>> refusalOfWebPageLink(QString page, QUrl link);
    // Whether a step from a place of `fromScope` to `to` leads somewhere more local, or to a
    // name that does not resolve; `what` names the step in the refusal ("Redirect").
    QCoro::Task<std::optional<QString>> refusalOfLocalStep(AddressScope fromScope, QUrl to,
                                                           QString what);
    // The scope of a host's addresses; none when the name does not resolve.
    QCoro::Task<std::optional<AddressScope>> scopeOfHost(QString host);

    // The places for downloads at once and the next attempts (download_scheduler.cpp).
    static bool isAllowed(Phase from, Phase to);
    // The one way a task's phase changes; undoes what the old phase held.
    void transition(Task& task, Phase to);
    // A run for the task now, or as soon as a place is free.
    void requestRun(const TaskPtr& task);
    void launch(const TaskPtr& task);
    void releaseSlot(Task& task);
    void scheduleFill();
    void fillSlots();
    int slotLimit() const;
    // Ends a wait for a free place or for the next attempt; answers whether there was one.
    bool cancelWait(Task& task);
    bool retryAfterFailure(Run& run, const QString& message, bool progressed);
    void retryDue(const TaskPtr& task);

    // The files a run leaves behind (download_files.cpp).
    // Closes (or aborts) a sink after whatever the task already waits for; the next run
    // waits for it. A kept file's identity is recorded on the item once it is closed.
    void closeLater(Task& task, std::shared_ptr<DownloadSink> sink, bool abort);
    // Deletes the download's file after whatever the task already waits for, when it is
    // still the file the download wrote.
    void deleteFileLater(Task& task, const QString& path, std::optional<FileIdentity> identity,
                         bool toTrash = false);
    void chainPending(Task& task, std::function<QCoro::Task<>()> work);
    QCoro::Task<> deleteIfOwn(QString path, std::optional<FileIdentity> identity, bool toTrash);
    // Deletion or the trash, as asked; a file the trash does not take stays where it is.
    std::function<QCoro::Task<bool>(QString)> removerFor(bool toTrash) const;
    void deleteFile(const std::optional<QString>& path, std::optional<FileIdentity> identity,
                    bool toTrash = false);
    QCoro::Task<> recordIdentity(QPointer<DownloadItem> item, QString path);

    // Speed, the cap and the usage (download_limits.cpp).
    void saveUsage(bool force = false);
    void ensureTicker();
    void tick();
    void throttle(const TaskPtr& task, qint64 bytes);
    // The pause after `bytes` more of the task's download: the longer of what the global cap
    // and the download's own cap ask for.
    std::chrono::microseconds holdFor(Task& task, qint64 bytes);
    // The lower of the global cap and the download's own; 0 when neither holds.
    qint64 effectiveLimit(const DownloadItem& item) const;
    void enforceUsageLimit();
    void handleSettingsChanged();

    // The saved list (download_saving.cpp).
    void persist();
    void saveNow();
    // The next save hands over every download in full (the store lost the text it had).
    void saveAll();
    DownloadSnapshot snapshot(const DownloadItem& item) const;
    static Status restoredStatus(const QString& text);

    // Controls (download_manager.cpp).
    void stopItem(DownloadItem* item, ClosedPartial closedPartial);
    void notifyItem(DownloadItem* item);
    void notify();
    bool contains(const DownloadItem* item) const { return m_items.contains(item); }

    DownloadHistoryStore* m_history;
    CompletedCallback m_onCompleted;
    QPointer<SettingsStore> m_settings;
    Options m_options;
    std::unique_ptr<HttpClientPool> m_clients;
    QMetaObject::Connection m_settingsConnection;
    std::shared_ptr<NetworkWatch> m_networkWatch;
    QList<DownloadItem*> m_items;
    QHash<QString, TaskPtr> m_tasks;
    ExistingFileQuestions* m_existingFiles;
    qint64 m_nextId = 0;
    bool m_disposed = false;
    bool m_restored = false;
    bool m_listLoaded = false; // the saved list has been read, so saving cannot lose it
    bool m_saveQueued = false; // a save of the list is due
    QElapsedTimer m_sinceSave; // since the list was last handed to the store
    bool m_saveAll = false;    // the next save marks no download unchanged
#ifndef NDEBUG
    QHash<QString, DownloadSnapshot> m_lastSaved; // by id: what the store was last handed
#endif
    // Downloads waiting for a free place; the one that stands first in the list goes first.
    int m_waitingCount = 0;
    // What the last probe of a new link learnt of its file's version, by download: a change
    // that keeps the bytes resumes under the new server's validators.
    struct ProbedLink {
        QString link;
        std::optional<QString> etag;
        std::optional<QString> lastModified;
    };
    QHash<QString, ProbedLink> m_probedLinks;
    int m_runningCount = 0;
    bool m_fillQueued = false; // free places are filled at the end of this turn

    QTimer* m_ticker = nullptr;
    RateLimiter m_rateLimiter;
    qint64 m_usedBytes = 0;
    qint64 m_scheduledLimit = 0;
    qint64 m_lastSavedUsage = 0;
    // When the usage record was last written without force.
    std::optional<TimePoint> m_lastTimedUsageSave;
    bool m_usageLoaded = false;
};

} // namespace kvt
