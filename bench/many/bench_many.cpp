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
//   bench_many qt <url list> <folder>
//       the same links one after another through a bare QNetworkAccessManager writing each
//       body to its file, and nothing else: the floor of any engine built on Qt's HTTP client.
//
//   bench_many save <downloads> [rounds]
//       a saved list of that many downloads (mixed states) loaded by the real stores and
//       manager; then, round by round, one link is added and the time until the list file is
//       replaced on disk is printed, watched from outside the stores (inotify).
//
// The url list holds one link a line. Exits 1 when a download fails.
#include "../file_watch.h"
#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include <unistd.h>

using namespace kvt;

namespace {

using Clock = FileWatch::Clock;

// A saved list as a long history holds it: mostly finished, some paused, failed or queued.
QByteArray savedList(int count) {
    static const char* states[] = {"completed", "completed", "completed",
                                   "paused",    "failed",    "queued"};
    QList<DownloadSnapshot> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        DownloadSnapshot s;
        s.id = QStringLiteral("dl-%1").arg(i);
        s.url = QStringLiteral("http://127.0.0.1:9/archive/file-%1.bin").arg(i);
        s.fileName = QStringLiteral("file-%1.bin").arg(i);
        s.status = QString::fromLatin1(states[i % 6]);
        s.totalBytes = 1048576LL * (1 + i % 700);
        s.receivedBytes = s.status == "completed" ? s.totalBytes : s.totalBytes / 3;
        s.elapsedMillis = 1000 + i;
        if (s.status == "completed")
            s.savedPath = QStringLiteral("/tmp/kvt-bench/file-%1.bin").arg(i);
        if (s.status == "paused" || s.status == "failed")
            s.partialPath = QStringLiteral("/tmp/kvt-bench/file-%1.bin").arg(i);
        if (s.status == "failed")
            s.error = QStringLiteral("Server returned HTTP 503, uri=%1").arg(s.url);
        list.append(s);
    }
    return DownloadHistoryStore::encode(list);
}

// Runs the event loop until the condition holds or the time is up; answers whether it held.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

int saveBench(int downloads, int rounds) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("bench.ini"));
    const QString listFile = DownloadHistoryStore::listFile(ini);
    if (downloads > 0) {
        QFile list(listFile);
        // On the disk before the figures start, as a list saved in an earlier session is.
        if (!list.open(QIODevice::WriteOnly) || list.write(savedList(downloads)) < 0 ||
            !list.flush() || ::fsync(list.handle()) != 0)
            return 1;
    }
    const PreferenceLocation prefs(ini);
    SettingsStore settings(prefs);
    DownloadHistoryStore history(prefs);
    QCoro::waitFor(settings.load());
    QCoro::waitFor(settings.setDownloadDirectory(dir.filePath(QStringLiteral("Downloads"))));
    DownloadManager manager(&history, nullptr, &settings);
    QCoro::waitFor(manager.restore());
    if (manager.items().size() != downloads) {
        std::fprintf(stderr, "restored %lld downloads instead of %d\n",
                     static_cast<long long>(manager.items().size()), downloads);
        return 1;
    }
    history.flush();
    FileWatch watch(dir.path(), QFileInfo(listFile).fileName());
    if (!watch.isValid()) {
        std::fprintf(stderr, "inotify is not available\n");
        return 1;
    }
    // Per round: the moment the manager handed the list to the store, and the moment its file
    // was replaced on disk, from the call to add.
    QList<double> handed;
    QList<double> onDisk;
    for (int round = 0; round < rounds; ++round) {
        // A pause between rounds, as between two links a person adds.
        waitUntil([] { return false; }, 200);
        const int seen = watch.count();
        Clock::time_point handedAt;
        const auto connection = QObject::connect(&history, &DownloadHistoryStore::listSaved,
                                                 &history, [&] { handedAt = Clock::now(); });
        // Waits for the user, so that it is saved once and does not start a transfer.
        DownloadRequest request;
        request.url = QStringLiteral("http://127.0.0.1:9/new/link-%1.bin").arg(round);
        request.askedBy = QStringLiteral("http://bench.example");
        const Clock::time_point start = Clock::now();
        manager.add(request);
        if (!waitUntil([&] { return watch.count() > seen; }, 30000)) {
            std::fprintf(stderr, "the list file was not replaced\n");
            return 1;
        }
        QObject::disconnect(connection);
        const auto millis = [&](Clock::time_point at) {
            return std::chrono::duration<double, std::milli>(at - start).count();
        };
        handed.append(millis(handedAt));
        onDisk.append(millis(watch.last()));
    }
    const auto text = [](const QList<double>& values) {
        QStringList all;
        for (double value : values)
            all.append(QString::number(value, 'f', 1));
        return all.join(QLatin1Char(' '));
    };
    QList<double> sorted = onDisk;
    std::sort(sorted.begin(), sorted.end());
    std::printf("one added link reaches the list file, %d downloads: median %.1f ms, first "
                "link %.1f ms (each round, on disk: %s; handed to the store: %s)\n",
                downloads, sorted.at(sorted.size() / 2), onDisk.first(), qPrintable(text(onDisk)),
                qPrintable(text(handed)));
    manager.dispose();
    return 0;
}

// One link after another through a bare QNetworkAccessManager, each body written to a file of
// its own in the folder as it arrives.
int bareQt(const QStringList& links, const QString& folder) {
    QNetworkAccessManager client;
    QElapsedTimer clock;
    clock.start();
    qsizetype next = 0;
    qint64 bytes = 0;
    int exitCode = 0;
    std::function<void()> fetch = [&] {
        const QUrl link(links.at(next++));
        auto* file = new QFile(QDir(folder).filePath(link.fileName()));
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(file->fileName()));
            exitCode = 1;
            QCoreApplication::quit();
            return;
        }
        QNetworkReply* reply = client.get(QNetworkRequest(link));
        reply->setReadBufferSize(1 << 20);
        QObject::connect(reply, &QNetworkReply::readyRead, reply,
                         [reply, file] { file->write(reply->readAll()); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, file] {
            file->write(reply->readAll());
            bytes += file->size();
            file->close();
            delete file;
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError) {
                std::fprintf(stderr, "failed: %s\n", qPrintable(reply->errorString()));
                exitCode = 1;
                QCoreApplication::quit();
            } else if (next < links.size()) {
                fetch();
            } else {
                QCoreApplication::quit();
            }
        });
    };
    fetch();
    QCoreApplication::exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("bare Qt client: %lld downloads, %lld bytes in %.3f s: %.2f ms per download\n",
                static_cast<long long>(next), bytes, seconds,
                seconds * 1000.0 / qMax<qsizetype>(next, 1));
    return exitCode;
}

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
    if (args.size() >= 3 && args[1] == u"save")
        return saveBench(args[2].toInt(), args.size() > 3 ? args[3].toInt() : 9);
    if (args.size() < 4 ||
        (args[1] != u"sequential" && args[1] != u"parallel" && args[1] != u"qt")) {
        std::fprintf(stderr, "usage: bench_many sequential|parallel|qt <url list> <folder> "
                             "[checkpoint ...]\n       bench_many save <downloads> [rounds]\n");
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
    if (links.isEmpty()) {
        std::fprintf(stderr, "%s lists no links\n", qPrintable(args[2]));
        return 2;
    }
    if (args[1] == u"qt")
        return bareQt(links, args[3]);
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
