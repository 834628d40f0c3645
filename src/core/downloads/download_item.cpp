/*
 * Computes the download item's derived values and times its runs against the clock it was given.
 * Elapsed time is the total kept from stopped runs plus the open run, so markRunStarted and
 * markRunStopped must come in pairs for each run to be added exactly once. Every change made here
 * moves m_revision on, and the manager compares that number with the saved revision. Speed and
 * time left come from the speed monitor, which is made only when first asked for; retry texts come
 * from the retry deadline, read on the same clock.
 */
#include "core/downloads/download_item.h"

#include "core/downloads/retry_policy.h"
#include "core/util/links.h"

#include <algorithm>
#include <cmath>

namespace kvt {

QString DownloadStatus::text(Value status) {
    switch (status) {
    case Queued:
        return QStringLiteral("queued");
    case Downloading:
        return QStringLiteral("downloading");
    case Paused:
        return QStringLiteral("paused");
    case Completed:
        return QStringLiteral("completed");
    case Failed:
        return QStringLiteral("failed");
    }
    // Every enumerator returns above, so this is reached only if the status holds a value outside
    // the enum.
    Q_UNREACHABLE();
}

DownloadItem::DownloadItem(Fields fields, Clock clock, QObject* parent)
    : QObject(parent), m_f(std::move(fields)),
      m_clock(clock ? std::move(clock) : Clock(systemNow)) {}

SpeedMonitor* DownloadItem::speedMonitor() const {
    // The monitor is parented to the item, so Qt deletes it with the item; the const_cast is
    // needed because this getter is const.
    if (!m_speedMonitor)
        m_speedMonitor = new SpeedMonitor(m_clock, const_cast<DownloadItem*>(this));
    return m_speedMonitor;
}

void DownloadItem::resetSpeed() {
    if (m_speedMonitor)
        m_speedMonitor->reset();
}

std::chrono::microseconds DownloadItem::elapsed() const {
    auto total = m_f.accumulatedElapsed;
    if (m_runStartedAt)
        total += std::chrono::duration_cast<std::chrono::microseconds>(m_clock() - *m_runStartedAt);
    return total;
}

qint64 DownloadItem::elapsedMillis() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed()).count();
}

std::optional<double> DownloadItem::progress() const {
    if (m_f.totalBytes <= 0)
        return std::nullopt;
    const double fraction =
        static_cast<double>(m_f.receivedBytes) / static_cast<double>(m_f.totalBytes);
    // The clamp keeps an overshoot at 1.0: 150 bytes received of 100 gives 1.0.
    return std::clamp(fraction, 0.0, 1.0);
}

qint64 DownloadItem::remainingBytes() const {
    if (m_f.totalBytes <= 0)
        return 0;
    // Received bytes past the total count as nothing left: a total of 100 with 130 received gives
    // -30, which is clamped to 0.
    return std::clamp<qint64>(m_f.totalBytes - m_f.receivedBytes, 0, m_f.totalBytes);
}

double DownloadItem::speedBytesPerSecond() const {
    // The monitor reports mebibytes per second; multiplying by 1024 * 1024 gives bytes per second.
    return m_speedMonitor ? m_speedMonitor->downloadMBps() * 1024 * 1024 : 0.0;
}

std::optional<std::chrono::seconds> DownloadItem::timeLeft() const {
    if (m_f.status != Status::Downloading || m_f.totalBytes <= 0)
        return std::nullopt;
    const qint64 remaining = m_f.totalBytes - m_f.receivedBytes;
    if (remaining <= 0)
        return std::chrono::seconds::zero();
    const double speed = speedBytesPerSecond();
    if (speed <= 0)
        return std::nullopt;
    // Rounding up means 1 byte left at 2 B/s shows 1 s, not 0.
    return std::chrono::seconds(
        static_cast<qint64>(std::ceil(static_cast<double>(remaining) / speed)));
}

qint64 DownloadItem::timeLeftSeconds() const {
    const auto left = timeLeft();
    return left ? left->count() : -1;
}

int DownloadItem::activeConnections() const {
    if (m_f.status != Status::Downloading)
        return 0;
    // A download that is not split runs over one connection (or is opening it).
    return m_rangeConnections >= 0 ? m_rangeConnections : 1;
}

QString DownloadItem::displayUrl() const {
    return displayLink(m_f.url);
}

QDateTime DownloadItem::nextAttemptAt() const {
    if (!m_retryDueAt)
        return {};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*m_retryDueAt - m_clock());
    // Turns the time left on the engine's clock into a wall-clock time; a deadline already past
    // gives the current time.
    return QDateTime::currentDateTime().addMSecs(std::max<qint64>(left.count(), 0));
}

QString DownloadItem::retryText() const {
    if (!m_retryDueAt)
        return {};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*m_retryDueAt - m_clock());
    return retryWaitText(left, m_retryAttempt, m_retryAttempts);
}

void DownloadItem::markRunStarted() {
    ++m_revision;
    // Only the first start of a run sets its start time, so a second call without a stop keeps the
    // earlier start.
    if (!m_runStartedAt)
        m_runStartedAt = m_clock();
    // Resetting this makes quietFor count from the start of the run.
    m_lastDataAt = m_clock();
}

void DownloadItem::setStatus(Status status) {
    ++m_revision;
    m_f.status = status;
    // A reconnect lasts through its wait and its run only.
    if (status != Status::Downloading && !(status == Status::Queued && m_retryDueAt))
        m_reconnect.reset();
}

void DownloadItem::addReceivedBytes(qint64 bytes) {
    ++m_revision;
    m_f.receivedBytes += bytes;
    // A call with zero bytes moves the count but neither counts as data nor ends a reconnect.
    if (bytes > 0) {
        m_lastDataAt = m_clock();
        m_reconnect.reset();
    }
}

void DownloadItem::setRetryWait(int attempt, int attempts, std::optional<TimePoint> dueAt) {
    ++m_revision;
    // The attempt is 0 whenever there is no due time, which is what retryAttempt reports while no
    // retry waits.
    m_retryAttempt = dueAt ? attempt : 0;
    m_retryAttempts = attempts;
    m_retryDueAt = dueAt;
    // The wait's end leaves the reconnect standing: the attempt it waited for runs now.
    if (dueAt)
        m_reconnect = Reconnect{attempt, attempts, errorText()};
}

std::optional<std::chrono::milliseconds> DownloadItem::quietFor() const {
    if (m_f.status != Status::Downloading || !m_lastDataAt)
        return std::nullopt;
    // The max keeps a negative difference at zero.
    return std::max(
        std::chrono::milliseconds::zero(),
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock() - *m_lastDataAt));
}

void DownloadItem::markRunStopped() {
    ++m_revision;
    // With no open run there is nothing to add, but the revision has still moved on.
    if (!m_runStartedAt)
        return;
    m_f.accumulatedElapsed +=
        std::chrono::duration_cast<std::chrono::microseconds>(m_clock() - *m_runStartedAt);
    m_runStartedAt.reset();
}

void DownloadItem::resetElapsed() {
    ++m_revision;
    m_runStartedAt.reset();
    m_f.accumulatedElapsed = std::chrono::microseconds::zero();
}

void DownloadItem::dispose() {
    if (m_speedMonitor)
        m_speedMonitor->dispose();
}

} // namespace kvt
