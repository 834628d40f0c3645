// Two downloads side by side with the real download manager: one under a cap of its own, the
// other without, and a global cap over both (or none). Samples the bytes of each every 100 ms
// and prints, on stdout, the capped one's average rate from its first byte to its end as a
// fraction of its cap, and with a global cap, the sum's average and largest one-second total
// while both ran, as a fraction of the global cap.
//
//   bench_caps <capped url> <other url> <download folder> <own cap B/s> [global cap B/s]
#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace kvt;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: bench_caps <capped url> <other url> <folder> <own cap B/s> "
                             "[global cap B/s]\n");
        return 2;
    }
    const qint64 ownCap = args[4].toLongLong();
    const qint64 globalCap = args.size() > 5 ? args[5].toLongLong() : 0;
    QTemporaryDir prefsDir;
    const PreferenceLocation prefs(QDir(prefsDir.path()).filePath(QStringLiteral("bench.ini")));
    SettingsStore settings(prefs);
    DownloadHistoryStore history(prefs);
    QCoro::waitFor(settings.load());
    QCoro::waitFor(settings.setDownloadDirectory(args[3]));
    QCoro::waitFor(settings.setDownloadLimit(globalCap));
    QCoro::waitFor(settings.setMaxActiveDownloads(2));

    int completed = 0;
    int exitCode = 1;
    DownloadManager manager(
        &history,
        [&](DownloadItem*) {
            if (++completed == 2) {
                exitCode = 0;
                app.quit();
            }
        },
        &settings);
    QCoro::waitFor(manager.restore());

    struct Sample {
        qint64 at; // ms since the start
        qint64 capped;
        qint64 other;
    };
    QList<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    DownloadItem* capped = manager.add(args[1], std::nullopt);
    manager.setSpeedLimit(capped, ownCap);
    DownloadItem* other = manager.add(args[2], std::nullopt);
    // The capped one's first byte and its end, to the millisecond.
    qint64 firstByte = -1;
    qint64 cappedEnd = -1;
    qint64 otherEnd = -1;
    QObject::connect(&manager, &DownloadManager::changed, &app, [&] {
        if (firstByte < 0 && capped->receivedBytes() > 0)
            firstByte = clock.elapsed();
        if (cappedEnd < 0 && capped->status() == Status::Completed)
            cappedEnd = clock.elapsed();
        if (otherEnd < 0 && other->status() == Status::Completed)
            otherEnd = clock.elapsed();
        for (DownloadItem* item : {capped, other}) {
            if (item->status() == Status::Failed) {
                std::fprintf(stderr, "failed: %s\n", qPrintable(item->errorText()));
                app.quit();
            }
        }
    });
    QTimer sampler;
    sampler.setInterval(100);
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        samples.append({clock.elapsed(), capped->receivedBytes(), other->receivedBytes()});
    });
    sampler.start();
    app.exec();
    if (exitCode != 0)
        return exitCode;

    // From the first sample that saw its bytes (the manager tells of bytes only at its next
    // tick, so the first notice comes late and would flatter the rate) to its end.
    const auto first = std::find_if(samples.cbegin(), samples.cend(),
                                    [](const Sample& s) { return s.capped > 0; });
    const qint64 fromBytes = first == samples.cend() ? 0 : first->capped;
    const qint64 fromMs = first == samples.cend() ? firstByte : first->at;
    const double seconds = double(cappedEnd - fromMs) / 1000.0;
    const double rate = double(capped->totalBytes() - fromBytes) / seconds;
    std::printf("capped:   %lld bytes in %.2f s after its first bytes: %.0f B/s, %.3f of its "
                "cap (%lld B/s)\n",
                static_cast<long long>(capped->totalBytes() - fromBytes), seconds, rate,
                rate / double(ownCap), static_cast<long long>(ownCap));
    std::printf("uncapped: %lld bytes in %.2f s from the start\n",
                static_cast<long long>(other->totalBytes()), double(otherEnd) / 1000.0);
    if (globalCap > 0) {
        // While both ran, after the global cap's first second's worth.
        qint64 bothUntil = -1;
        for (const Sample& s : std::as_const(samples)) {
            if (s.capped >= capped->totalBytes() || s.other >= other->totalBytes()) {
                bothUntil = s.at;
                break;
            }
        }
        const auto at = [&](qint64 ms) {
            const auto it = std::find_if(samples.cbegin(), samples.cend(),
                                         [ms](const Sample& s) { return s.at >= ms; });
            return it == samples.cend() ? samples.last() : *it;
        };
        const Sample from = at(1000);
        const Sample to = at(bothUntil);
        const double span = double(to.at - from.at) / 1000.0;
        const double sum = double((to.capped + to.other) - (from.capped + from.other)) / span;
        double largest = 0;
        for (const Sample& s : std::as_const(samples)) {
            if (s.at < 1000 || s.at + 1000 > to.at)
                continue;
            const Sample next = at(s.at + 1000);
            const double second = double((next.capped + next.other) - (s.capped + s.other)) /
                                  (double(next.at - s.at) / 1000.0);
            largest = std::max(largest, second);
        }
        std::printf("sum:      %.0f B/s on average over %.1f s while both ran (after the first "
                    "second), %.3f of the global cap (%lld B/s); largest one-second total %.3f "
                    "of it\n",
                    sum, span, sum / double(globalCap), static_cast<long long>(globalCap),
                    largest / double(globalCap));
    }
    return 0;
}
