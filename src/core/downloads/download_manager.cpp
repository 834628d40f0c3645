#include "core/downloads/download_manager.h"

#include "core/util/format.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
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
constexpr int transferTimeoutMs = 60000; // no byte for this long fails the transfer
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
    const std::optional<QString>& error() const { return m_error; }

    void complete(std::optional<QString> error = std::nullopt) {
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
    std::optional<QString> m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};

namespace {

// Closes (or aborts) a sink without making anyone wait; the returned completion
// tells a later run when the file may be touched again.
QCoro::Task<> finishSink(std::shared_ptr<DownloadSink> sink, bool abort,
                         std::shared_ptr<Completion> done) {
    if (abort)
        co_await sink->abort();
    else
        co_await sink->close();
    done->complete();
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The first byte of a "Content-Range: bytes first-last/total" header, or -1.
qint64 contentRangeStart(const QByteArray& header) {
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*bytes\s+(\d+)-\d+/)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(header));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

DownloadManager::DownloadManager(DownloadHistoryStore* history, CompletedCallback onCompleted,
                                 SettingsStore* settings, Options options, QObject* parent)
    : QObject(parent), m_history(history), m_onCompleted(std::move(onCompleted)),
      m_settings(settings), m_options(std::move(options)),
      m_client(new QNetworkAccessManager(this)) {
    Q_ASSERT(history && settings);
    m_client->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // Links are fetched directly; a proxy from the environment would also catch loopback.
    m_client->setProxy(QNetworkProxy::NoProxy);
    m_settingsConnection =
        connect(settings, &SettingsStore::changed, this, &DownloadManager::handleSettingsChanged);
}

DownloadManager::~DownloadManager() {
    if (!m_disposed)
        dispose();
}

// --- Controls ------------------------------------------------------------------------------

DownloadItem* DownloadManager::add(const QString& url, const QString& fileName) {
    return add(url, fileName.isNull() ? std::nullopt : std::optional<QString>(fileName));
}

DownloadItem* DownloadManager::add(const QString& url, const std::optional<QString>& fileName) {
    const QString link = url.trimmed();
    const QString name = fileName ? fileName->trimmed() : QString();
    const bool customName = !name.isEmpty();

    DownloadItem::Fields fields;
    fields.id = QStringLiteral("dl-%1").arg(m_nextId++);
    fields.url = link;
    fields.fileName = customName ? name : fileNameFromUrl(link);
    fields.customName = customName;
    auto* item = new DownloadItem(std::move(fields), m_options.clock, this);
    m_items.append(item);
    persist();
    notify();
    start(item);
    return item;
}

void DownloadManager::start(DownloadItem* item) {
    if (m_disposed || !contains(item) || item->status() == Status::Downloading ||
        item->status() == Status::Completed || isUsageLimitReached())
        return;
    TaskPtr& task = m_tasks[item->id()];
    if (!task) {
        task = std::make_shared<Task>();
        task->item = item;
    }
    const quint64 runId = ++task->runId;
    persist();
    download(task, runId); // runs on its own; never waited for
}

void DownloadManager::startAll() {
    if (isUsageLimitReached())
        return;
    for (DownloadItem* item : items()) {
        const Status status = item->status();
        if (status == Status::Queued || status == Status::Paused || status == Status::Failed)
            start(item);
    }
}

void DownloadManager::pause(DownloadItem* item) {
    const TaskPtr task = contains(item) ? m_tasks.value(item->id()) : nullptr;
    if (!task || item->status() != Status::Downloading)
        return;
    interrupt(*task);
    if (task->sink)
        task->pendingClose = closeLater(std::exchange(task->sink, {}), false);
    item->setStatus(Status::Paused);
    item->markRunStopped();
    item->speedMonitor()->reset();
    persist();
    notifyItem(item);
}

void DownloadManager::pauseAll() {
    for (DownloadItem* item : items()) {
        if (item->status() == Status::Downloading)
            pause(item);
    }
}

void DownloadManager::stop(DownloadItem* item) {
    stopItem(item, true);
}

void DownloadManager::stopItem(DownloadItem* item, bool deleteClosedPartial) {
    if (!contains(item))
        return;
    if (const TaskPtr task = m_tasks.value(item->id())) {
        interrupt(*task);
        if (task->sink) {
            task->pendingClose = closeLater(std::exchange(task->sink, {}), true);
        } else if (deleteClosedPartial && item->partialPath() && !item->partialPath()->isEmpty()) {
            // The progress is discarded, so a closed partial file (paused or failed) goes too
            // instead of staying behind in the folder; the next run starts a new file.
            task->pendingClose = deleteAsPending(*item->partialPath());
        }
    } else if (deleteClosedPartial && item->partialPath() && !item->partialPath()->isEmpty()) {
        deleteFile(item->partialPath());
    }
    item->setReceivedBytes(0);
    item->setSavedPath(std::nullopt);
    item->setPartialPath(std::nullopt);
    item->setError(std::nullopt);
    item->speedMonitor()->reset();
    item->setStatus(Status::Queued);
    item->resetElapsed();
    persist();
    notifyItem(item);
}

void DownloadManager::stopAll() {
    for (DownloadItem* item : items()) {
        if (item->status() == Status::Downloading || item->status() == Status::Paused)
            stop(item);
    }
}

void DownloadManager::remove(DownloadItem* item, bool deleteFiles) {
    if (!contains(item))
        return;
    const auto savedPath = item->savedPath();
    const auto partialPath = item->partialPath();
    // Stopping interrupts a running transfer and deletes its open partial file; a closed
    // one is deleted below only when the files go.
    stopItem(item, false);
    m_tasks.remove(item->id());
    m_items.removeOne(item);
    item->dispose();
    item->deleteLater();
    if (deleteFiles) {
        deleteFile(savedPath);
        if (partialPath != savedPath)
            deleteFile(partialPath);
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
    for (DownloadItem* item : items()) {
        if (item->status() != Status::Downloading)
            continue;
        anyDownloading = true;
        item->speedMonitor()->recompute();
        item->notifyChanged();
        emit itemChanged(item);
    }
    notify(); // also after the last download stopped, so screens show it at rest
    if (!anyDownloading && m_ticker) {
        m_ticker->stop();
        m_ticker->deleteLater();
        m_ticker = nullptr;
    }
}

void DownloadManager::throttle(const TaskPtr& task, qint64 bytes) {
    const qint64 limit = downloadLimitBytesPerSecond();
    if (limit <= 0 || task->throttleTimer)
        return;
    const auto delay = m_rateLimiter.consume(bytes, limit);
    if (delay <= std::chrono::microseconds::zero() || !task->reply)
        return;
    task->readingPaused = true;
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
        readBody(task);
    });
    task->throttleTimer = timer;
    timer->start();
}

void DownloadManager::handleSettingsChanged() {
    if (m_disposed)
        return;
    if (isUsageLimitReached() && hasActive())
        pauseAll();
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
    return s;
}

void DownloadManager::persist() {
    // Until restore has read the saved list, saving would overwrite it.
    if (m_listLoaded) {
        QList<DownloadSnapshot> snapshots;
        snapshots.reserve(m_items.size());
        for (const DownloadItem* item : m_items)
            snapshots.append(snapshot(*item));
        m_history->save(std::move(snapshots));
    }
    saveUsage(true);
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
            interrupt(*task);
            if (task->sink)
                closeLater(std::exchange(task->sink, {}), false);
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
    notify();
}

void DownloadManager::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(m_settingsConnection);
    if (m_ticker) {
        m_ticker->stop();
        delete m_ticker;
        m_ticker = nullptr;
    }
    for (const TaskPtr& task : std::as_const(m_tasks)) {
        interrupt(*task);
        // The partial file stays for the next start.
        if (task->sink)
            closeLater(std::exchange(task->sink, {}), false);
    }
    m_tasks.clear();
    for (DownloadItem* item : std::exchange(m_items, {})) {
        item->dispose();
        item->deleteLater();
    }
    delete m_client;
    m_client = nullptr;
    disconnect(this, &DownloadManager::changed, nullptr, nullptr);
    disconnect(this, &DownloadManager::itemChanged, nullptr, nullptr);
}

// --- Runs -------------------------------------------------------------------------------------

bool DownloadManager::isStale(const QPointer<DownloadManager>& self, const TaskPtr& task,
                              quint64 runId) {
    return !self || self->m_disposed || runId != task->runId || !self->m_items.contains(task->item);
}

void DownloadManager::interrupt(Task& task) {
    ++task.runId;
    if (task.throttleTimer) {
        task.throttleTimer->stop();
        task.throttleTimer->deleteLater();
        task.throttleTimer = nullptr;
    }
    const std::shared_ptr<Completion> done = std::exchange(task.doneSignal, {});
    cancelReading(task);
    if (done && !done->isDone())
        done->complete();
}

void DownloadManager::cancelReading(Task& task) {
    task.readingPaused = false;
    if (QNetworkReply* reply = std::exchange(task.reply, {}).data()) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

std::shared_ptr<Completion> DownloadManager::closeLater(std::shared_ptr<DownloadSink> sink,
                                                        bool abort) {
    auto done = std::make_shared<Completion>();
    finishSink(std::move(sink), abort, done);
    return done;
}

std::shared_ptr<Completion> DownloadManager::deleteAsPending(const QString& path) {
    auto done = std::make_shared<Completion>();
    [](auto deleteFn, QString path, std::shared_ptr<Completion> done) -> QCoro::Task<> {
        co_await deleteFn(path);
        done->complete();
    }(m_options.storage.deleteFile, path, done);
    return done;
}

void DownloadManager::deleteFile(const std::optional<QString>& path) {
    if (path && !path->isEmpty())
        m_options.storage.deleteFile(*path);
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
    QPointer<DownloadManager> self(this);
    DownloadItem* item = task->item;

    // Never reopen a file while the previous run's close or deletion is under way.
    if (std::shared_ptr<Completion> pending = task->pendingClose) {
        co_await *pending;
        if (task->pendingClose == pending)
            task->pendingClose.reset();
    }
    if (isStale(self, task, runId))
        co_return;

    // Resume from the partial file's actual size.
    if (item->partialPath()) {
        const QString partialPath = *item->partialPath();
        const qint64 size = co_await m_options.storage.fileSize(partialPath);
        if (isStale(self, task, runId))
            co_return;
        if (size > 0) {
            item->setReceivedBytes(size);
        } else {
            item->setPartialPath(std::nullopt);
            item->setReceivedBytes(0);
        }
    }

    item->setError(std::nullopt);
    item->setStatus(Status::Downloading);
    item->markRunStarted();
    ensureTicker();
    notifyItem(item);

    const std::optional<QString> failure = co_await transfer(task, runId);
    if (!failure)
        co_return; // completed, or ended by an interruption

    // The interruption has already set the record.
    if (isStale(self, task, runId))
        co_return;
    task->doneSignal.reset();
    cancelReading(*task);
    if (std::shared_ptr<DownloadSink> sink = std::exchange(task->sink, {}))
        co_await sink->close(); // the partial file stays for a later resume
    if (!self || m_disposed || !contains(item))
        co_return;
    item->setError(describeError(*failure));
    item->setStatus(Status::Failed);
    item->markRunStopped();
    item->speedMonitor()->reset();
    persist();
    notifyItem(item);
}

QCoro::Task<std::optional<QString>> DownloadManager::transfer(TaskPtr task, quint64 runId) {
    QPointer<DownloadManager> self(this);
    DownloadItem* item = task->item;
    const QString link = item->url();

    const QUrl url(link, QUrl::StrictMode);
    if (link.isEmpty())
        co_return QStringLiteral("Invalid link: the link is empty");
    if (!url.isValid() || url.host().isEmpty())
        co_return QStringLiteral("Invalid link: %1").arg(link);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        co_return QStringLiteral(
            "Unsupported link: only http and https links can be downloaded (%1)")
            .arg(link);

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "*/*");
    // Ask for the bytes as stored: a compressed transfer would break byte counts,
    // progress and ranges.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("User-Agent", "KVT/1.0");
    if (item->receivedBytes() > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(item->receivedBytes()) + "-");
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setTransferTimeout(transferTimeoutMs);

    QNetworkReply* reply = m_client->get(request);
    reply->setReadBufferSize(m_options.readBufferSize);
    task->reply = reply;

    // Wait for the head of the final response (redirects are followed meanwhile).
    int status = 0;
    for (;;) {
        auto head = std::make_shared<Completion>();
        task->doneSignal = head;
        const auto wake = [head] { head->complete(); };
        const auto c1 = connect(reply, &QNetworkReply::metaDataChanged, this, wake);
        const auto c2 = connect(reply, &QNetworkReply::readyRead, this, wake);
        const auto c3 = connect(reply, &QNetworkReply::finished, this, wake);
        if (!reply->isFinished())
            co_await *head;
        if (isStale(self, task, runId))
            co_return std::nullopt;
        disconnect(c1);
        disconnect(c2);
        disconnect(c3);
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->isFinished() || (status != 0 && !isRedirect(status)))
            break;
    }
    task->doneSignal.reset();

    // No final response: the connection failed, or the redirects ran in a circle.
    if (status == 0 || (isRedirect(status) && reply->error() != QNetworkReply::NoError))
        co_return reply->errorString();
    if (status != 200 && status != 206)
        co_return QStringLiteral("Server returned HTTP %1, uri=%2").arg(status).arg(link);

    if (status == 206 && item->receivedBytes() > 0) {
        // Appending any other range would corrupt the file.
        const qint64 start = contentRangeStart(reply->rawHeader("Content-Range"));
        if (start != item->receivedBytes())
            co_return QStringLiteral(
                "Server sent a range that does not continue the partial file, uri=%1")
                .arg(link);
    }

    if (item->receivedBytes() > 0 && status == 200) {
        // The server ignored the range and sends the whole file: start it over.
        if (std::shared_ptr<DownloadSink> sink = std::exchange(task->sink, {})) {
            co_await sink->abort();
            if (isStale(self, task, runId))
                co_return std::nullopt;
        }
        item->setReceivedBytes(0);
        item->speedMonitor()->reset();
    }

    if (!task->sink) {
        const auto header = [reply](const char* name) -> std::optional<QString> {
            if (!reply->hasRawHeader(name))
                return std::nullopt;
            return QString::fromUtf8(reply->rawHeader(name));
        };
        const QString name =
            resolveDownloadFileName(header("Content-Disposition"), header("Content-Type"),
                                    item->customName(), item->fileName(), link);
        if (name != item->fileName()) {
            item->setFileName(name);
            notifyItem(item);
        }
    }

    bool hasLength = false;
    const qint64 length =
        reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&hasLength);
    hasLength = hasLength && length > 0;
    if (hasLength)
        item->setTotalBytes(status == 206 ? length + item->receivedBytes() : length);

    if (!task->sink) {
        // Arguments are named locals: g++ 12 destroys a conditional's temporary inside a
        // co_await expression twice.
        QString name = item->fileName();
        std::optional<QString> directory;
        if (m_settings)
            directory = m_settings->downloadDirectory();
        std::optional<QString> partialPath = item->partialPath();
        const bool append = item->receivedBytes() > 0;
        std::shared_ptr<DownloadSink> sink =
            co_await m_options.storage.openSink(name, directory, partialPath, append);
        if (isStale(self, task, runId)) {
            if (sink)
                task->pendingClose = closeLater(std::move(sink), false);
            co_return std::nullopt;
        }
        task->sink = sink;
        if (sink) {
            item->setPartialPath(sink->path());
            persist();
            notifyItem(item);
            if (sink->error())
                co_return *sink->error();
        }
    }

    // Read the body; each chunk is counted, written and throttled as it arrives.
    const qint64 expectedEnd = item->receivedBytes() + (hasLength ? length : 0);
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
    if (isStale(self, task, runId))
        co_return std::nullopt;
    if (done->error())
        co_return done->error();
    cancelReading(*task);
    if (hasLength && item->receivedBytes() < expectedEnd)
        co_return QStringLiteral("The connection closed after %1 of %2 bytes, uri=%3")
            .arg(item->receivedBytes())
            .arg(item->totalBytes())
            .arg(link);

    std::optional<QString> savedPath;
    std::optional<QString> writeError;
    if (std::shared_ptr<DownloadSink> sink = std::exchange(task->sink, {})) {
        savedPath = co_await sink->close();
        writeError = sink->error();
    }
    if (!self || m_disposed || !contains(item))
        co_return std::nullopt;
    if (writeError)
        co_return writeError;
    if (!savedPath)
        savedPath = item->partialPath();
    if (savedPath)
        item->setSavedPath(savedPath);
    item->setPartialPath(std::nullopt);
    item->setStatus(Status::Completed);
    item->markRunStopped();
    item->speedMonitor()->reset();
    persist();
    notifyItem(item);
    if (m_onCompleted)
        m_onCompleted(item);
    co_return std::nullopt;
}

void DownloadManager::readBody(const TaskPtr& task) {
    QNetworkReply* reply = task->reply;
    if (!reply)
        return;
    const qint64 limit = downloadLimitBytesPerSecond();
    // Under a cap, smaller chunks keep each pause short and the rate even.
    const qint64 chunkSize =
        limit > 0 ? std::clamp<qint64>(limit / 8, 4096, largestChunk) : largestChunk;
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
            done->complete(reply->errorString());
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

} // namespace kvt
