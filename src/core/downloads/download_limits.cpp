// Speed, the bandwidth cap and the usage limit, and the ticker that refreshes them.
#include "core/downloads/download_manager.h"

#include "core/downloads/download_task.h"

#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kvt {

namespace {

constexpr qint64 usageSaveThreshold = 1048576; // write the usage record once per MiB
// Unforced, the usage record is written at most this often: each write rewrites the preference
// file (with the whole saved list) and waits for the disk, while a MiB may pass every ms.
constexpr auto usageSaveInterval = std::chrono::seconds(1);

} // namespace

double DownloadManager::downloadMBps() const {
    double total = 0;
    for (const DownloadItem* item : m_items) {
        if (item->status() == Status::Downloading)
            total += item->speedMonitor()->downloadMBps();
    }
    return total;
}

qint64 DownloadManager::downloadLimitBytesPerSecond() const {
    const qint64 chosen = m_settings ? m_settings->downloadLimitBytesPerSecond() : 0;
    if (m_scheduledLimit <= 0)
        return chosen;
    return chosen > 0 ? std::min(chosen, m_scheduledLimit) : m_scheduledLimit;
}

void DownloadManager::setScheduledLimit(qint64 bytesPerSecond) {
    const qint64 limit = std::max<qint64>(bytesPerSecond, 0);
    if (limit == m_scheduledLimit || m_disposed)
        return;
    m_scheduledLimit = limit;
    notify();
}

void DownloadManager::setSpeedLimit(DownloadItem* item, qint64 bytesPerSecond) {
    const qint64 limit = std::max<qint64>(bytesPerSecond, 0);
    if (m_disposed || !contains(item) || item->speedLimit() == limit)
        return;
    item->setSpeedLimit(limit);
    persist();
    notifyItem(item);
}

qint64 DownloadManager::effectiveLimit(const DownloadItem& item) const {
    const qint64 global = downloadLimitBytesPerSecond();
    const qint64 own = item.speedLimit();
    if (own <= 0)
        return global;
    return global > 0 ? std::min(global, own) : own;
}

std::chrono::microseconds DownloadManager::holdFor(Task& task, qint64 bytes) {
    return chainedHold(m_rateLimiter, downloadLimitBytesPerSecond(), task.ownLimiter,
                       task.item->speedLimit(), bytes, m_options.clock());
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
    if (task->throttleTimer || effectiveLimit(*task->item) <= 0)
        return;
    const auto delay = holdFor(*task, bytes);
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

} // namespace kvt
