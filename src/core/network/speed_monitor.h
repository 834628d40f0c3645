#pragma once

#include "core/util/clock.h"

#include <QObject>

#include <chrono>
#include <vector>

namespace kvt {

// Download rate over a sliding two-second window.
class SpeedMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(double downloadMBps READ downloadMBps NOTIFY changed)
    Q_PROPERTY(double uploadMBps READ uploadMBps NOTIFY changed)

public:
    static constexpr std::chrono::seconds defaultWindow{2};

    explicit SpeedMonitor(Clock clock = systemNow, QObject* parent = nullptr);

    void recordDownload(qint64 bytes);
    // Drops samples that left the window and updates the rates.
    void recompute();
    void reset();
    void dispose();

    double downloadMBps() const { return m_downloadMBps; }
    double uploadMBps() const { return m_uploadMBps; }
    std::chrono::microseconds window() const { return m_window; }

signals:
    void changed();

private:
    struct Sample {
        TimePoint time;
        qint64 bytes;
    };
    // The samples in the window are those from `first` on. A plain vector: an idle download
    // (most of a long list) holds no allocation at all, where a deque always holds one.
    struct SampleList {
        std::vector<Sample> samples;
        std::size_t first = 0;
        qint64 total = 0;
    };

    void record(SampleList& list, qint64 bytes);
    double rate(const SampleList& list) const;
    void update(double down, double up);

    std::chrono::microseconds m_window = defaultWindow;
    Clock m_clock;
    SampleList m_downloadSamples;
    SampleList m_uploadSamples;
    double m_downloadMBps = 0;
    double m_uploadMBps = 0;
};

} // namespace kvt
