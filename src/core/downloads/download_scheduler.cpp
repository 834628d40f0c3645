// The places for downloads at once and the queue for a free one, and the next attempt of a
// download whose run failed for a passing reason.
#include "core/downloads/download_manager.h"

#include "core/downloads/download_task.h"

#include <QTimer>

namespace kvt {

bool DownloadManager::isAllowed(Phase from, Phase to) {
    switch (from) {
    case Phase::Idle:
        return to != Phase::Idle;
    case Phase::WaitingForSlot:
        return to == Phase::Idle || to == Phase::Running;
    case Phase::Running:
    case Phase::WaitingToRetry:
        return to == Phase::Idle;
    }
    return false;
}

void DownloadManager::transition(Task& task, Phase to) {
    Q_ASSERT(isAllowed(task.phase, to));
    // What the old phase held goes with it.
    switch (task.phase) {
    case Phase::Idle:
        break;
    case Phase::WaitingForSlot:
        --m_waitingCount;
        Q_ASSERT(m_waitingCount >= 0);
        task.item->setWaitingForSlot(false);
        break;
    case Phase::Running:
        --m_runningCount;
        Q_ASSERT(m_runningCount >= 0);
        scheduleFill();
        break;
    case Phase::WaitingToRetry:
        if (QTimer* timer = std::exchange(task.retryTimer, nullptr)) {
            timer->stop();
            timer->deleteLater();
        }
        task.item->setRetryWait(0, 0, std::nullopt);
        break;
    }
    task.phase = to;
    if (to == Phase::Running)
        ++m_runningCount;
    else if (to == Phase::WaitingForSlot)
        ++m_waitingCount;
}

void DownloadManager::requestRun(const TaskPtr& task) {
    DownloadItem* item = task->item;
    if (task->phase == Phase::Running) {
        // A run still under way for this download hands its place to the new one.
        launch(task);
        return;
    }
    if (m_runningCount < slotLimit()) {
        transition(*task, Phase::Running);
        launch(task);
        return;
    }
    if (task->phase == Phase::WaitingForSlot)
        return; // one already in the queue keeps its place
    // Every place is taken: queued until one frees, in the queue's order (the list's).
    transition(*task, Phase::WaitingForSlot);
    item->setWaitingForSlot(true);
    item->setStatus(Status::Queued);
    item->setError(std::nullopt);
    persist();
    notifyItem(item);
}

void DownloadManager::launch(const TaskPtr& task) {
    Q_ASSERT(task->phase == Phase::Running);
    const quint64 runId = ++task->runId;
    persist();
    download(task, runId); // runs on its own; never waited for
}

void DownloadManager::releaseSlot(Task& task) {
    if (task.phase == Phase::Running)
        transition(task, Phase::Idle);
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
    if (m_waitingCount == 0 || m_runningCount >= slotLimit() || isUsageLimitReached())
        return;
    // The waiting downloads go in the list's order, which the user may have changed; one pass
    // over a copy, as a launch may change the list.
    for (DownloadItem* item : items()) {
        if (m_runningCount >= slotLimit() || m_waitingCount == 0 || isUsageLimitReached())
            break;
        const TaskPtr task = m_tasks.value(item->id());
        if (!task || task->phase != Phase::WaitingForSlot || !contains(item))
            continue;
        transition(*task, Phase::Running);
        launch(task);
        notifyItem(item);
    }
}

int DownloadManager::slotLimit() const {
    return m_settings ? m_settings->maxActiveDownloads() : SettingsStore::defaultMaxActiveDownloads;
}

bool DownloadManager::cancelWait(Task& task) {
    if (task.phase != Phase::WaitingForSlot && task.phase != Phase::WaitingToRetry)
        return false;
    transition(task, Phase::Idle);
    return true;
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
    // A server that named the time to come back is not asked again before it.
    task->retryAsked = run.failure->retryAfter.has_value();
    item->setError(message);
    item->setStatus(Status::Queued);
    m_networkWatch->watch(); // the network coming back ends the wait early
    transition(*task, Phase::WaitingToRetry);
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
    if (task->phase != Phase::WaitingToRetry)
        return;
    transition(*task, Phase::Idle);
    DownloadItem* item = task->item;
    if (m_disposed || !contains(item))
        return;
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
        // The network coming back changes nothing for a server that asked for a later time.
        if (task->phase == Phase::WaitingToRetry && !task->retryAsked)
            retryDue(task);
    }
}

} // namespace kvt
