// Speed sampling, the shared rate limiter and the derived values of a download,
// driven by a fake clock.
#include "core/downloads/download_item.h"
#include "core/network/rate_limiter.h"
#include "core/network/speed_monitor.h"

#include <QSignalSpy>
#include <QTest>

#include <numeric>

using namespace kvt;
using namespace std::chrono_literals;

namespace {

struct FakeClock {
    TimePoint now{std::chrono::hours(1)};
    Clock clock() {
        return [this] { return now; };
    }
};

} // namespace

class TestSpeedAndLimits : public QObject {
    Q_OBJECT

private slots:
    void oneMebibyteChunkReadsHalfAMegabytePerSecond() {
        FakeClock time;
        SpeedMonitor monitor(time.clock());
        QSignalSpy changed(&monitor, &SpeedMonitor::changed);
        monitor.recordDownload(1048576);
        QCOMPARE(monitor.downloadMBps(), 0.5); // the whole two-second window is the divisor
        QCOMPARE(changed.count(), 1);

        time.now += 1999ms;
        monitor.recompute();
        QCOMPARE(monitor.downloadMBps(), 0.5);
        QCOMPARE(changed.count(), 1); // unchanged rate: no announcement

        time.now += 1ms; // exactly two seconds old: out of the window
        monitor.recompute();
        QCOMPARE(monitor.downloadMBps(), 0.0);
        QCOMPARE(monitor.uploadMBps(), 0.0);
        QCOMPARE(changed.count(), 2);
    }

    void samplesLeaveTheWindowOneByOne() {
        FakeClock time;
        SpeedMonitor monitor(time.clock());
        monitor.recordDownload(1048576);
        time.now += 1s;
        monitor.recordDownload(3 * 1048576);
        QCOMPARE(monitor.downloadMBps(), 2.0);
        time.now += 1s;
        monitor.recompute();
        QCOMPARE(monitor.downloadMBps(), 1.5);
        monitor.recordDownload(0); // nothing received is no sample
        monitor.recordDownload(-4);
        QCOMPARE(monitor.downloadMBps(), 1.5);
        monitor.reset();
        QCOMPARE(monitor.downloadMBps(), 0.0);
        time.now += 10ms;
        monitor.recompute();
        QCOMPARE(monitor.downloadMBps(), 0.0); // reset dropped the samples too
    }

    void limiterPassesOneSecondThenPausesPerChunk() {
        RateLimiter limiter;
        const TimePoint t0{std::chrono::hours(1)};
        for (int i = 0; i < 16; ++i)
            QCOMPARE(limiter.consume(65536, 1048576, t0), 0us);
        QCOMPARE(limiter.allowance(), 0.0);
        QCOMPARE(limiter.consume(65536, 1048576, t0), 62500us);
        // The pause has passed: the next chunk again waits only for itself.
        QCOMPARE(limiter.consume(65536, 1048576, t0 + 62500us), 62500us);
        // A chunk drawn before the debt is paid waits for that debt as well.
        QCOMPARE(limiter.consume(65536, 1048576, t0 + 62500us), 125000us);
        QCOMPARE(limiter.consume(1, 3, t0), 0us);      // a new limit refills the allowance
        QCOMPARE(limiter.consume(3, 3, t0), 333334us); // rounded up to a whole microsecond
        QCOMPARE(limiter.consume(65536, 0, t0), 0us);  // no limit: no pause, state cleared
        QCOMPARE(limiter.currentLimit(), 0);
        QCOMPARE(limiter.allowance(), 0.0);
        QCOMPARE(limiter.consume(65536, 1048576, t0), 0us); // back on: a full second again
        // Time pays off what was overdrawn but saves up only about a millisecond's worth: a
        // transfer that idled gets no burst above the cap.
        QCOMPARE(limiter.consume(1048576 - 65536, 1048576, t0), 0us); // the rest of it
        const TimePoint later = t0 + 10s;
        QCOMPARE(limiter.consume(1024, 1048576, later), 0us);
        QCOMPARE(limiter.consume(65536, 1048576, later), 62500us);
        QCOMPARE(limiter.consume(65536, 1048576, later + 62500us), 62500us);
    }

    // The cap holds for the total: transfers running side by side share it.
    void transfersShareOneCap_data() {
        QTest::addColumn<int>("transfers");
        QTest::newRow("one") << 1;
        QTest::newRow("three") << 3;
        QTest::newRow("ten") << 10;
    }

    void transfersShareOneCap() {
        QFETCH(int, transfers);
        const qint64 limit = 1048576;
        const qint64 chunk = 16384;
        RateLimiter limiter;
        // Each transfer reads a chunk as soon as its pause is over; the server always has data.
        const TimePoint start{std::chrono::hours(1)};
        std::vector<TimePoint> readyAt(static_cast<size_t>(transfers), start);
        std::vector<qint64> bytes(static_cast<size_t>(transfers), 0);
        const TimePoint end = start + 20s;
        qint64 afterFirstSecond = 0;
        for (;;) {
            const auto next = std::min_element(readyAt.begin(), readyAt.end());
            if (*next >= end)
                break;
            const auto i = static_cast<size_t>(next - readyAt.begin());
            const TimePoint now = *next;
            readyAt[i] = now + limiter.consume(chunk, limit, now);
            bytes[i] += chunk;
            if (now >= start + 1s)
                afterFirstSecond += chunk;
        }
        // Past the first second's allowance, the total runs at the limit (within a chunk
        // per transfer), and every transfer gets its share.
        const double rate = static_cast<double>(afterFirstSecond) / 19.0;
        QVERIFY2(rate <= limit * 1.01, qPrintable(QString::number(rate)));
        QVERIFY2(rate >= limit * 0.97, qPrintable(QString::number(rate)));
        const qint64 fair = 20 * limit / transfers;
        for (qint64 b : bytes)
            QVERIFY2(b > fair / 2, qPrintable(QString::number(b)));
    }

    // A download's own cap chained with the global one: each transfer reads its next chunk as
    // soon as its pause is over, on a clock of the test's own. Every byte counts against both
    // budgets, so each transfer keeps to its own cap from the first byte on, the global cap
    // bounds the sum, and a cap that the global one leaves room for is used to the full.
    void ownCapsChainWithTheGlobalCap_data() {
        QTest::addColumn<QList<qint64>>("caps");     // 0: no cap of its own
        QTest::addColumn<qint64>("global");          // 0: none
        QTest::addColumn<QList<qint64>>("expected"); // bytes per second each should get
        const qint64 K = 1024;
        QTest::newRow("own caps only")
            << QList<qint64>{512 * K, 128 * K} << qint64(0) << QList<qint64>{512 * K, 128 * K};
        QTest::newRow("a capped one beside an uncapped one under a global cap")
            << QList<qint64>{256 * K, 0} << 1024 * K << QList<qint64>{256 * K, 768 * K};
        QTest::newRow("the global cap below the sum of the own caps")
            << QList<qint64>{512 * K, 512 * K} << 512 * K << QList<qint64>{256 * K, 256 * K};
    }
    void ownCapsChainWithTheGlobalCap() {
        QFETCH(QList<qint64>, caps);
        QFETCH(qint64, global);
        QFETCH(QList<qint64>, expected);
        const qint64 chunk = 4096;
        RateLimiter shared;
        std::vector<RateLimiter> own(static_cast<size_t>(caps.size()),
                                     RateLimiter(RateLimiter::Start::Reserve));
        const TimePoint start{std::chrono::hours(1)};
        const TimePoint end = start + 20s;
        std::vector<TimePoint> readyAt(own.size(), start);
        std::vector<qint64> bytes(own.size(), 0);
        // Past the global cap's first second's worth, which the uncapped take at once.
        std::vector<qint64> afterFirstSecond(own.size(), 0);
        for (;;) {
            const auto next = std::min_element(readyAt.begin(), readyAt.end());
            if (*next >= end)
                break;
            const auto i = static_cast<size_t>(next - readyAt.begin());
            const TimePoint now = *next;
            // The cap holds for what has arrived so far, on the clock.
            const double elapsed = std::chrono::duration<double>(now - start).count();
            if (caps[qsizetype(i)] > 0)
                QVERIFY2(double(bytes[i]) <= double(caps[qsizetype(i)]) * (elapsed + 0.1) + chunk,
                         qPrintable(QStringLiteral("%1 bytes by %2 s").arg(bytes[i]).arg(elapsed)));
            readyAt[i] = now + chainedHold(shared, global, own[i], caps[qsizetype(i)], chunk, now);
            bytes[i] += chunk;
            if (now >= start + 1s)
                afterFirstSecond[i] += chunk;
        }
        if (global > 0) {
            const qint64 sum =
                std::accumulate(afterFirstSecond.begin(), afterFirstSecond.end(), qint64(0));
            const double rate = double(sum) / 19.0;
            QVERIFY2(rate <= double(global) * 1.01, qPrintable(QString::number(rate)));
        }
        for (size_t i = 0; i < own.size(); ++i) {
            const double rate = double(afterFirstSecond[i]) / 19.0;
            const double want = double(expected[qsizetype(i)]);
            QVERIFY2(
                rate >= want * 0.97 && rate <= want * 1.02,
                qPrintable(
                    QStringLiteral("transfer %1: %2 instead of %3").arg(i).arg(rate).arg(want)));
        }
    }

    void derivedValues_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("bytesInWindow");
        QTest::addColumn<double>("progress");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<qint64>("timeLeft");

        const int downloading = Status::Downloading;
        QTest::newRow("unknown total")
            << downloading << 500LL << 0LL << 2048LL << -1.0 << 0LL << -1LL;
        QTest::newRow("no speed yet")
            << downloading << 0LL << 4096LL << 0LL << 0.0 << 4096LL << -1LL;
        QTest::newRow("everything received")
            << downloading << 4096LL << 4096LL << 0LL << 1.0 << 0LL << 0LL;
        QTest::newRow("rounds time left up")
            << downloading << 1024LL << 4096LL << 2048LL << 0.25 << 3072LL << 3LL;
        QTest::newRow("more than announced is clamped")
            << downloading << 5000LL << 4096LL << 2048LL << 1.0 << 0LL << 0LL;
        QTest::newRow("paused has no time left")
            << int(Status::Paused) << 1024LL << 4096LL << 2048LL << 0.25 << 3072LL << -1LL;
    }

    void derivedValues() {
        QFETCH(int, status);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(qint64, bytesInWindow);
        FakeClock time;
        DownloadItem::Fields fields;
        fields.id = QStringLiteral("dl-0");
        fields.status = static_cast<Status>(status);
        fields.receivedBytes = received;
        fields.totalBytes = total;
        DownloadItem item(fields, time.clock());
        item.speedMonitor()->recordDownload(bytesInWindow); // bytes per 2 s window
        QTEST(item.progressValue(), "progress");
        QTEST(item.remainingBytes(), "remaining");
        QTEST(item.timeLeftSeconds(), "timeLeft");
    }

    void elapsedCountsOnlyTimedRuns() {
        FakeClock time;
        DownloadItem::Fields fields;
        fields.accumulatedElapsed = 1500ms;
        DownloadItem item(fields, time.clock());
        item.markRunStarted();
        time.now += 2s;
        item.markRunStarted(); // a second start does not restart the clock
        time.now += 1s;
        QCOMPARE(item.elapsedMillis(), 4500);
        item.markRunStopped();
        time.now += 10s;
        item.markRunStopped();
        QCOMPARE(item.elapsedMillis(), 4500);
        item.resetElapsed();
        QCOMPARE(item.elapsedMillis(), 0);
        QVERIFY(!item.runStartedAt());
    }
};

QTEST_GUILESS_MAIN(TestSpeedAndLimits)
#include "tst_speed_and_limits.moc"
