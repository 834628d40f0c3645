// The places for downloads at once and the queue for a free one, and the next attempt of a
// download whose run failed for a passing reason.
#include "core/downloads/download_manager.h"

#include "core/downloads/download_task.h"

#include <QTimer>

namespace kvt {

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

} // namespace kvt
