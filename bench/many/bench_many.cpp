// Many downloads through the real download manager, as the application runs them.
//
//   bench_many sequential <url list> <folder> [checkpoint ...]
//       one download after another (the next is added when the last completes); prints the
//       time per download, and the resident memory after each checkpoint's number of
//       completed downloads. With checkpoints, each file is deleted once complete, so a long
//       run does not fill the disk (the manager keeps its entry, which is what is measured).
//   bench_many parallel <url list> <folder>
//       every link added at once; prints the total time and the aggregate rate.
//
// The url list holds one link a line. Exits 1 when a download fails.
#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace kvt;

namespace {

qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || (args[1] != u"sequential" && args[1] != u"parallel")) {
        std::fprintf(stderr, "usage: bench_many sequential|parallel <url list> <folder> "
                             "[checkpoint ...]\n");
        return 2;
    }
    const bool sequential = args[1] == u"sequential";
    QFile list(args[2]);
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[2]));
        return 2;
    }
    QStringList links;
    for (const QByteArray& line : list.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            links.append(QString::fromUtf8(line.trimmed()));
    QList<int> checkpoints;
    for (qsizetype i = 4; i < args.size(); ++i)
        checkpoints.append(args[i].toInt());

    QTemporaryDir prefsDir;
    const PreferenceLocation prefs(prefsDir.filePath(QStringLiteral("bench.ini")));
    SettingsStore settings(prefs);
    DownloadHistoryStore history(prefs);
    QCoro::waitFor(settings.load());
    QCoro::waitFor(settings.setDownloadDirectory(args[3]));

    int exitCode = 0;
    int completed = 0;
    qint64 bytes = 0;
    qsizetype next = 0;
    QElapsedTimer clock;
    DownloadManager* managerPointer = nullptr;
    DownloadManager manager(
        &history,
        [&](DownloadItem* item) {
            ++completed;
            bytes += item->receivedBytes();
            if (!checkpoints.isEmpty()) {
                QFile::remove(item->savedPathText());
                if (checkpoints.contains(completed))
                    std::printf("memory after %d downloads: %lld KiB\n", completed, residentKb());
            }
            if (completed == links.size()) {
                app.quit();
                return;
            }
            if (sequential && next < links.size()) {
                const QString link = links.at(next++);
                // Added from the event loop, as a click or the bridge would.
                QMetaObject::invokeMethod(
                    &app, [&, link] { managerPointer->add(link, std::nullopt); },
                    Qt::QueuedConnection);
            }
        },
        &settings);
    managerPointer = &manager;
    QCoro::waitFor(manager.restore());
    QObject::connect(&manager, &DownloadManager::itemChanged, &app, [&](DownloadItem* item) {
        if (item->status() == Status::Failed) {
            std::fprintf(stderr, "failed: %s: %s\n", qPrintable(item->url()),
                         qPrintable(item->errorText()));
            exitCode = 1;
            app.quit();
        }
    });

    clock.start();
    if (sequential) {
        manager.add(links.at(next++), std::nullopt);
    } else {
        while (next < links.size())
            manager.add(links.at(next++), std::nullopt);
    }
    app.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("%d downloads, %lld bytes in %.3f s: %.2f ms per download, %.1f MiB/s\n", completed,
                bytes, seconds, seconds * 1000.0 / qMax(completed, 1),
                double(bytes) / 1048576.0 / seconds);
    return exitCode;
}
