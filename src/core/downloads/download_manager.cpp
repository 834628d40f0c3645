#include "core/downloads/download_manager.h"

#include "core/downloads/segmented_transfer.h"
#include "core/util/format.h"
#include "core/util/links.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <QUrl>

#include <cmath>
#include <coroutine>
#include <utility>
#include <vector>

namespace kvt {

namespace {

constexpr qint64 usageSaveThreshold = 1048576; // write the usage record once per MiB
constexpr qint64 largestChunk = 128 * 1024;    // bytes handed to the handlers at once
constexpr int maxRedirects = 5;
// After this many times that its ranges met another version of the file, a download is
// fetched over one connection, so a server that keeps changing cannot keep it starting over.
constexpr int maxRangeRestarts = 2;
// No file system takes a longer file name.
constexpr qsizetype maxNameLength = 255;
// Error texts are cut to this many characters: a message is for reading, not for carrying
// whatever a server or a link put into it.
constexpr qsizetype maxErrorLength = 1000;
// Unforced, the usage record is written at most this often: each write rewrites the preference
// file (with the whole saved list) and waits for the disk, while a MiB may pass every ms.
constexpr auto usageSaveInterval = std::chrono::seconds(1);

} // namespace

// A one-shot signal that a run can wait for: the end of a body, of a close, or of
// the wait for a response head. Waiters resume from the event loop, never inside
// the call that completes it.
class Completion {
public:
    bool isDone() const { return m_done; }
    const std::optional<TransferFailure>& error() const { return m_error; }

    void complete(std::optional<TransferFailure> error = std::nullopt) {
        if (m_done)
            return;
        m_done = true;
        m_error = std::move(error);
        for (std::coroutine_handle<> waiter : std::exchange(m_waiters, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    auto operator co_await() {
        struct Awaiter {
            Completion* completion;
            bool await_ready() const noexcept { return completion->m_done; }
            void await_suspend(std::coroutine_handle<> waiter) {
                completion->m_waiters.push_back(waiter);
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    bool m_done = false;
    std::optional<TransferFailure> m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// HTTP clients for the transfers, each carrying at most a fixed number at once. A client
// queues requests beyond its connections per server, and a queued request neither moves nor
// should be timed, so a transfer that would wait gets a client of its own instead. Each
// client runs one network thread; idle clients beyond the first are let go.
class HttpClientPool {
public:
    HttpClientPool(QObject* owner, int transfersPerClient, std::optional<QNetworkProxy> proxy)
        : m_owner(owner), m_perClient(std::max(transfersPerClient, 1)), m_proxy(std::move(proxy)) {}
    ~HttpClientPool() {
        for (const Entry& entry : m_entries)
            delete entry.client;
    }

    QNetworkAccessManager* acquire() {
        for (Entry& entry : m_entries) {
            if (entry.load < m_perClient) {
                ++entry.load;
                return entry.client;
            }
        }
        auto* client = new QNetworkAccessManager(m_owner);
        // Redirects are followed by the run, which checks where each one leads and which
        // headers may go there.
        client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Links are fetched directly; a proxy from the environment would also catch loopback.
        client->setProxy(m_proxy.value_or(QNetworkProxy(QNetworkProxy::NoProxy)));
        m_entries.push_back({client, 1});
        return client;
    }

    void release(QNetworkAccessManager* client) {
        const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                     [client](const Entry& e) { return e.client == client; });
        if (it == m_entries.end())
            return;
        if (--it->load > 0 || m_entries.size() == 1)
            return;
        it->client->deleteLater(); // its aborted replies may still be inside their signals
        m_entries.erase(it);
    }

    int size() const { return static_cast<int>(m_entries.size()); }

private:
    struct Entry {
        QNetworkAccessManager* client;
        int load;
    };
    QObject* m_owner;
    int m_perClient;
    std::optional<QNetworkProxy> m_proxy;
    std::vector<Entry> m_entries;
};

// One run of a download: what its steps share.
struct DownloadManager::Run {
    TaskPtr task;
    quint64 id = 0;
    QPointer<DownloadManager> self;
    DownloadItem* item = nullptr;
    QString link;
    int status = 0;
    qint64 length = -1;           // the response's content length; -1 when not given
    bool appendToFile = false;    // the body continues the partial file
    bool alreadyComplete = false; // the partial file already holds the whole file
    bool probeRanges = false;     // the first request asks for "bytes=0-" to learn of ranges
    // The saved list already names the partial file without ranges, so it must hear of the
    // ranges before the file has holes that would read as data.
    bool listedWithoutRanges = false;
    qint64 startBytes = 0; // bytes on disk when the run began
    // Where the link's answer came from, after its redirects: where the ranges are asked for.
    QUrl target;
    std::optional<TransferFailure> failure;
};

namespace {

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "Content-Range: bytes first-last/total" (total may be "*") or "bytes */total".
struct ContentRange {
    qint64 first = -1; // -1 for the "*/total" form
    qint64 last = -1;
    qint64 total = -1; // -1 when "*"
};

std::optional<ContentRange> parseContentRange(const QByteArray& header) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*bytes\s+(?:(\d+)-(\d+)|\*)/(\d+|\*)\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(header));
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range;
    if (match.hasCaptured(1)) {
        range.first = match.captured(1).toLongLong();
        range.last = match.captured(2).toLongLong();
        if (range.last < range.first)
            return std::nullopt;
    }
    if (match.captured(3) != u"*")
        range.total = match.captured(3).toLongLong();
    return range;
}

QCoro::Task<> waitFor(std::shared_ptr<Completion> completion) {
    co_await *completion;
}

// Under a cap, smaller chunks keep each pause short and the rate even.
qint64 chunkSizeFor(qint64 limit) {
    return limit > 0 ? std::clamp<qint64>(limit / 32, 4096, largestChunk) : largestChunk;
}

// The addresses of a host name, by the system's resolver; none when it has none.
QCoro::Task<QList<QHostAddress>> lookUpHost(QString host) {
    auto done = std::make_shared<Completion>();
    auto found = std::make_shared<QList<QHostAddress>>();
    QHostInfo::lookupHost(host, QCoreApplication::instance(), [done, found](const QHostInfo& info) {
        *found = info.addresses();
        done->complete();
    });
    co_await *done;
    co_return *found;
}

} // namespace

DownloadManager::DownloadManager(DownloadHistoryStore* history, CompletedCallback onCompleted,
                                 SettingsStore* settings, Options options, QObject* parent)
    : QObject(parent), m_history(history), m_onCompleted(std::move(onCompleted)),
      m_settings(settings), m_options(std::move(options)),
      m_clients(
          std::make_unique<HttpClientPool>(this, m_options.transfersPerClient, m_options.proxy)),
      m_networkWatch(m_options.networkWatch ? m_options.networkWatch : NetworkWatch::system()) {
    Q_ASSERT(history && settings);
    m_settingsConnection =
        connect(settings, &SettingsStore::changed, this, &DownloadManager::handleSettingsChanged);
    connect(m_networkWatch.get(), &NetworkWatch::reachable, this,
            &DownloadManager::retryWaitingNow);
}

DownloadManager::~DownloadManager() {
    if (!m_disposed)
        dispose();
}

int DownloadManager::clientCount() const {
    return m_clients ? m_clients->size() : 0;
}

// --- Controls ------------------------------------------------------------------------------

DownloadItem* DownloadManager::add(const QString& url, const QString& fileName) {
    return add(url, fileName.isNull() ? std::nullopt : std::optional<QString>(fileName));
}

DownloadItem* DownloadManager::add(const QString& url, const std::optional<QString>& fileName) {
    DownloadRequest request;
    request.url = url;
    request.fileName = fileName;
    return add(request);
}

DownloadItem* DownloadManager::add(const DownloadRequest& request) {
    const QString link = request.url.trimmed();
    const QString name = request.fileName ? request.fileName->trimmed() : QString();
    const bool customName = !name.isEmpty();
    // A value that could not go into a header line as it is (a line break, say) is left out.
    const auto given = [](const std::optional<QString>& text) -> std::optional<QString> {
        if (!text)
            return std::nullopt;
        const QString trimmed = text->trimmed();
        const bool control = std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) {
            return c.unicode() < 0x20 || c.unicode() == 0x7f;
        });
        if (trimmed.isEmpty() || control)
            return std::nullopt;
        return trimmed;
    };

    DownloadItem::Fields fields;
    fields.id = QStringLiteral("dl-%1").arg(m_nextId++);
    fields.url = link;
    // No file system takes a longer name; the end, with the extension, is the part to keep.
    fields.fileName = (customName ? name : fileNameFromUrl(link)).right(maxNameLength);
    fields.customName = customName;
    fields.referer = given(request.referer);
    fields.userAgent = given(request.userAgent);
    fields.cookies = given(request.cookies);
    fields.hadCookies = fields.cookies.has_value();
    fields.askedBy = given(request.askedBy);
    fields.addedAt = QDateTime::currentDateTimeUtc();
    // A web page's request waits for the user's answer instead of starting.
    if (fields.askedBy)
        fields.status = Status::Paused;
    auto* item = new DownloadItem(std::move(fields), m_options.clock, this);
    m_items.append(item);
    emit itemInserted(static_cast<int>(m_items.size()) - 1);
    persist();
    notify();
    if (!item->askedBy())
        start(item);
    return item;
}

void DownloadManager::start(DownloadItem* item) {
    if (m_disposed || !contains(item) || item->status() == Status::Downloading ||
        item->status() == Status::Completed || isUsageLimitReached())
        return;
    // Starting a download a web page asked for is the user's answer to it.
    if (item->askedBy()) {
        item->setAskedBy(std::nullopt);
        notifyItem(item);
    }
    TaskPtr& task = m_tasks[item->id()];
    if (!task) {
        task = std::make_shared<Task>();
        task->item = item;
    }
    // The user's start: a download waiting to try again goes now, with its attempts anew.
    const bool wasWaitingForSlot = item->waitingForSlot();
    if (task->retryTimer)
        cancelWait(*task);
    task->attempt = 0;
    if (item->status() == Status::Failed) {
        // The row shows the new attempt at once instead of its old failure.
        item->setStatus(Status::Queued);
        item->setError(std::nullopt);
        notifyItem(item);
    }
    if (!wasWaitingForSlot) // one already in the queue keeps its place
        requestRun(task);
}

void DownloadManager::requestRun(const TaskPtr& task) {
    DownloadItem* item = task->item;
    if (task->holdsSlot || m_runningCount < slotLimit()) {
        // A run still under way for this download hands its place to the new one.
        if (task->slotTicket != 0) {
            task->slotTicket = 0;
            item->setWaitingForSlot(false);
        }
        if (!task->holdsSlot) {
            task->holdsSlot = true;
            ++m_runningCount;
        }
        launch(task);
        return;
    }
    // Every place is taken: queued until one frees, in the order asked.
    task->slotTicket = ++m_nextTicket;
    m_slotQueue.emplace_back(task->slotTicket, task);
    item->setWaitingForSlot(true);
    item->setStatus(Status::Queued);
    item->setError(std::nullopt);
    persist();
    notifyItem(item);
}

void DownloadManager::launch(const TaskPtr& task) {
    Q_ASSERT(task->holdsSlot);
    const quint64 runId = ++task->runId;
    persist();
    download(task, runId); // runs on its own; never waited for
}

void DownloadManager::releaseSlot(Task& task) {
    if (!task.holdsSlot)
        return;
    task.holdsSlot = false;
    --m_runningCount;
    Q_ASSERT(m_runningCount >= 0);
    scheduleFill();
}

void DownloadManager::scheduleFill() {
    // At the end of the turn: a bulk pause that frees places first takes every waiting
    // download out of the queue too, instead of starting them one by one as it goes.
    if (m_fillQueued || m_disposed)
        return;
    m_fillQueued = true;
    QMetaObject::invokeMethod(this, &DownloadManager::fillSlots, Qt::QueuedConnection);
}

void DownloadManager::fillSlots() {
    m_fillQueued = false;
    if (m_disposed)
        return;
    while (m_runningCount < slotLimit() && !m_slotQueue.empty() && !isUsageLimitReached()) {
        const auto [ticket, task] = m_slotQueue.front();
        m_slotQueue.pop_front();
        if (task->slotTicket != ticket || !contains(task->item))
            continue; // left the queue meanwhile
        task->slotTicket = 0;
        task->item->setWaitingForSlot(false);
        task->holdsSlot = true;
        ++m_runningCount;
        launch(task);
        notifyItem(task->item);
    }
}

int DownloadManager::slotLimit() const {
    return m_settings ? m_settings->maxActiveDownloads() : SettingsStore::defaultMaxActiveDownloads;
}

bool DownloadManager::cancelWait(Task& task) {
    DownloadItem* item = task.item;
    bool waited = false;
    if (task.slotTicket != 0) {
        task.slotTicket = 0; // its entry in the queue is passed over
        waited = true;
    }
    if (QTimer* timer = std::exchange(task.retryTimer, nullptr)) {
        timer->stop();
        timer->deleteLater();
        waited = true;
    }
    item->setWaitingForSlot(false);
    item->setRetryWait(0, 0, std::nullopt);
    return waited;
}

void DownloadManager::startAll() {
    if (isUsageLimitReached())
        return;
    for (DownloadItem* item : items()) {
        if (isStartable(item))
            start(item);
    }
}

bool DownloadManager::isStartable(const DownloadItem* item) {
    const Status status = item->status();
    // What a web page asked for waits for the user's answer to that download alone.
    return !item->askedBy() &&
           (status == Status::Queued || status == Status::Paused || status == Status::Failed);
}

bool DownloadManager::isPausable(const DownloadItem* item) {
    return item->status() == Status::Downloading || item->waiting();
}

bool DownloadManager::isStoppable(const DownloadItem* item) {
    return item->status() == Status::Downloading || item->status() == Status::Paused ||
           item->waiting();
}

void DownloadManager::pause(DownloadItem* item) {
    const TaskPtr task = contains(item) ? m_tasks.value(item->id()) : nullptr;
    if (!task)
        return;
    if (item->waiting()) {
        // Waiting for a place or for its next attempt: it stays where it is.
        cancelWait(*task);
        item->setStatus(Status::Paused);
        item->setError(std::nullopt);
        persist();
        notifyItem(item);
        return;
    }
    if (item->status() != Status::Downloading)
        return;
    interrupt(*task, Interruption::Pause);
    if (task->sink)
        closeLater(*task, std::exchange(task->sink, {}), false);
    item->setStatus(Status::Paused);
    item->markRunStopped();
    item->speedMonitor()->reset();
    persist();
    notifyItem(item);
}

void DownloadManager::pauseAll() {
    for (DownloadItem* item : items()) {
        if (isPausable(item))
            pause(item);
    }
}

void DownloadManager::stop(DownloadItem* item) {
    stopItem(item, ClosedPartial::Delete);
}

void DownloadManager::stopItem(DownloadItem* item, ClosedPartial closedPartial) {
    if (!contains(item))
        return;
    const bool hasPartial = item->partialPath() && !item->partialPath()->isEmpty();
    if (const TaskPtr task = m_tasks.value(item->id())) {
        cancelWait(*task);
        task->attempt = 0;
        interrupt(*task, closedPartial == ClosedPartial::Delete ? Interruption::Stop
                                                                : Interruption::Remove);
        if (task->sink) {
            closeLater(*task, std::exchange(task->sink, {}), true);
        } else if (task->closingPath) {
            // The run is closing its file at its end: the open file of a running transfer.
            deleteFileLater(*task, *task->closingPath, std::nullopt);
        } else if (closedPartial == ClosedPartial::Delete && hasPartial) {
            // The progress is discarded, so a closed partial file (paused or failed) goes too
            // instead of staying behind in the folder; the next run starts a new file.
            deleteFileLater(*task, *item->partialPath(), item->fileIdentity());
        }
    } else if (closedPartial == ClosedPartial::Delete && hasPartial) {
        deleteFile(item->partialPath(), item->fileIdentity());
    }
    item->setReceivedBytes(0);
    item->setSavedPath(std::nullopt);
    item->setPartialPath(std::nullopt);
    item->setError(std::nullopt);
    item->setValidators(std::nullopt, std::nullopt);
    item->setFileIdentity(std::nullopt);
    item->setSegments({});
    item->speedMonitor()->reset();
    item->setStatus(Status::Queued);
    item->resetElapsed();
    persist();
    notifyItem(item);
}

void DownloadManager::stopAll() {
    for (DownloadItem* item : items()) {
        if (isStoppable(item))
            stop(item);
    }
}

void DownloadManager::remove(DownloadItem* item, bool deleteFiles) {
    remove(QList<DownloadItem*>{item}, deleteFiles);
}

void DownloadManager::remove(const QList<DownloadItem*>& items, bool deleteFiles) {
    const QSet<const DownloadItem*> wanted(items.cbegin(), items.cend());
    QList<qsizetype> indexes; // ascending
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (wanted.contains(m_items[i]))
            indexes.append(i);
    }
    if (indexes.isEmpty())
        return;
    QList<DownloadItem*> removed;
    removed.reserve(indexes.size());
    for (const qsizetype index : std::as_const(indexes)) {
        DownloadItem* item = m_items[index];
        removed.append(item);
        const auto savedPath = item->savedPath();
        const auto partialPath = item->partialPath();
        const auto identity = item->fileIdentity();
        // Stopping interrupts a running transfer and deletes its open partial file; a closed
        // one is deleted below only when the files go.
        stopItem(item, ClosedPartial::Keep);
        const TaskPtr task = m_tasks.take(item->id());
        m_probedLinks.remove(item->id());
        if (!deleteFiles)
            continue;
        // After the task's own close, and only while the file is still the download's.
        const auto removeFile = [&](const std::optional<QString>& path) {
            if (!path || path->isEmpty())
                return;
            if (task)
                deleteFileLater(*task, *path, identity);
            else
                deleteFile(path, identity);
        };
        removeFile(savedPath);
        if (partialPath != savedPath)
            removeFile(partialPath);
    }
    // Out of the list from the back, a run of neighbours at a time, so that every index
    // announced is right at the moment it is announced.
    for (qsizetype end = indexes.size(); end > 0;) {
        qsizetype start = end - 1;
        while (start > 0 && indexes[start - 1] == indexes[start] - 1)
            --start;
        const qsizetype first = indexes[start];
        const qsizetype count = indexes[end - 1] - first + 1;
        m_items.remove(first, count);
        emit itemsRemoved(static_cast<int>(first), static_cast<int>(first + count - 1));
        end = start;
    }
    for (DownloadItem* item : std::as_const(removed)) {
        item->dispose();
        item->deleteLater();
    }
    persist();
    notify();
}

QCoro::Task<bool> DownloadManager::reveal(DownloadItem* item) {
    if (!contains(item) || !item->savedPath() || item->savedPath()->isEmpty())
        co_return false;
    const QString path = *item->savedPath();
    co_return co_await m_options.storage.reveal(path);
}

int DownloadManager::countWhere(const std::function<bool(const DownloadItem*)>& predicate) const {
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(), predicate));
}

QList<QObject*> DownloadManager::itemObjects() const {
    QList<QObject*> objects;
    objects.reserve(m_items.size());
    for (DownloadItem* item : m_items)
        objects.append(item);
    return objects;
}

bool DownloadManager::hasActive() const {
    return std::any_of(m_items.begin(), m_items.end(), [](const DownloadItem* item) {
        return item->status() == Status::Downloading;
    });
}

// --- Speed and limits ---------------------------------------------------------------------

double DownloadManager::downloadMBps() const {
    double total = 0;
    for (const DownloadItem* item : m_items) {
        if (item->status() == Status::Downloading)
            total += item->speedMonitor()->downloadMBps();
    }
    return total;
}

qint64 DownloadManager::downloadLimitBytesPerSecond() const {
    return m_settings ? m_settings->downloadLimitBytesPerSecond() : 0;
}

qint64 DownloadManager::usageLimit() const {
    return m_settings ? m_settings->maxUsageBytes() : 0;
}

bool DownloadManager::hasUsageLimit() const {
    return usageLimit() > 0;
}

bool DownloadManager::isUsageLimitReached() const {
    return hasUsageLimit() && m_usedBytes >= usageLimit();
}

void DownloadManager::resetUsage() {
    if (m_usedBytes == 0)
        return;
    m_usedBytes = 0;
    m_lastSavedUsage = 0;
    saveUsage(true);
    notify();
}

void DownloadManager::saveUsage(bool force) {
    // Until the stored record has been read, writing would overwrite it with less.
    if (!m_usageLoaded)
        return;
    if (!force && std::abs(m_usedBytes - m_lastSavedUsage) < usageSaveThreshold)
        return;
    if (!force) {
        const TimePoint now = m_options.clock();
        if (m_lastTimedUsageSave && now - *m_lastTimedUsageSave < usageSaveInterval)
            return;
        m_lastTimedUsageSave = now;
    }
    m_lastSavedUsage = m_usedBytes;
    m_history->saveUsage(m_usedBytes);
}

void DownloadManager::enforceUsageLimit() {
    pauseAll();
    saveUsage(true);
    notify();
}

void DownloadManager::ensureTicker() {
    if (m_ticker)
        return;
    m_ticker = new QTimer(this);
    m_ticker->setInterval(m_options.tickInterval);
    connect(m_ticker, &QTimer::timeout, this, &DownloadManager::tick);
    m_ticker->start();
}

void DownloadManager::tick() {
    if (m_disposed)
        return;
    bool anyDownloading = false;
    bool anyCountingDown = false;
    for (DownloadItem* item : items()) {
        if (item->retryDueAt()) {
            // "Retrying in 8 s" counts down.
            anyCountingDown = true;
            item->notifyChanged();
            emit itemChanged(item);
            continue;
        }
        if (item->status() != Status::Downloading)
            continue;
        anyDownloading = true;
        item->speedMonitor()->recompute();
        item->notifyChanged();
        emit itemChanged(item);
    }
    notify(); // also after the last download stopped, so screens show it at rest
    if (!anyDownloading && !anyCountingDown && m_ticker) {
        m_ticker->stop();
        m_ticker->deleteLater();
        m_ticker = nullptr;
    }
}

void DownloadManager::throttle(const TaskPtr& task, qint64 bytes) {
    const qint64 limit = downloadLimitBytesPerSecond();
    if (limit <= 0 || task->throttleTimer)
        return;
    const auto delay = m_rateLimiter.consume(bytes, limit, m_options.clock());
    if (delay <= std::chrono::microseconds::zero() || !task->reply)
        return;
    task->readingPaused = true;
    holdStallTimer(*task);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // Timers count whole milliseconds; rounding up keeps the rate at or below the limit.
    timer->setInterval(std::chrono::ceil<std::chrono::milliseconds>(delay));
    connect(timer, &QTimer::timeout, this, [this, task, timer] {
        timer->deleteLater();
        if (task->throttleTimer != timer)
            return;
        task->throttleTimer = nullptr;
        if (m_disposed || !task->reply)
            return;
        task->readingPaused = false;
        armStallTimer(task);
        readBody(task);
    });
    task->throttleTimer = timer;
    timer->start();
}

void DownloadManager::handleSettingsChanged() {
    if (m_disposed)
        return;
    if (isUsageLimitReached() && countWhere(isPausable) > 0)
        pauseAll();
    // More downloads at once may now run; fewer lets those running finish.
    scheduleFill();
    notify();
}

// --- Saving and restoring ---------------------------------------------------------------

DownloadSnapshot DownloadManager::snapshot(const DownloadItem& item) const {
    DownloadSnapshot s;
    s.id = item.id();
    s.url = item.url();
    s.fileName = item.fileName();
    s.customName = item.customName();
    s.status = item.statusText();
    s.receivedBytes = item.receivedBytes();
    s.totalBytes = item.totalBytes();
    s.elapsedMillis = item.elapsedMillis();
    s.savedPath = item.savedPath();
    s.partialPath = item.partialPath();
    s.error = item.error();
    s.etag = item.etag();
    s.lastModified = item.lastModified();
    s.referer = item.referer();
    s.userAgent = item.userAgent();
    s.askedBy = item.askedBy();
    if (item.hadCookies())
        s.hadCookies = true;
    s.resumable = item.resumable();
    if (item.addedAt().isValid())
        s.addedAt = item.addedAt().toUTC().toString(Qt::ISODate);
    s.segments = item.segments();
    if (const auto& identity = item.fileIdentity()) {
        s.fileId = identity->fileId;
        if (identity->size >= 0) {
            s.fileSize = identity->size;
            s.fileModified = identity->modifiedMs;
        }
    }
    return s;
}

void DownloadManager::persist() {
    // Many changes in one turn of the event loop (a bulk operation over thousands of
    // downloads) write the list once, at the end of the turn, as it is then.
    if (m_listLoaded && !m_saveQueued) {
        m_saveQueued = true;
        QMetaObject::invokeMethod(this, &DownloadManager::saveNow, Qt::QueuedConnection);
    }
    if (m_usedBytes != m_lastSavedUsage)
        saveUsage(true);
}

void DownloadManager::saveNow() {
    // Until restore has read the saved list, saving would overwrite it.
    if (!m_saveQueued || !m_listLoaded)
        return;
    m_saveQueued = false;
    QList<DownloadSnapshot> snapshots;
    snapshots.reserve(m_items.size());
    for (const DownloadItem* item : m_items)
        snapshots.append(snapshot(*item));
    m_history->save(std::move(snapshots));
}

Status DownloadManager::restoredStatus(const QString& text) {
    if (text == QLatin1String("completed"))
        return Status::Completed;
    if (text == QLatin1String("failed"))
        return Status::Failed;
    if (text == QLatin1String("queued"))
        return Status::Queued;
    // A download that was running when the application ended comes back paused.
    return Status::Paused;
}

QCoro::Task<> DownloadManager::restore() {
    if (m_restored || m_disposed)
        co_return;
    m_restored = true;
    QPointer<DownloadManager> self(this);

    const qint64 usage = co_await m_history->loadUsage();
    if (!self)
        co_return;
    m_usedBytes = usage;
    m_lastSavedUsage = usage;
    m_usageLoaded = true;
    if (m_disposed)
        co_return;

    const QList<DownloadSnapshot> snapshots = co_await m_history->load();
    if (!self || m_disposed)
        co_return;
    m_listLoaded = true;
    if (snapshots.isEmpty()) {
        // Keep what was added meanwhile, and save it now that saving is safe.
        if (!m_items.isEmpty())
            persist();
        co_return;
    }

    // Downloads added before the saved list arrived give way to it.
    for (DownloadItem* item : std::exchange(m_items, {})) {
        if (const TaskPtr task = m_tasks.take(item->id())) {
            cancelWait(*task);
            interrupt(*task, Interruption::Dispose);
            if (task->sink)
                closeLater(*task, std::exchange(task->sink, {}), false);
        }
        item->dispose();
        item->deleteLater();
    }

    qint64 largestId = -1;
    for (const DownloadSnapshot& s : snapshots) {
        DownloadItem::Fields fields;
        fields.id = s.id;
        fields.url = s.url;
        fields.fileName = s.fileName;
        fields.customName = s.customName;
        fields.status = restoredStatus(s.status);
        fields.receivedBytes = s.receivedBytes;
        fields.totalBytes = s.totalBytes;
        fields.savedPath = s.savedPath;
        fields.partialPath = s.partialPath;
        fields.error = s.error;
        fields.accumulatedElapsed = std::chrono::milliseconds(s.elapsedMillis);
        fields.etag = s.etag;
        fields.lastModified = s.lastModified;
        fields.referer = s.referer;
        fields.userAgent = s.userAgent;
        fields.askedBy = s.askedBy;
        fields.hadCookies = s.hadCookies.value_or(false);
        fields.resumable = s.resumable;
        if (s.addedAt)
            fields.addedAt = QDateTime::fromString(*s.addedAt, Qt::ISODate);
        fields.segments = s.segments;
        if (s.fileId || s.fileSize) {
            FileIdentity identity;
            identity.fileId = s.fileId.value_or(QString());
            identity.size = s.fileSize.value_or(-1);
            identity.modifiedMs = s.fileModified.value_or(-1);
            fields.fileIdentity = identity;
        }
        m_items.append(new DownloadItem(std::move(fields), m_options.clock, this));

        QString number = s.id;
        if (const qsizetype at = number.indexOf(QLatin1String("dl-")); at >= 0)
            number.remove(at, 3);
        bool ok = false;
        const qint64 n = number.toLongLong(&ok);
        if (ok && n >= 0)
            largestId = std::max(largestId, n);
    }
    m_nextId = largestId + 1;
    emit listReset();
    notify();
#if defined(__GLIBC__)
    // Reading a long list parses megabytes of text that are free again now; glibc keeps freed
    // memory in the process unless asked to hand it back.
    malloc_trim(0);
#endif
}

void DownloadManager::dispose() {
    if (m_disposed)
        return;
    // The last change still goes to the store, as it was when the application ended.
    saveNow();
    if (m_usedBytes != m_lastSavedUsage)
        saveUsage(true);
    m_disposed = true;
    disconnect(m_settingsConnection);
    if (m_ticker) {
        m_ticker->stop();
        delete m_ticker;
        m_ticker = nullptr;
    }
    for (const TaskPtr& task : std::as_const(m_tasks)) {
        cancelWait(*task);
        interrupt(*task, Interruption::Dispose);
        // The partial file stays for the next start.
        if (task->sink)
            closeLater(*task, std::exchange(task->sink, {}), false);
    }
    m_tasks.clear();
    m_slotQueue.clear();
    m_runningCount = 0;
    for (DownloadItem* item : std::exchange(m_items, {})) {
        item->dispose();
        item->deleteLater();
    }
    emit listReset();
    m_clients.reset();
    disconnect(m_networkWatch.get(), nullptr, this, nullptr);
    disconnect(this, &DownloadManager::changed, nullptr, nullptr);
    disconnect(this, &DownloadManager::itemChanged, nullptr, nullptr);
    disconnect(this, &DownloadManager::itemInserted, nullptr, nullptr);
    disconnect(this, &DownloadManager::itemsRemoved, nullptr, nullptr);
    disconnect(this, &DownloadManager::listReset, nullptr, nullptr);
}

// --- Runs -------------------------------------------------------------------------------------

bool DownloadManager::isStale(const Run& run) {
    const DownloadManager* self = run.self.data();
    return !self || self->m_disposed || run.id != run.task->runId ||
           !self->m_items.contains(run.task->item);
}

void DownloadManager::interrupt(Task& task, Interruption why) {
    ++task.runId;
    task.interruption = why;
    releaseSlot(task);
    if (task.throttleTimer) {
        task.throttleTimer->stop();
        task.throttleTimer->deleteLater();
        task.throttleTimer = nullptr;
    }
    const std::shared_ptr<Completion> done = std::exchange(task.doneSignal, {});
    // At the end the event loop may not run again to delete the replies: abort them now.
    cancelReading(task, why == Interruption::Dispose);
    if (const std::shared_ptr<SegmentedTransfer> ranges = std::exchange(task.ranges, {}))
        ranges->cancel(why == Interruption::Dispose);
    if (done && !done->isDone())
        done->complete();
}

void DownloadManager::cancelReading(Task& task, bool abortNow) {
    task.readingPaused = false;
    if (QTimer* timer = std::exchange(task.stallTimer, nullptr)) {
        timer->stop();
        timer->deleteLater();
    }
    if (QNetworkReply* reply = std::exchange(task.reply, {}).data()) {
        disconnect(reply, nullptr, this, nullptr);
        // Deleting the reply ends its request. No abort() first unless the manager is going:
        // when the request has already failed on the network thread (a refused connection) and
        // that failure is still on its way, abort() makes Qt report a second error with a warning.
        if (abortNow)
            reply->abort();
        reply->deleteLater();
    }
    if (QNetworkAccessManager* client = std::exchange(task.client, nullptr); client && m_clients)
        m_clients->release(client);
}

void DownloadManager::armStallTimer(const TaskPtr& task) {
    task->lastData.start();
    if (task->stallTimer && !task->readingPaused)
        task->stallTimer->start(transferTimeout());
}

void DownloadManager::holdStallTimer(Task& task) {
    if (task.stallTimer)
        task.stallTimer->stop();
}

TransferFailure DownloadManager::failureOf(const Task& task, QNetworkReply* reply) const {
    if (task.stallFailure)
        return TransferFailure::stalled(*task.stallFailure);
    return TransferFailure::network(reply->errorString(), reply->error());
}

void DownloadManager::chainPending(Task& task, std::function<QCoro::Task<>()> work) {
    const std::shared_ptr<Completion> previous = task.pendingClose;
    auto done = std::make_shared<Completion>();
    task.pendingClose = done;
    [](std::shared_ptr<Completion> previous, std::function<QCoro::Task<>()> work,
       std::shared_ptr<Completion> done) -> QCoro::Task<> {
        if (previous)
            co_await *previous;
        co_await work();
        done->complete();
    }(previous, std::move(work), done);
}

void DownloadManager::closeLater(Task& task, std::shared_ptr<DownloadSink> sink, bool abort) {
    QPointer<DownloadManager> self(this);
    QPointer<DownloadItem> item(task.item);
    chainPending(task, [self, item, sink, abort]() -> QCoro::Task<> {
        if (abort) {
            co_await sink->abort();
            co_return;
        }
        const QString path = co_await sink->close();
        if (self && !self->m_disposed)
            co_await self->recordIdentity(item, path);
    });
}

QCoro::Task<> DownloadManager::recordIdentity(QPointer<DownloadItem> item, QString path) {
    QPointer<DownloadManager> self(this);
    const std::optional<FileIdentity> identity = co_await m_options.storage.identify(path);
    if (!self || m_disposed || !item || !contains(item) || !identity)
        co_return;
    if (item->partialPath() != path && item->savedPath() != path)
        co_return;
    item->setFileIdentity(identity);
    persist();
}

void DownloadManager::deleteFileLater(Task& task, const QString& path,
                                      std::optional<FileIdentity> identity) {
    const auto deleteFn = m_options.storage.deleteFile;
    const auto identifyFn = m_options.storage.identify;
    chainPending(task, [deleteFn, identifyFn, path, identity]() -> QCoro::Task<> {
        if (identity) {
            const std::optional<FileIdentity> now = co_await identifyFn(path);
            if (!isSameFile(*identity, now))
                co_return; // another download's file took the name meanwhile
        }
        co_await deleteFn(path);
    });
}

QCoro::Task<> DownloadManager::deleteIfOwn(QString path, std::optional<FileIdentity> identity) {
    if (identity) {
        const std::optional<FileIdentity> now = co_await m_options.storage.identify(path);
        if (!isSameFile(*identity, now))
            co_return;
    }
    co_await m_options.storage.deleteFile(path);
}

void DownloadManager::deleteFile(const std::optional<QString>& path,
                                 std::optional<FileIdentity> identity) {
    if (path && !path->isEmpty())
        deleteIfOwn(*path, std::move(identity));
}

void DownloadManager::notifyItem(DownloadItem* item) {
    item->notifyChanged();
    emit itemChanged(item);
    emit changed();
}

void DownloadManager::notify() {
    emit changed();
}

QCoro::Task<> DownloadManager::download(TaskPtr task, quint64 runId) {
    Run run;
    run.task = task;
    run.id = runId;
    run.self = this;
    run.item = task->item;
    run.link = task->item->url();
    bool goOn = co_await awaitPreviousClose(run);
    if (!goOn)
        co_return;
    goOn = co_await measurePartialFile(run);
    if (!goOn)
        co_return;
    begin(run);
    // Ranges saved by an earlier run go on from the file; anything else begins with a request.
    if (!run.item->segments().isEmpty()) {
        run.appendToFile = true;
        goOn = admitLink(run);
    } else {
        run.probeRanges = m_settings && m_settings->downloadConnections() > 1 &&
                          task->rangeRestarts < maxRangeRestarts;
        goOn = co_await requestHead(run);
    }
    if (goOn && !run.alreadyComplete) {
        planRanges(run);
        goOn = co_await openFile(run);
    }
    if (goOn && !run.alreadyComplete) {
        if (run.item->segments().isEmpty())
            goOn = co_await receiveBody(run);
        else
            goOn = co_await receiveRanges(run);
    }
    if (goOn)
        co_await complete(run);
    else if (run.failure)
        co_await fail(run);
}

QCoro::Task<bool> DownloadManager::awaitPreviousClose(Run& run) {
    // Never reopen a file while the previous run's close or deletion is under way.
    if (std::shared_ptr<Completion> pending = run.task->pendingClose) {
        co_await *pending;
        if (run.task->pendingClose == pending)
            run.task->pendingClose.reset();
    }
    co_return !isStale(run);
}

QCoro::Task<bool> DownloadManager::measurePartialFile(Run& run) {
    DownloadItem* item = run.item;
    if (!item->partialPath()) {
        if (!item->segments().isEmpty()) {
            // Ranges of no file: what they counted is nowhere.
            item->setSegments({});
            item->setReceivedBytes(0);
        }
        co_return true;
    }
    const QString path = *item->partialPath();
    const std::optional<FileIdentity> now = co_await m_options.storage.identify(path);
    if (isStale(run))
        co_return false;
    const std::optional<FileIdentity>& recorded = item->fileIdentity();
    // Without a recorded identity (a list saved by an earlier release), only a file of exactly
    // the size the download counted can be its own: another file that took the name since is
    // neither appended to nor truncated.
    // A file fetched in ranges has its full size from the start.
    const qint64 counted = item->segments().isEmpty() ? item->receivedBytes() : item->totalBytes();
    const bool foreign =
        !now || (recorded && !isSameFile(*recorded, now)) || (!recorded && now->size != counted);
    if (foreign) {
        // Gone, or another file has taken the name: start a new file of our own.
        item->setPartialPath(std::nullopt);
        item->setFileIdentity(std::nullopt);
        item->setValidators(std::nullopt, std::nullopt);
        item->setSegments({});
        item->setReceivedBytes(0);
    } else if (!item->segments().isEmpty()) {
        if (segmentsCover(item->segments(), item->totalBytes()) &&
            now->size == item->totalBytes()) {
            // Each range goes on from what it holds in the file.
            item->setReceivedBytes(receivedIn(item->segments()));
        } else {
            // Ranges that do not describe the file are not trusted. The file is emptied before
            // they are forgotten, so that no saved list reads its holes as data; a file that
            // cannot be emptied is left alone and a new one is started.
            if (!QFile::resize(path, 0)) {
                item->setPartialPath(std::nullopt);
                item->setFileIdentity(std::nullopt);
            }
            item->setSegments({});
            item->setValidators(std::nullopt, std::nullopt);
            item->setReceivedBytes(0);
        }
    } else {
        // Resume from the partial file's actual size; an empty one is rewritten in place.
        item->setReceivedBytes(now->size);
    }
    co_return true;
}

void DownloadManager::begin(Run& run) {
    DownloadItem* item = run.item;
    run.task->interruption = Interruption::None;
    run.startBytes = item->receivedBytes();
    item->setError(std::nullopt);
    item->setStatus(Status::Downloading);
    item->markRunStarted();
    ensureTicker();
    notifyItem(item);
}

std::chrono::milliseconds DownloadManager::transferTimeout() const {
    if (m_options.transferTimeout)
        return *m_options.transferTimeout;
    const int seconds =
        m_settings ? m_settings->stallTimeoutSeconds() : SettingsStore::defaultStallTimeoutSeconds;
    return std::chrono::seconds(seconds);
}

QNetworkRequest DownloadManager::buildRequest(const DownloadItem& item, const QUrl& target) const {
    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "*/*");
    // Ask for the bytes as stored: a compressed transfer would break byte counts,
    // progress and ranges.
    request.setRawHeader("Accept-Encoding", "identity");
    // What the browser sent with the link, so that a server that wants its page or sign-in
    // answers as it answered the browser.
    request.setRawHeader("User-Agent", item.userAgent() ? item.userAgent()->toUtf8() : "KVT/1.0");
    if (item.referer())
        request.setRawHeader("Referer", item.referer()->toUtf8());
    // The browser's cookies are the link's own site's: a redirect elsewhere goes without them.
    if (item.cookies() && sameOrigin(target, checkLink(item.url()).url))
        request.setRawHeader("Cookie", item.cookies()->toUtf8());
    return request;
}

QNetworkReply* DownloadManager::sendRequest(Run& run, const QUrl& target, bool resume) {
    Task& task = *run.task;
    DownloadItem* item = run.item;
    QNetworkRequest request = buildRequest(*item, target);
    if (resume) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(item->receivedBytes()) + "-");
        // The rest only of the same version; another version comes whole (200).
        if (item->etag())
            request.setRawHeader("If-Range", item->etag()->toLatin1());
        else if (item->lastModified())
            request.setRawHeader("If-Range", item->lastModified()->toLatin1());
    } else if (run.probeRanges) {
        // The whole file still, as a range: a 206 answer tells that the server serves ranges.
        request.setRawHeader("Range", "bytes=0-");
    }

    task.client = m_clients->acquire();
    QNetworkReply* reply = task.client->get(request);
    reply->setReadBufferSize(m_options.readBufferSize);
    task.reply = reply;
    task.stallFailure.reset();

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // Not early: a coarse timer may fire 5 % before its time, and the message names the time.
    timer->setTimerType(Qt::PreciseTimer);
    const std::chrono::milliseconds timeout = transferTimeout();
    timer->setInterval(timeout);
    const qint64 timeoutMs = timeout.count();
    connect(timer, &QTimer::timeout, this, [task = run.task, timer, timeoutMs] {
        if (task->stallTimer != timer || !task->reply || task->readingPaused)
            return;
        // Data that came meanwhile only moved the stamp: wait for the rest of the time.
        if (const qint64 quiet = task->lastData.elapsed(); quiet < timeoutMs) {
            timer->start(std::chrono::milliseconds(timeoutMs - quiet));
            return;
        }
        const QString seconds = QString::number(static_cast<double>(timeoutMs) / 1000.0);
        task->stallFailure = QStringLiteral("No data received for %1 %2")
                                 .arg(seconds, timeoutMs == 1000 ? QStringLiteral("second")
                                                                 : QStringLiteral("seconds"));
        task->reply->abort(); // finished() follows and ends the wait with the failure
    });
    task.stallTimer = timer;
    task.lastData.start();
    timer->start();
    // Anything that arrives shows the transfer is alive. Restarting the timer at every read
    // would cost a timer registration per read; a stamp is enough, the timer looks at it.
    const auto alive = [task = run.task] { task->lastData.start(); };
    connect(reply, &QNetworkReply::metaDataChanged, this, alive);
    connect(reply, &QNetworkReply::readyRead, this, alive);
    return reply;
}

std::optional<QString> DownloadManager::refusalOf(const QUrl& url) const {
    // A link that leads back to the bridge would add itself again and again.
    if (m_settings && m_settings->extensionEnabled() &&
        pointsAtLocalPort(url, m_settings->extensionPort()))
        return QStringLiteral("The link leads to KVT's own browser bridge.");
    return std::nullopt;
}

QCoro::Task<AddressScope> DownloadManager::scopeOfHost(QString host) {
    if (const std::optional<AddressScope> literal = literalScope(host))
        co_return *literal;
    QList<QHostAddress> addresses;
    if (m_options.resolve)
        addresses = co_await m_options.resolve(host);
    else
        addresses = co_await lookUpHost(host);
    // A name that does not resolve leads nowhere local.
    AddressScope scope = AddressScope::Public;
    for (const QHostAddress& address : std::as_const(addresses)) {
        const AddressScope found = scopeOf(address);
        if (found == AddressScope::Loopback)
            co_return found;
        if (found == AddressScope::Private)
            scope = found;
    }
    co_return scope;
}

QCoro::Task<std::optional<QString>> DownloadManager::refusalOfRedirect(QUrl from, QUrl to) {
    const QString scheme = to.scheme().toLower();
    if (!to.isValid() || (scheme != u"http" && scheme != u"https") || to.host().isEmpty())
        co_return QStringLiteral("Redirect to a link that is not http or https refused.");
    if (from.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && scheme == u"http")
        co_return QStringLiteral("Redirect from https to http refused.");
    if (std::optional<QString> refusal = refusalOf(to))
        co_return refusal;
    // A page elsewhere must not make KVT fetch the user's router or a service of this machine;
    // links given directly to such places, and their own redirects, are the user's choice.
    QPointer<DownloadManager> self(this);
    const AddressScope fromScope = co_await scopeOfHost(from.host());
    if (fromScope == AddressScope::Loopback || !self)
        co_return std::nullopt; // (a run of a manager that is gone ends at its stale check)
    const AddressScope toScope = co_await scopeOfHost(to.host());
    const bool intoLocal = fromScope == AddressScope::Public ? toScope != AddressScope::Public
                                                             : toScope == AddressScope::Loopback;
    if (intoLocal)
        co_return QStringLiteral("Redirect to a local address refused.");
    co_return std::nullopt;
}

void DownloadManager::restartFromZero(Run& run) {
    DownloadItem* item = run.item;
    item->setReceivedBytes(0);
    item->setValidators(std::nullopt, std::nullopt);
    item->speedMonitor()->reset();
    run.appendToFile = false;
}

DownloadManager::HeadVerdict DownloadManager::adoptResponse(Run& run, QNetworkReply* reply) {
    DownloadItem* item = run.item;
    const qint64 received = item->receivedBytes();
    const bool resumed = received > 0; // the request asked for the rest only
    const qint64 knownTotal = item->totalBytes();
    const int status = run.status;
    const std::optional<ContentRange> range = parseContentRange(reply->rawHeader("Content-Range"));
    const bool hasRange = reply->hasRawHeader("Content-Range");

    bool hasLength = false;
    const qint64 length =
        reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&hasLength);
    run.length = hasLength && length >= 0 ? length : -1;

    if (status == 416 && resumed) {
        // Nothing left past the partial file: done when it holds the whole known file.
        const bool agrees = !hasRange || (range && range->first < 0 && range->total == knownTotal);
        if (knownTotal > 0 && received == knownTotal && agrees) {
            run.alreadyComplete = true;
            return HeadVerdict::Accept;
        }
        return HeadVerdict::AskForWhole;
    }
    if (status == 416 && run.probeRanges) {
        // An empty file has no first byte to ask for: ask for it plainly.
        run.probeRanges = false;
        return HeadVerdict::AskForWhole;
    }
    if (status != 200 && status != 206) {
        std::optional<std::chrono::milliseconds> retryAfter;
        if (reply->hasRawHeader("Retry-After"))
            retryAfter =
                parseRetryAfter(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
        QString message = QStringLiteral("Server returned HTTP %1, uri=%2")
                              .arg(status)
                              .arg(displayLink(run.link));
        // The browser's sign-in went with cookies that a restart did not keep.
        if ((status == 401 || status == 403) && item->hadCookies() && !item->cookies())
            message = QStringLiteral("The server refused the download: sign in again in the "
                                     "browser and send the link to KVT again.");
        run.failure = TransferFailure::http(message, status, retryAfter);
        return HeadVerdict::Fail;
    }

    // --- Whether a pause can go on later: the server serves ranges. ---
    const QByteArray ranges = reply->rawHeader("Accept-Ranges").trimmed().toLower();
    item->setResumable(status == 206 || ranges == "bytes");

    if (status == 206 && resumed) {
        // Append only the rest of the very file the partial one holds the start of.
        const bool continues = range && range->first == received &&
                               (knownTotal > 0 ? range->total == knownTotal : true);
        if (!continues)
            return HeadVerdict::AskForWhole;
        run.appendToFile = true;
        if (range->total > 0)
            item->setTotalBytes(range->total);
        else if (run.length > 0)
            item->setTotalBytes(received + run.length);
        return HeadVerdict::Accept;
    }
    if (status == 206) {
        // A part when the whole was asked for: usable only when that part is the whole file.
        const bool whole =
            range && range->first == 0 && range->total > 0 && range->last == range->total - 1;
        if (!whole && run.probeRanges) {
            // Less than the whole file to "bytes=0-": ask for it plainly.
            run.probeRanges = false;
            return HeadVerdict::AskForWhole;
        }
        if (!whole) {
            run.failure =
                QStringLiteral("The server sent part of the file when the whole file was asked "
                               "for, uri=%1")
                    .arg(displayLink(run.link));
            return HeadVerdict::Fail;
        }
    }

    // The whole file from its first byte: the server ignored the range, or the file changed
    // since the partial one was written (If-Range no longer matched).
    if (resumed)
        restartFromZero(run);
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    const QByteArray lastModified = reply->rawHeader("Last-Modified").trimmed();
    std::optional<QString> strongTag;
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        strongTag = QString::fromLatin1(etag);
    std::optional<QString> date;
    if (!lastModified.isEmpty())
        date = QString::fromLatin1(lastModified);
    item->setValidators(strongTag, date);
    if (run.length > 0)
        item->setTotalBytes(run.length);
    return HeadVerdict::Accept;
}

bool DownloadManager::admitLink(Run& run) {
    const LinkCheck link = checkLink(run.link);
    if (!link.isFetchable()) {
        run.failure =
            QStringLiteral("Invalid link: %1 (%2)").arg(link.error, displayLink(run.link));
        return false;
    }
    if (std::optional<QString> refusal = refusalOf(link.url)) {
        run.failure = *refusal;
        return false;
    }
    run.target = link.url;
    return true;
}

QCoro::Task<bool> DownloadManager::requestHead(Run& run) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    if (!admitLink(run))
        co_return false;
    const QUrl link = run.target;

    // A response that cannot continue the partial file is asked for again, whole; the second
    // request asks for no range, so its answer is never refused that way.
    for (;;) {
        QUrl target = link;
        QNetworkReply* reply = nullptr;
        for (int redirects = 0;; ++redirects) {
            reply = sendRequest(run, target, item->receivedBytes() > 0);
            // Wait for the head of the response, or its end.
            for (;;) {
                auto head = std::make_shared<Completion>();
                task->doneSignal = head;
                const auto wake = [head] { head->complete(); };
                const auto c1 = connect(reply, &QNetworkReply::metaDataChanged, this, wake);
                const auto c2 = connect(reply, &QNetworkReply::readyRead, this, wake);
                const auto c3 = connect(reply, &QNetworkReply::finished, this, wake);
                if (!reply->isFinished())
                    co_await *head;
                if (isStale(run))
                    co_return false;
                disconnect(c1);
                disconnect(c2);
                disconnect(c3);
                run.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (reply->isFinished() || run.status != 0)
                    break;
            }
            task->doneSignal.reset();
            // No response: the connection failed or stalled.
            if (run.status == 0) {
                run.failure = failureOf(*task, reply);
                co_return false;
            }
            const QByteArray location = reply->rawHeader("Location").trimmed();
            if (!isRedirect(run.status) || location.isEmpty())
                break;
            // Followed here rather than by the client, to check where each one leads and to
            // keep the browser's cookies from other sites.
            if (redirects == maxRedirects) {
                run.failure = QStringLiteral("Too many redirects (more than %1), uri=%2")
                                  .arg(maxRedirects)
                                  .arg(displayLink(run.link));
                co_return false;
            }
            const QUrl next = target.resolved(QUrl(QString::fromUtf8(location)));
            cancelReading(*task);
            const std::optional<QString> refusal = co_await refusalOfRedirect(target, next);
            if (isStale(run))
                co_return false;
            if (refusal) {
                run.failure = *refusal;
                co_return false;
            }
            target = next;
        }
        run.target = target;
        const HeadVerdict verdict = adoptResponse(run, reply);
        if (verdict == HeadVerdict::Fail)
            co_return false;
        if (verdict == HeadVerdict::Accept)
            break;
        // Another version of the file, or an answer that does not fit it: start over.
        cancelReading(*task);
        restartFromZero(run);
    }

    if (run.alreadyComplete) {
        cancelReading(*task);
        co_return true;
    }
    // A partial file being continued or rewritten keeps its name; a new file is named from
    // the answer.
    if (!item->partialPath()) {
        const auto header = [reply =
                                 task->reply.data()](const char* name) -> std::optional<QString> {
            if (!reply->hasRawHeader(name))
                return std::nullopt;
            return QString::fromUtf8(reply->rawHeader(name));
        };
        const QString name =
            resolveDownloadFileName(header("Content-Disposition"), header("Content-Type"),
                                    item->customName(), item->fileName(), run.link);
        if (name != item->fileName())
            item->setFileName(name);
    }
    notifyItem(item);
    co_return true;
}

QCoro::Task<bool> DownloadManager::openFile(Run& run) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    // Arguments are named locals: g++ 12 destroys a conditional's temporary inside a
    // co_await expression twice.
    QString name = item->fileName();
    std::optional<QString> directory;
    if (m_settings)
        directory = m_settings->downloadDirectory();
    std::optional<QString> partialPath = item->partialPath();
    const bool append = run.appendToFile;

    // A run that starts while this one opens its file waits until the file is settled.
    auto settled = std::make_shared<Completion>();
    chainPending(*task, [settled]() -> QCoro::Task<> { co_await waitFor(settled); });
    const std::shared_ptr<Completion> opening = task->pendingClose;
    std::shared_ptr<DownloadSink> sink =
        co_await m_options.storage.openSink(name, directory, partialPath, append);
    if (isStale(run)) {
        // Interrupted meanwhile: a stop or remove discards the file, a pause keeps it as
        // the download's partial file, so the next start resumes it under the same name.
        if (sink && !sink->error()) {
            const Interruption why = task->interruption;
            if (why == Interruption::Stop || why == Interruption::Remove) {
                co_await sink->abort();
            } else {
                const QString path = co_await sink->close();
                if (why == Interruption::Pause && run.self && !m_disposed && contains(item) &&
                    item->status() == Status::Paused && !item->partialPath()) {
                    item->setPartialPath(path);
                    item->setFileName(QFileInfo(path).fileName());
                    co_await recordIdentity(item, path);
                }
            }
        }
        settled->complete();
        co_return false;
    }
    settled->complete();
    if (task->pendingClose == opening)
        task->pendingClose.reset();

    if (!sink)
        co_return true; // no folder: the data is counted, not stored
    if (sink->error()) {
        run.failure = *sink->error(); // a file that could not be opened has no path to keep
        co_return false;
    }
    task->sink = sink;
    const QString path = sink->path();
    item->setPartialPath(path);
    // The name shown is the file's own as the folder has it ("report (1).pdf", "_CON.txt").
    item->setFileName(QFileInfo(path).fileName());
    persist();
    notifyItem(item);
    // The file's id, so that a later start or delete knows it is still this file.
    const std::optional<FileIdentity> identity = co_await m_options.storage.identify(path);
    if (isStale(run))
        co_return false;
    if (identity) {
        FileIdentity opened = *identity;
        opened.size = -1; // being written
        opened.modifiedMs = -1;
        item->setFileIdentity(opened);
        persist();
    }
    co_return true;
}

QCoro::Task<bool> DownloadManager::receiveBody(Run& run) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    QNetworkReply* reply = task->reply;
    const qint64 expectedEnd = run.length >= 0 ? item->receivedBytes() + run.length : -1;
    auto done = std::make_shared<Completion>();
    task->doneSignal = done;
    const auto onData = [this, task, reply] {
        if (task->reply == reply)
            readBody(task);
    };
    connect(reply, &QNetworkReply::readyRead, this, onData);
    connect(reply, &QNetworkReply::finished, this, onData);
    readBody(task);
    co_await *done;
    if (task->doneSignal == done)
        task->doneSignal.reset();
    if (isStale(run))
        co_return false;
    if (done->error()) {
        run.failure = done->error();
        co_return false;
    }
    cancelReading(*task);
    const bool short_ = (expectedEnd >= 0 && item->receivedBytes() < expectedEnd) ||
                        (run.appendToFile && item->receivedBytes() < item->totalBytes());
    if (short_) {
        run.failure = TransferFailure::shortBody(
            QStringLiteral("The connection closed after %1 of %2 bytes, uri=%3")
                .arg(item->receivedBytes())
                .arg(item->totalBytes())
                .arg(displayLink(run.link)));
        co_return false;
    }
    co_return true;
}

QCoro::Task<> DownloadManager::complete(Run& run) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    std::optional<QString> savedPath;
    std::optional<QString> writeError;
    std::optional<FileIdentity> identity;
    const bool wroteFile = task->sink != nullptr;
    if (std::shared_ptr<DownloadSink> sink = std::exchange(task->sink, {})) {
        // While the file closes, a stop or remove deletes it after the close.
        auto closing = std::make_shared<Completion>();
        task->pendingClose = closing;
        task->closingPath = sink->path();
        const QString closedPath = co_await sink->close();
        savedPath = closedPath;
        writeError = sink->error();
        // The manager may be gone by now (its owner destroyed it while the file closed).
        if (run.self)
            identity = co_await m_options.storage.identify(closedPath);
        task->closingPath.reset();
        closing->complete();
        if (task->pendingClose == closing)
            task->pendingClose.reset();
    } else if (run.alreadyComplete && item->partialPath()) {
        const QString path = *item->partialPath();
        identity = co_await m_options.storage.identify(path);
    }
    if (isStale(run))
        co_return;
    if (writeError) {
        run.failure = writeError;
        co_await fail(run);
        co_return;
    }
    // The file must still be there, whole and the same file: deleted while it was written (or
    // its folder), the download would otherwise end completed with nothing on disk, and a file
    // put in its place is somebody else's.
    const std::optional<FileIdentity>& opened = item->fileIdentity();
    const bool intact = identity && (!opened || isSameFile(*opened, identity)) &&
                        (wroteFile ? identity->size == item->receivedBytes()
                                   : identity->size == item->totalBytes());
    if ((wroteFile || run.alreadyComplete) && !intact) {
        item->setPartialPath(std::nullopt);
        item->setFileIdentity(std::nullopt);
        item->setValidators(std::nullopt, std::nullopt);
        item->setReceivedBytes(0);
        run.failure = QStringLiteral("The file was removed while downloading.");
        co_await fail(run);
        co_return;
    }
    if (!savedPath)
        savedPath = item->partialPath();
    if (savedPath)
        item->setSavedPath(savedPath);
    if (identity)
        item->setFileIdentity(identity);
    item->setPartialPath(std::nullopt);
    item->setStatus(Status::Completed);
    item->markRunStopped();
    item->speedMonitor()->reset();
    task->attempt = 0;
    releaseSlot(*task);
    persist();
    notifyItem(item);
    if (m_onCompleted)
        m_onCompleted(item);
}

QCoro::Task<> DownloadManager::fail(Run& run) {
    // An interrupted run ends silently: the interruption has already set the record.
    if (isStale(run))
        co_return;
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    task->doneSignal.reset();
    cancelReading(*task);
    std::optional<FileIdentity> identity;
    if (std::shared_ptr<DownloadSink> sink = std::exchange(task->sink, {})) {
        // The partial file stays for a later resume; a stop meanwhile deletes it after.
        auto closing = std::make_shared<Completion>();
        task->pendingClose = closing;
        task->closingPath = sink->path();
        const QString path = co_await sink->close();
        if (run.self)
            identity = co_await m_options.storage.identify(path);
        task->closingPath.reset();
        closing->complete();
        if (task->pendingClose == closing)
            task->pendingClose.reset();
        if (isStale(run))
            co_return;
    }
    if (identity)
        item->setFileIdentity(identity);
    // Nothing a server or a link put into the message reaches the screens unchecked: no
    // credentials, and no more than a readable length.
    QString message = withoutCredentials(describeError(run.failure->message));
    if (message.size() > maxErrorLength)
        message = message.left(maxErrorLength - 1) + QChar(0x2026); // …
    item->markRunStopped();
    item->speedMonitor()->reset();
    releaseSlot(*task);
    if (!retryAfterFailure(run, message, item->receivedBytes() > run.startBytes)) {
        task->attempt = 0;
        item->setError(message);
        item->setStatus(Status::Failed);
    }
    persist();
    notifyItem(item);
}

bool DownloadManager::retryAfterFailure(Run& run, const QString& message, bool progressed) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    if (!m_settings || !m_settings->autoRetry() || !isTransient(*run.failure) ||
        isUsageLimitReached())
        return false;
    // A run that moved the download on starts its attempts anew: a long download over a
    // connection that breaks now and then goes on as long as it gets somewhere.
    if (progressed)
        task->attempt = 0;
    const RetryPolicy& policy = m_options.retry;
    if (task->attempt >= policy.attempts)
        return false; // the last attempt's failure stands
    const int attempt = ++task->attempt;
    const std::chrono::milliseconds delay = policy.delayBefore(attempt, run.failure->retryAfter);
    item->setError(message);
    item->setStatus(Status::Queued);
    item->setRetryWait(attempt, policy.attempts, m_options.clock() + delay);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(delay);
    connect(timer, &QTimer::timeout, this, [this, task, timer] {
        if (task->retryTimer == timer)
            retryDue(task);
    });
    task->retryTimer = timer;
    timer->start();
    ensureTicker(); // the countdown moves
    return true;
}

void DownloadManager::retryDue(const TaskPtr& task) {
    if (QTimer* timer = std::exchange(task->retryTimer, nullptr))
        timer->deleteLater();
    DownloadItem* item = task->item;
    if (m_disposed || !contains(item))
        return;
    item->setRetryWait(0, 0, std::nullopt);
    if (isUsageLimitReached()) {
        item->setStatus(Status::Paused);
        persist();
        notifyItem(item);
        return;
    }
    requestRun(task);
    notifyItem(item);
}

void DownloadManager::retryWaitingNow() {
    if (m_disposed)
        return;
    const QList<TaskPtr> tasks = m_tasks.values();
    for (const TaskPtr& task : tasks) {
        if (task->retryTimer)
            retryDue(task);
    }
}

// --- Change link ------------------------------------------------------------------------------

bool DownloadManager::canChangeLink(const DownloadItem* item) const {
    if (!item || !m_items.contains(item))
        return false;
    return item->status() == Status::Failed || item->status() == Status::Paused ||
           item->retryDueAt().has_value();
}

void DownloadManager::checkNewLink(DownloadItem* item, const QString& link) {
    [](QPointer<DownloadManager> self, QPointer<DownloadItem> item, QString link) -> QCoro::Task<> {
        const LinkProbe probe = co_await self->probeLink(item, link);
        if (!self)
            co_return;
        // Always from the event loop, never inside the call that asked.
        QMetaObject::invokeMethod(
            self,
            [self, item, link, probe] {
                if (self && item && !self->m_disposed)
                    emit self->newLinkChecked(item, link, probe.match, probe.message);
            },
            Qt::QueuedConnection);
    }(this, item, link);
}

QCoro::Task<DownloadManager::LinkProbe> DownloadManager::probeLink(DownloadItem* item,
                                                                   QString link) {
    LinkProbe probe;
    QPointer<DownloadManager> self(this);
    QPointer<DownloadItem> guard(item);
    const auto gone = [&] { return !self || m_disposed || !guard || !contains(guard); };
    if (gone()) {
        probe.message = QStringLiteral("The download is no longer in the list.");
        co_return probe;
    }
    const LinkCheck check = checkLink(link);
    if (!check.isFetchable()) {
        probe.message = check.error;
        co_return probe;
    }
    if (std::optional<QString> refusal = refusalOf(check.url)) {
        probe.message = *refusal;
        co_return probe;
    }

    // The first byte only: enough for the size and the validators, and a GET, which links
    // signed for downloading answer where a HEAD may be refused.
    QUrl target = check.url;
    QNetworkAccessManager* client = m_clients->acquire();
    QPointer<QNetworkReply> reply;
    // Ends the probe's request; the client goes back to the pool while the manager lives.
    const auto finish = [&] {
        if (reply) {
            disconnect(reply, nullptr, this, nullptr);
            reply->abort();
            reply->deleteLater();
        }
        if (self && m_clients)
            m_clients->release(client);
    };
    int status = 0;
    QString failure;
    for (int redirects = 0;; ++redirects) {
        QNetworkRequest request = buildRequest(*item, target);
        request.setRawHeader("Range", "bytes=0-0");
        request.setTransferTimeout(static_cast<int>(transferTimeout().count()));
        reply = client->get(request);
        auto head = std::make_shared<Completion>();
        const auto wake = [head] { head->complete(); };
        connect(reply, &QNetworkReply::metaDataChanged, this, wake);
        connect(reply, &QNetworkReply::finished, this, wake);
        co_await *head;
        if (gone() || !reply) {
            finish();
            probe.message = QStringLiteral("The download is no longer in the list.");
            co_return probe;
        }
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply->rawHeader("Location").trimmed();
        if (status == 0) {
            failure = withoutCredentials(reply->errorString());
            break;
        }
        if (!isRedirect(status) || location.isEmpty())
            break;
        if (redirects == maxRedirects) {
            failure = QStringLiteral("Too many redirects (more than %1), uri=%2")
                          .arg(maxRedirects)
                          .arg(displayLink(link));
            break;
        }
        const QUrl next = target.resolved(QUrl(QString::fromUtf8(location)));
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
        const std::optional<QString> refusal = co_await refusalOfRedirect(target, next);
        if (gone() || refusal) {
            finish();
            probe.message =
                refusal ? *refusal : QStringLiteral("The download is no longer in the list.");
            co_return probe;
        }
        target = next;
    }
    if (!failure.isEmpty()) {
        finish();
        probe.message = failure;
        co_return probe;
    }
    const std::optional<ContentRange> range = parseContentRange(reply->rawHeader("Content-Range"));
    bool hasLength = false;
    const qint64 length =
        reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&hasLength);
    if (status == 206 && range)
        probe.totalBytes = std::max<qint64>(range->total, 0);
    else if (status == 200 && hasLength)
        probe.totalBytes = length;
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    const QByteArray lastModified = reply->rawHeader("Last-Modified").trimmed();
    finish();
    ProbedLink probed{link.trimmed(), std::nullopt, std::nullopt};
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        probed.etag = QString::fromLatin1(etag);
    if (!lastModified.isEmpty())
        probed.lastModified = QString::fromLatin1(lastModified);
    m_probedLinks.insert(item->id(), probed);
    if (status != 200 && status != 206) {
        probe.message =
            QStringLiteral("Server returned HTTP %1, uri=%2").arg(status).arg(displayLink(link));
        co_return probe;
    }
    // With nothing on disk there is nothing to tell apart.
    if (item->receivedBytes() <= 0 && !item->partialPath()) {
        probe.match = LinkMatches;
        co_return probe;
    }
    const bool sameSize = item->totalBytes() > 0 && probe.totalBytes == item->totalBytes();
    const bool sameTag = !item->etag() || etag.isEmpty() || etag.startsWith("W/") ||
                         QString::fromLatin1(etag) == *item->etag();
    const bool sameDate = !item->lastModified() || lastModified.isEmpty() ||
                          QString::fromLatin1(lastModified) == *item->lastModified();
    probe.match = sameSize && sameTag && sameDate ? LinkMatches : LinkDiffers;
    co_return probe;
}

bool DownloadManager::changeLink(DownloadItem* item, const QString& link, bool keepBytes) {
    if (!canChangeLink(item))
        return false;
    const LinkCheck check = checkLink(link);
    if (!check.isFetchable() || refusalOf(check.url))
        return false;
    TaskPtr& task = m_tasks[item->id()];
    if (!task) {
        task = std::make_shared<Task>();
        task->item = item;
    }
    cancelWait(*task);
    // The browser's cookies belong to the old link's site.
    if (!sameOrigin(check.url, checkLink(item->url()).url)) {
        item->setCookies(std::nullopt);
        item->setHadCookies(false);
    }
    item->setUrl(link.trimmed());
    // The resume asks the new server in its own words whether its file is still the same.
    const ProbedLink probed = m_probedLinks.take(item->id());
    if (keepBytes && probed.link == link.trimmed())
        item->setValidators(probed.etag, probed.lastModified);
    if (!keepBytes) {
        // Another file: what is on disk of the old one goes, and the new one starts afresh.
        if (item->partialPath() && !item->partialPath()->isEmpty())
            deleteFileLater(*task, *item->partialPath(), item->fileIdentity());
        item->setPartialPath(std::nullopt);
        item->setFileIdentity(std::nullopt);
        item->setValidators(std::nullopt, std::nullopt);
        item->setSegments({});
        item->setReceivedBytes(0);
        item->setTotalBytes(0);
        item->resetElapsed();
    }
    item->setError(std::nullopt);
    item->setStatus(Status::Paused);
    persist();
    notifyItem(item);
    start(item);
    return true;
}

void DownloadManager::readBody(const TaskPtr& task) {
    QNetworkReply* reply = task->reply;
    if (!reply)
        return;
    const qint64 chunkSize = chunkSizeFor(downloadLimitBytesPerSecond());
    while (!task->readingPaused && task->reply == reply && reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(chunkSize);
        if (chunk.isEmpty())
            break;
        handleChunk(task, chunk);
    }
    if (task->reply != reply || task->readingPaused || reply->bytesAvailable() > 0 ||
        !reply->isFinished())
        return;
    // Everything the response held has been handled.
    if (const std::shared_ptr<Completion> done = task->doneSignal) {
        if (reply->error() != QNetworkReply::NoError)
            done->complete(failureOf(*task, reply));
        else
            done->complete();
    }
}

void DownloadManager::handleChunk(const TaskPtr& task, const QByteArray& chunk) {
    DownloadItem* item = task->item;
    const qint64 n = chunk.size();
    item->addReceivedBytes(n);
    m_usedBytes += n;
    item->speedMonitor()->recordDownload(n);
    if (task->sink) {
        task->sink->write(chunk);
        if (const auto error = task->sink->error()) {
            // A full disk or a vanished folder ends the run now rather than after the
            // whole body has been fetched for nothing.
            const std::shared_ptr<Completion> done = task->doneSignal;
            cancelReading(*task);
            if (done)
                done->complete(*error);
        }
    }
    notifyItem(item);
    if (m_disposed)
        return;
    saveUsage();
    throttle(task, n);
    if (isUsageLimitReached())
        enforceUsageLimit();
}

// --- Several connections ----------------------------------------------------------------------

void DownloadManager::planRanges(Run& run) {
    DownloadItem* item = run.item;
    const int connections = m_settings ? m_settings->downloadConnections() : 1;
    if (connections < 2 || !item->segments().isEmpty() || run.status != 206 || !run.task->reply ||
        run.task->rangeRestarts >= maxRangeRestarts)
        return;
    // Only a range of a known total, starting where the file ends, can be shared out.
    const std::optional<ContentRange> range =
        parseContentRange(run.task->reply->rawHeader("Content-Range"));
    if (!range || range->total <= 0 || range->total != item->totalBytes() ||
        range->first != item->receivedBytes())
        return;
    DownloadSegments plan = planSegments(item->receivedBytes(), range->total, connections);
    if (plan.isEmpty())
        return;
    run.listedWithoutRanges = item->partialPath().has_value();
    item->setSegments(std::move(plan));
}

QCoro::Task<bool> DownloadManager::receiveRanges(Run& run) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    std::shared_ptr<DownloadSink> opened = std::exchange(task->sink, {});
    if (!opened) {
        // No folder to write in: the data is counted over the one connection.
        item->setSegments({});
        co_return co_await receiveBody(run);
    }
    // The file as ranges need it: written at offsets, at its full size from the start.
    const QString path = opened->path();
    opened.reset();
    if (run.listedWithoutRanges) {
        saveNow();
        m_history->flush();
    }
    const std::shared_ptr<SegmentFile> file = SegmentFile::open(path, item->totalBytes());
    task->sink = file;
    if (file->error()) {
        run.failure = file->error();
        co_return false;
    }

    SegmentedTransfer::Options options;
    options.connections = m_settings ? m_settings->downloadConnections() : 1;
    options.timeout = transferTimeout();
    options.readBufferSize = m_options.readBufferSize;
    SegmentedTransfer::Hooks hooks;
    // Each range carries what every request of the download carries (the browser's cookies for
    // the link's own site only), and its redirects pass the same checks as the link's.
    hooks.request = [this, item](const QUrl& target, qint64 first, qint64 last) {
        QNetworkRequest request = buildRequest(*item, target);
        request.setRawHeader("Range",
                             "bytes=" + QByteArray::number(first) + '-' + QByteArray::number(last));
        if (item->etag())
            request.setRawHeader("If-Range", item->etag()->toLatin1());
        else if (item->lastModified())
            request.setRawHeader("If-Range", item->lastModified()->toLatin1());
        // A connection of its own: over HTTP/2 every request to the host would share one.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        return request;
    };
    hooks.checkRedirect = [this](QUrl from, QUrl to) { return refusalOfRedirect(from, to); };
    hooks.acquireClient = [this] { return m_clients->acquire(); };
    hooks.releaseClient = [this](QNetworkAccessManager* client) {
        if (m_clients)
            m_clients->release(client);
    };
    hooks.chunkBytes = [this] { return chunkSizeFor(downloadLimitBytesPerSecond()); };
    // Every connection's bytes count for the download's progress and speed, the usage and the
    // one budget of the cap.
    hooks.received = [this, item](qint64 bytes) {
        item->addReceivedBytes(bytes);
        m_usedBytes += bytes;
        item->speedMonitor()->recordDownload(bytes);
        notifyItem(item);
        std::chrono::microseconds hold{0};
        if (m_disposed)
            return hold;
        saveUsage();
        if (const qint64 limit = downloadLimitBytesPerSecond(); limit > 0)
            hold = m_rateLimiter.consume(bytes, limit, m_options.clock());
        if (isUsageLimitReached())
            enforceUsageLimit();
        return hold;
    };
    hooks.save = [this] { persist(); };
    hooks.changed = [this, item] { notifyItem(item); };
    const SegmentedTransfer::Version version{item->totalBytes(), item->etag(),
                                             item->lastModified()};
    const auto transfer = std::make_shared<SegmentedTransfer>(item, file, version, run.target,
                                                              std::move(options), std::move(hooks));
    task->ranges = transfer;
    if (task->reply) {
        // The first request's response goes on as the first range's connection.
        QNetworkReply* reply = std::exchange(task->reply, {}).data();
        disconnect(reply, nullptr, this, nullptr);
        if (QTimer* timer = std::exchange(task->stallTimer, nullptr)) {
            timer->stop();
            timer->deleteLater();
        }
        transfer->adopt(reply, std::exchange(task->client, nullptr));
    }
    transfer->start();
    const SegmentedTransfer::Outcome outcome = co_await transfer->finished();
    if (task->ranges == transfer)
        task->ranges.reset();
    if (isStale(run))
        co_return false;
    if (outcome == SegmentedTransfer::Outcome::Completed) {
        item->setSegments({}); // the file is whole: no holes left
        co_return true;
    }
    if (outcome == SegmentedTransfer::Outcome::Failed) {
        run.failure =
            transfer->failure().value_or(TransferFailure(QStringLiteral("The transfer stopped")));
        co_return false;
    }
    // The server's file is another version now (or it no longer serves ranges): what the ranges
    // hold is of no use. The file is emptied before they are forgotten, so that no saved list
    // reads holes as data, and a new run starts the file over.
    if (!file->truncate()) {
        run.failure = file->error();
        co_return false;
    }
    file->closeNow();
    task->sink.reset();
    item->setSegments({});
    item->setReceivedBytes(0);
    item->setValidators(std::nullopt, std::nullopt);
    item->speedMonitor()->reset();
    ++task->rangeRestarts;
    persist();
    notifyItem(item);
    download(task, ++task->runId);
    co_return false;
}

} // namespace kvt
