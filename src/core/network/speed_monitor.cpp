#include "core/network/speed_monitor.h"

namespace kvt {

namespace {
constexpr double bytesPerMB = 1048576.0;
}

SpeedMonitor::SpeedMonitor(Clock clock, QObject* parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : Clock(systemNow)) {}

void SpeedMonitor::recordDownload(qint64 bytes) {
    record(m_downloadSamples, bytes);
}

void SpeedMonitor::record(SampleList& list, qint64 bytes) {
    if (bytes <= 0)
        return;
    list.samples.push_back({m_clock(), bytes});
    list.total += bytes;
    recompute();
}

void SpeedMonitor::recompute() {
    const TimePoint cutoff = m_clock() - m_window;
    // Samples arrive in time order, so the old ones are all at the front.
    // A sample exactly one window old has left the window.
    for (SampleList* list : {&m_downloadSamples, &m_uploadSamples}) {
        while (list->first < list->samples.size() && list->samples[list->first].time <= cutoff) {
            list->total -= list->samples[list->first].bytes;
            ++list->first;
        }
        if (list->first == list->samples.size()) {
            list->samples.clear();
            list->first = 0;
        } else if (list->first >= 64 && list->first * 2 >= list->samples.size()) {
            // Drop the spent front once it is at least half of the vector.
            list->samples.erase(list->samples.begin(),
                                list->samples.begin() + std::ptrdiff_t(list->first));
            list->first = 0;
        }
    }
    update(rate(m_downloadSamples), rate(m_uploadSamples));
}

double SpeedMonitor::rate(const SampleList& list) const {
    // The divisor is always the whole window, also while the samples cover less of it.
    const double seconds = std::chrono::duration<double>(m_window).count();
    if (seconds <= 0)
        return 0;
    return static_cast<double>(list.total) / seconds;
}

void SpeedMonitor::update(double down, double up) {
    const double downMBps = down / bytesPerMB;
    const double upMBps = up / bytesPerMB;
    if (downMBps == m_downloadMBps && upMBps == m_uploadMBps)
        return;
    m_downloadMBps = downMBps;
    m_uploadMBps = upMBps;
    emit changed();
}

void SpeedMonitor::reset() {
    m_downloadSamples = {};
    m_uploadSamples = {};
    update(0, 0);
}

void SpeedMonitor::dispose() {
    disconnect(this, &SpeedMonitor::changed, nullptr, nullptr);
}

} // namespace kvt
