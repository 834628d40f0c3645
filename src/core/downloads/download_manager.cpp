// The manager's lifetime and the controls on its downloads (add, start, pause, stop, remove).
// The rest of DownloadManager lives in units named for what they do: download_run.cpp (a
// run and its steps), download_connection.cpp (a request and the reading of its body),
// download_ranges.cpp (several connections), download_scheduler.cpp (places and retries),
// download_files.cpp (closing and deleting files after a run), download_link_checks.cpp
// (where links and redirects may lead), download_link_change.cpp (Change link),
// download_limits.cpp (speed, cap and usage) and download_saving.cpp (the saved list).
#include "core/downloads/download_manager.h"

#include "core/downloads/download_task.h"
#include "core/downloads/http_client_pool.h"
#include "core/network/referrer_policy.h"
#include "core/util/format.h"
#include "core/util/links.h"

#include <QSet>

#include <utility>

namespace kvt {

namespace {

// No file system takes a longer file name.
constexpr qsizetype maxNameLength = 255;

} // namespace

DownloadManager::DownloadManager(DownloadHistoryStore* history, CompletedCallback onCompleted,
                                 SettingsStore* settings, Options options, QObject* parent)
    : QObject(parent), m_history(history), m_onCompleted(std::move(onCompleted)),
      m_settings(settings), m_options(std::move(options)),
      m_clients(
          std::make_unique<HttpClientPool>(this, m_options.transfersPerClient, m_options.proxy)),
      m_networkWatch(m_options.networkWatch ? m_options.networkWatch : NetworkWatch::system()),
      m_existingFiles(new ExistingFileQuestions(this)) {
    Q_ASSERT(history && settings);
    m_settingsConnection =
        connect(settings, &SettingsStore::changed, this, &DownloadManager::handleSettingsChanged);
    // A save held back (see persist) is part of what a flush writes.
    connect(history, &DownloadHistoryStore::flushing, this, &DownloadManager::saveNow,
            Qt::DirectConnection);
    connect(history, &DownloadHistoryStore::fullListWanted, this, &DownloadManager::saveAll);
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

void DownloadManager::setProxy(std::optional<QNetworkProxy> proxy) {
    if (proxy == m_options.proxy)
        return;
    m_options.proxy = proxy;
    if (m_clients)
        m_clients->setProxy(std::move(proxy));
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
    // The name shown is the one the file will have: what reads as "invoice.pdf" on a card must
    // not be saved as "invoice\u202Efdp.exe". (No file system takes a longer name either; the
    // end, with the extension, is the part to keep.)
    fields.fileName = sanitize((customName ? name : fileNameFromUrl(link)).right(maxNameLength));
    fields.customName = customName;
    // Only what will be sent to the link is kept: the page's whole address for a link of the
    // page's own site, its origin for another, nothing from https to http.
    if (const std::optional<QString> page = given(request.referer))
        fields.referer = refererFor(*page, checkLink(link).url);
    fields.userAgent = given(request.userAgent);
    fields.cookies = given(request.cookies);
    fields.hadCookies = fields.cookies.has_value();
    fields.askedBy = given(request.askedBy);
    fields.linkedFrom = request.linkedFrom ? request.linkedFrom : fields.askedBy;
    fields.addedAt = QDateTime::currentDateTimeUtc();
    fields.expectedChecksum = request.checksum;
    // A web page's request waits for the user's answer instead of starting.
    if (fields.askedBy)
        fields.status = Status::Paused;
    auto* item = new DownloadItem(std::move(fields), m_options.clock, this);
    m_items.append(item);
    // The save is queued before the list's views hear of the new row: their first reaction to
    // it (delegates, layout) runs in the same turn of the event loop and would otherwise hold
    // the new link back from the disk.
    persist();
    emit itemInserted(static_cast<int>(m_items.size()) - 1);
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
    const bool wasWaitingForSlot = task->phase == Phase::WaitingForSlot;
    if (task->phase == Phase::WaitingToRetry)
        cancelWait(*task);
    task->attempt = 0;
    item->clearReconnect();
    if (item->status() == Status::Failed) {
        // The row shows the new attempt at once instead of its old failure.
        item->setStatus(Status::Queued);
        item->setError(std::nullopt);
        notifyItem(item);
    }
    if (!wasWaitingForSlot) // one already in the queue keeps its place
        requestRun(task);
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
    item->resetSpeed();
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
    item->setReplaces(std::nullopt);
    item->setNameOutcome(DownloadItem::NoOutcome);
    item->setComputedChecksum(std::nullopt);
    item->resetSpeed();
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
        const bool toTrash = m_settings && m_settings->deleteToTrash();
        // After the task's own close, and only while the file is still the download's.
        const auto removeFile = [&](const std::optional<QString>& path) {
            if (!path || path->isEmpty())
                return;
            if (task)
                deleteFileLater(*task, *path, identity, toTrash);
            else
                deleteFile(path, identity, toTrash);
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

bool DownloadManager::move(const QList<DownloadItem*>& items, QueueMove how,
                           const QList<DownloadItem*>& among) {
    if (m_disposed)
        return false;
    const QSet<const DownloadItem*> moving(items.cbegin(), items.cend());
    // The downloads the move is counted among, in the queue's order, and the places they hold.
    const QSet<const DownloadItem*> counted(among.cbegin(), among.cend());
    QList<qsizetype> places;
    QList<DownloadItem*> order;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        DownloadItem* item = m_items[i];
        if (among.isEmpty() || counted.contains(item) || moving.contains(item)) {
            places.append(i);
            order.append(item);
        }
    }
    QList<DownloadItem*> moved;
    switch (how) {
    case MoveToTop:
    case MoveToBottom: {
        QList<DownloadItem*> chosen, others;
        for (DownloadItem* item : std::as_const(order))
            (moving.contains(item) ? chosen : others).append(item);
        moved = how == MoveToTop ? chosen + others : others + chosen;
        break;
    }
    case MoveUp:
        // Each passes the one before it unless that one moves too and is stuck at the top.
        moved = order;
        for (qsizetype i = 1; i < moved.size(); ++i) {
            if (moving.contains(moved[i]) && !moving.contains(moved[i - 1]))
                std::swap(moved[i], moved[i - 1]);
        }
        break;
    case MoveDown:
        moved = order;
        for (qsizetype i = moved.size() - 2; i >= 0; --i) {
            if (moving.contains(moved[i]) && !moving.contains(moved[i + 1]))
                std::swap(moved[i], moved[i + 1]);
        }
        break;
    }
    if (moved == order)
        return false;
    // Into the places the counted downloads held: each place in turn gets its download by a
    // swap with the place that download stands at, so the downloads between keep theirs. A
    // swap is two moves, each announced as it is made, for the views that mirror the list.
    const auto moveOne = [this](qsizetype from, qsizetype to) {
        m_items.move(from, to);
        emit itemMoved(static_cast<int>(from), static_cast<int>(to));
    };
    for (qsizetype k = 0; k < places.size(); ++k) {
        const qsizetype to = places[k];
        if (m_items[to] == moved[k])
            continue;
        const qsizetype from = m_items.indexOf(moved[k], to + 1);
        Q_ASSERT(from > to);
        moveOne(from, to);
        if (from > to + 1)
            moveOne(to + 1, from);
    }
    persist();
    notify();
    return true;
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
    m_waitingCount = 0;
    m_runningCount = 0;
    // The screens may still hold the downloads until the end of this turn of the event loop.
    // One deferred deletion for all: one each would make the manager's own end, when it comes
    // first (as the application ends), look each one up among all the posted events. Taken from
    // the back, each leaves the end of the manager's children and moves none of the others.
    auto* disposed = new QObject(this);
    const QList<DownloadItem*> items = std::exchange(m_items, {});
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        (*it)->dispose();
        (*it)->setParent(disposed);
    }
    disposed->deleteLater();
    emit listReset();
    m_clients.reset();
    disconnect(m_networkWatch.get(), nullptr, this, nullptr);
    disconnect(this, &DownloadManager::changed, nullptr, nullptr);
    disconnect(this, &DownloadManager::itemChanged, nullptr, nullptr);
    disconnect(this, &DownloadManager::itemInserted, nullptr, nullptr);
    disconnect(this, &DownloadManager::itemsRemoved, nullptr, nullptr);
    disconnect(this, &DownloadManager::listReset, nullptr, nullptr);
}

void DownloadManager::notifyItem(DownloadItem* item) {
    item->notifyChanged();
    emit itemChanged(item);
    emit changed();
}

void DownloadManager::notify() {
    emit changed();
}

} // namespace kvt
