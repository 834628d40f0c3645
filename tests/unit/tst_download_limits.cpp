// The ticker, the bandwidth cap and the usage limit of the download manager, against a real
// loopback server and a real preference file.
#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/downloads/download_task.h"
#include "core/settings/settings_store.h"
#include "support/test_http_server.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kvt;
using kvt::test::TestHttpServer;
using namespace std::chrono_literals;

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1048576;

QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 fileSize(const QString& path) {
    return QFileInfo(path).size();
}

struct Env {
    QTemporaryDir dir;
    QString ini = dir.filePath(QStringLiteral("prefs.ini"));
    SettingsStore settings{PreferenceLocation(ini)};
    DownloadHistoryStore history{PreferenceLocation(ini)};
    std::unique_ptr<DownloadManager> manager;

    explicit Env(DownloadManagerOptions options = {}, std::optional<qint64> storedUsage = {}) {
        if (storedUsage) {
            QSettings prefs(ini, QSettings::IniFormat);
            prefs.setValue(QStringLiteral("download_usage_v1"), *storedUsage);
        }
        QCoro::waitFor(settings.load());
        QCoro::waitFor(settings.setDownloadDirectory(dir.filePath(QStringLiteral("Downloads"))));
        manager =
            std::make_unique<DownloadManager>(&history, nullptr, &settings, std::move(options));
        QCoro::waitFor(manager->restore());
    }

    std::optional<qint64> savedUsage() {
        history.flush();
        QSettings prefs(ini, QSettings::IniFormat);
        const QVariant value = prefs.value(QStringLiteral("download_usage_v1"));
        return value.isValid() ? std::optional(value.toLongLong()) : std::nullopt;
    }
};

TestHttpServer::Route route(qint64 size, qint64 stallAfter = -1) {
    TestHttpServer::Route r;
    r.body = TestHttpServer::makeBody(size);
    r.stallAfterBytes = stallAfter;
    return r;
}

} // namespace

class TestDownloadLimits : public QObject {
    Q_OBJECT

    TestHttpServer server;

private slots:
    void initTestCase() { QVERIFY(server.listen()); }
    void cleanup() { server.releaseStalled(); }

    void usageIsWrittenOncePerMebibyte() {
        TestHttpServer::Route r = route(3 * MiB, MiB - 1);
        r.chunkDelayMs = 30;
        server.setRoute(QStringLiteral("/usage.bin"), r);
        Env env;
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/usage.bin")).toString());
        QTRY_COMPARE(item->receivedBytes(), MiB - 1);
        QCOMPARE(env.manager->usedBytes(), MiB - 1);
        QCOMPARE(env.savedUsage().value_or(0), 0); // 1048575 bytes write nothing

        server.releaseStalled(); // the next byte does
        QTRY_VERIFY(item->receivedBytes() >= MiB);
        QCOMPARE(item->status(), Status::Downloading);
        QVERIFY(env.savedUsage().value_or(0) >= MiB);
        QVERIFY(env.manager->usedBytes() - *env.savedUsage() < MiB);
        QTRY_COMPARE(item->status(), Status::Completed);
        QCOMPARE(env.savedUsage(), std::optional<qint64>(3 * MiB));
    }

    // Each write of the usage record rewrites the preference file; a fast download writes it
    // once per MiB only while a second has passed since the last such write.
    void usageIsWrittenAtMostOnceASecondWhileRunning() {
        server.setRoute(QStringLiteral("/fast.bin"), route(6 * MiB, 4 * MiB));
        auto now = std::chrono::steady_clock::now();
        DownloadManagerOptions options;
        options.clock = [&now] { return now; };
        Env env(options);
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/fast.bin")).toString());
        QTRY_COMPARE(item->receivedBytes(), 4 * MiB);
        // The first MiB was written; three more passed within the same instant.
        QVERIFY(env.savedUsage().value_or(0) >= MiB);
        QVERIFY(env.savedUsage().value_or(0) < 2 * MiB);

        now += 1s; // a second later, the next chunk writes it again
        server.releaseStalled();
        QTRY_VERIFY(item->status() == Status::Completed || env.savedUsage().value_or(0) >= 4 * MiB);
        QTRY_COMPARE(item->status(), Status::Completed);
        QCOMPARE(env.savedUsage(), std::optional<qint64>(6 * MiB)); // forced at completion
    }

    void crossingTheUsageLimitPausesEverything() {
        const qint64 limit = 100 * MiB;
        server.setRoute(QStringLiteral("/waiting.bin"), route(MiB, 0));
        server.setRoute(QStringLiteral("/crossing.bin"), route(64 * 1024));
        Env env({}, limit - 10486); // 99.99 MiB used in an earlier session
        QCoro::waitFor(env.settings.setMaxUsage(limit));
        QVERIFY(!env.manager->isUsageLimitReached());

        DownloadItem* waiting =
            env.manager->add(server.url(QStringLiteral("/waiting.bin")).toString());
        QTRY_COMPARE(server.stalledCount(), 1);
        DownloadItem* crossing =
            env.manager->add(server.url(QStringLiteral("/crossing.bin")).toString());
        QTRY_COMPARE(crossing->status(), Status::Paused);
        QCOMPARE(waiting->status(), Status::Paused);
        QVERIFY(env.manager->isUsageLimitReached());
        // The chunk that crossed the limit is still counted and written.
        QVERIFY(crossing->receivedBytes() >= 10486);
        QTRY_COMPARE(QFileInfo(crossing->partialPathText()).size(), crossing->receivedBytes());
        QCOMPARE(env.savedUsage(), std::optional<qint64>(env.manager->usedBytes()));

        // While the limit is reached nothing starts.
        env.manager->start(crossing);
        env.manager->startAll();
        DownloadItem* added =
            env.manager->add(server.url(QStringLiteral("/crossing.bin")).toString());
        QCOMPARE(added->status(), Status::Queued);
        QCOMPARE(env.manager->count(), 3);
        QTest::qWait(50);
        QCOMPARE(crossing->status(), Status::Paused);
        QCOMPARE(added->status(), Status::Queued);

        env.manager->resetUsage();
        QCOMPARE(env.manager->usedBytes(), 0);
        QCOMPARE(env.savedUsage(), std::optional<qint64>(0));
        QCOMPARE(crossing->status(), Status::Paused); // not restarted
    }

    void loweringTheLimitPausesAllRaisingItRestartsNone() {
        server.setRoute(QStringLiteral("/a.bin"), route(MiB, 1000));
        server.setRoute(QStringLiteral("/b.bin"), route(MiB, 1000));
        Env env;
        DownloadItem* a = env.manager->add(server.url(QStringLiteral("/a.bin")).toString());
        DownloadItem* b = env.manager->add(server.url(QStringLiteral("/b.bin")).toString());
        QTRY_COMPARE(a->receivedBytes() + b->receivedBytes(), 2000);
        QCoro::waitFor(env.settings.setMaxUsage(1500));
        QCOMPARE(a->status(), Status::Paused);
        QCOMPARE(b->status(), Status::Paused);
        QCoro::waitFor(env.settings.setMaxUsage(0));
        QVERIFY(!env.manager->isUsageLimitReached());
        QCOMPARE(a->status(), Status::Paused);
        QCOMPARE(b->status(), Status::Paused);
    }

    void resetWithNothingUsedNeitherWritesNorNotifies() {
        Env env;
        QSignalSpy changed(env.manager.get(), &DownloadManager::changed);
        env.manager->resetUsage();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(env.savedUsage(), std::nullopt);
    }

    void usageIsNotWrittenBeforeTheStoredRecordIsRead() {
        Env env({}, 5 * MiB);
        QCOMPARE(env.manager->usedBytes(), 5 * MiB);
        DownloadManager early(&env.history, nullptr, &env.settings);
        early.add(QStringLiteral("http://127.0.0.1:1/x")); // saves, but not the usage yet
        QCOMPARE(env.savedUsage(), std::optional<qint64>(5 * MiB));
    }

    void tickerRefreshesSpeedsAndStopsWhenIdle() {
        TimePoint now{std::chrono::hours(1)};
        DownloadManagerOptions options;
        options.clock = [&now] { return now; };
        options.tickInterval = 40ms;
        server.setRoute(QStringLiteral("/tick.bin"), route(MiB, 200000));
        Env env(options);
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/tick.bin")).toString());
        QTRY_COMPARE(item->receivedBytes(), 200000);
        QVERIFY(env.manager->downloadMBps() > 0);
        now += 2s; // the samples leave the window; the next tick shows it
        QTRY_COMPARE(env.manager->downloadMBps(), 0.0);
        QCOMPARE(item->status(), Status::Downloading);

        env.manager->pause(item);
        QSignalSpy changed(env.manager.get(), &DownloadManager::changed);
        QTRY_COMPARE(changed.count(), 1); // the last tick still tells the screens
        QTest::qWait(200);
        QCOMPARE(changed.count(), 1); // and then the ticker is gone

        server.releaseStalled();
        TestHttpServer::Route slow = route(MiB);
        slow.chunkDelayMs = 100;
        slow.chunkSize = 16 * 1024;
        server.setRoute(QStringLiteral("/tick.bin"), slow);
        env.manager->start(item);
        QTRY_VERIFY(changed.count() > 5); // a new run starts a new ticker
    }

    void capHoldsTheReadingBack() {
        // A lower bound only: the cap must keep the transfer from finishing sooner than
        // the limit allows after the first second's worth.
        server.setRoute(QStringLiteral("/capped.bin"), route(MiB));
        Env env;
        QCoro::waitFor(env.settings.setDownloadLimit(512 * 1024));
        QElapsedTimer timer;
        timer.start();
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/capped.bin")).toString());
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 20000);
        QVERIFY2(timer.elapsed() >= 900, qPrintable(QString::number(timer.elapsed())));
    }

    // Each download's own cap, and the global one over their sum. The bytes a download has by a
    // moment of the engine's clock can be no more than its cap allows since it was added: the
    // budget it starts with, the cap times the time passed, and the chunk (one per connection)
    // that overdrew it. A slow machine only makes the figures smaller, so the bound holds
    // however busy the machine is; a cap that did not hold would show at once, as the whole
    // file arrives within the first tick.
    void ownCapsHoldBesideTheGlobalOne_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<qint64>>("caps");
        QTest::addColumn<qint64>("global");
        QTest::addColumn<int>("connections");
        QTest::newRow("two caps, no global cap")
            << 160 * KiB << QList<qint64>{64 * KiB, 128 * KiB} << qint64(0) << 1;
        QTest::newRow("the global cap bounds the sum of two higher caps")
            << 384 * KiB << QList<qint64>{512 * KiB, 1024 * KiB} << 192 * KiB << 1;
        QTest::newRow("one cap over all the connections of a download in ranges")
            << 4 * MiB + 1000 << QList<qint64>{2 * MiB, 0} << qint64(0) << 2;
    }
    void ownCapsHoldBesideTheGlobalOne() {
        QFETCH(qint64, size);
        QFETCH(QList<qint64>, caps);
        QFETCH(qint64, global);
        QFETCH(int, connections);
        static int run = 0;
        ++run;
        DownloadManagerOptions options;
        options.tickInterval = 20ms; // a sample of every download at each tick
        // The engine's clock, which the limiters read and the samples are taken on.
        const Clock clock = systemNow;
        options.clock = clock;
        Env env(options);
        QCoro::waitFor(env.settings.setDownloadLimit(global));
        QCoro::waitFor(env.settings.setDownloadConnections(connections));
        QCoro::waitFor(env.settings.setMaxActiveDownloads(caps.size()));

        struct Sample {
            TimePoint at;
            qint64 bytes;
        };
        QHash<DownloadItem*, QList<Sample>> samples;
        connect(env.manager.get(), &DownloadManager::itemChanged, this, [&](DownloadItem* item) {
            samples[item].append({clock(), item->receivedBytes()});
        });
        QList<DownloadItem*> items;
        const TimePoint added = clock();
        for (qsizetype i = 0; i < caps.size(); ++i) {
            const QString path = QStringLiteral("/own-cap/%1-%2.bin").arg(run).arg(i);
            TestHttpServer::Route r = route(size);
            r.body = TestHttpServer::makeBody(size, int(i) + 7);
            server.setRoute(path, r);
            // Capped before its first byte: the run begins no sooner than the next turn of the
            // event loop.
            DownloadItem* item = env.manager->add(server.url(path).toString());
            env.manager->setSpeedLimit(item, caps[i]);
            items.append(item);
        }
        for (DownloadItem* item : std::as_const(items))
            QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 30000);

        const auto seconds = [&](TimePoint at) {
            return std::chrono::duration<double>(at - added).count();
        };
        qint64 chunksOfAll = 0;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const qint64 effective =
                caps[i] > 0 && global > 0 ? std::min(caps[i], global) : std::max(caps[i], global);
            chunksOfAll += connections * chunkSizeFor(effective);
            if (caps[i] <= 0)
                continue;
            QVERIFY(samples[items[i]].size() >= 3); // the cap spread it over several ticks
            const double slack =
                double(caps[i]) / 10 + double(connections * chunkSizeFor(effective));
            for (const Sample& sample : std::as_const(samples[items[i]])) {
                const double allowed = double(caps[i]) * seconds(sample.at) + slack;
                QVERIFY2(double(sample.bytes) <= allowed,
                         qPrintable(QStringLiteral("download %1: %2 bytes after %3 s")
                                        .arg(i)
                                        .arg(sample.bytes)
                                        .arg(seconds(sample.at))));
            }
        }
        if (global > 0) {
            // The sum at every sample, each download's bytes as last sampled by then.
            QList<std::pair<TimePoint, qint64>> all;
            for (qsizetype i = 0; i < items.size(); ++i)
                for (const Sample& sample : std::as_const(samples[items[i]]))
                    all.append({sample.at, sample.bytes});
            std::sort(all.begin(), all.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [at, unused] : std::as_const(all)) {
                qint64 sum = 0;
                for (DownloadItem* item : std::as_const(items)) {
                    qint64 last = 0;
                    for (const Sample& sample : std::as_const(samples[item]))
                        if (sample.at <= at)
                            last = sample.bytes;
                    sum += last;
                }
                const double allowed = double(global) * (1.0 + seconds(at)) + double(chunksOfAll);
                QVERIFY2(
                    double(sum) <= allowed,
                    qPrintable(
                        QStringLiteral("%1 bytes in all after %2 s").arg(sum).arg(seconds(at))));
            }
        }
        for (qsizetype i = 0; i < items.size(); ++i)
            QCOMPARE(fileSize(*items[i]->savedPath()), size);
    }

    // The cap is saved with the download as "speedLimitBps" and read back by the next start; a
    // download without one has no such member, as lists saved before caps had none.
    void ownCapIsSavedWithTheDownload_data() {
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<QString>("member");
        QTest::addColumn<qint64>("restored");
        QTest::newRow("a cap") << 512 * KiB << QStringLiteral("\"speedLimitBps\":524288")
                               << 512 * KiB;
        QTest::newRow("no cap") << qint64(0) << QString() << qint64(0);
    }
    void ownCapIsSavedWithTheDownload() {
        QFETCH(qint64, cap);
        QFETCH(QString, member);
        QFETCH(qint64, restored);
        {
            Env env;
            DownloadItem* item = env.manager->add(QStringLiteral("http://127.0.0.1:9/never.bin"));
            env.manager->setSpeedLimit(item, 256 * KiB);
            env.manager->setSpeedLimit(item, cap); // the last choice stands
            QCOMPARE(item->speedLimit(), cap);
            env.manager->dispose(); // writes the last change
            env.history.flush();
            const QByteArray text = fileContent(env.history.listFile());
            if (member.isEmpty())
                QVERIFY(!text.contains("speedLimitBps"));
            else
                QVERIFY2(text.contains(member.toUtf8()), text.constData());

            // The next start on the same files.
            DownloadHistoryStore history{PreferenceLocation(env.ini)};
            DownloadManager next(&history, nullptr, &env.settings);
            QCoro::waitFor(next.restore());
            QCOMPARE(next.items().size(), 1);
            QCOMPARE(next.items().first()->speedLimit(), restored);
        }
    }

    void pausingCancelsAPendingThrottlePause() {
        server.setRoute(QStringLiteral("/throttled.bin"), route(2 * MiB));
        Env env;
        QCoro::waitFor(env.settings.setDownloadLimit(64 * 1024));
        DownloadItem* item =
            env.manager->add(server.url(QStringLiteral("/throttled.bin")).toString());
        QTRY_VERIFY(item->receivedBytes() > 64 * 1024); // past the allowance: pauses follow
        env.manager->pause(item);
        const qint64 received = item->receivedBytes();
        QTest::qWait(400); // longer than any pending pause at this cap
        QCOMPARE(item->status(), Status::Paused);
        QCOMPARE(item->receivedBytes(), received);

        // A pause pending while the manager goes away does nothing when it ends.
        env.manager->start(item);
        QTRY_VERIFY(item->receivedBytes() > received + 16 * 1024);
        env.manager->dispose();
        QTest::qWait(400);
    }
};

QTEST_GUILESS_MAIN(TestDownloadLimits)
#include "tst_download_limits.moc"
