// Downloads a link with the real download manager, as the application does, and exits when
// every download completed (0) or one failed (1). Used by the engine benchmarks beside curl.
//
//   bench_download [--connections N] [--prefs FOLDER [--resume]] [--ca PEM]
//                  <url> <download folder> [limit in bytes per second] [copies]
//
// --connections sets the preference "connections per download" (1 by default). --prefs keeps
// the preferences and the saved list in FOLDER instead of a temporary one, so that a later run
// with --resume starts the downloads saved there (the link is not added again) and waits for
// them, as the application does after it was ended midway. --ca trusts the certificate
// authority in the PEM file for this run, beside the system's (a loopback server's own CA).
//
// With copies given, the link is added that many times at once (each into its own file), and
// a line on stderr tells how many downloads were receiving data at the same time, the peak of
// threads, resident memory and HTTP clients, sampled every 100 ms.
#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace kvt;

namespace {

// A "Name:  value kB" line of /proc/self/status, or 0 where there is none.
qint64 processStatus(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const auto option = [&args](const QString& name) -> std::optional<QString> {
        const qsizetype at = args.indexOf(name);
        if (at <= 0 || at + 1 >= args.size())
            return std::nullopt;
        const QString value = args[at + 1];
        args.remove(at, 2);
        return value;
    };
    const int connections =
        option(QStringLiteral("--connections")).value_or(QStringLiteral("1")).toInt();
    const std::optional<QString> prefsFolder = option(QStringLiteral("--prefs"));
    const bool resume = args.removeAll(QStringLiteral("--resume")) > 0;
    if (const std::optional<QString> ca = option(QStringLiteral("--ca"))) {
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(*ca);
        if (certificates.isEmpty()) {
            std::fprintf(stderr, "no certificate in %s\n", qPrintable(*ca));
            return 2;
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(certificates);
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_download [--connections N] [--prefs FOLDER [--resume]] "
                             "[--ca PEM] <url> <folder> [limit bytes/s] [copies]\n");
        return 2;
    }
    QTemporaryDir prefsDir;
    const PreferenceLocation prefs(
        QDir(prefsFolder.value_or(prefsDir.path())).filePath(QStringLiteral("bench.ini")));
    SettingsStore settings(prefs);
    DownloadHistoryStore history(prefs);
    QCoro::waitFor(settings.load());
    QCoro::waitFor(settings.setDownloadDirectory(args[2]));
    QCoro::waitFor(settings.setDownloadConnections(connections));
    if (args.size() > 3)
        QCoro::waitFor(settings.setDownloadLimit(args[3].toLongLong()));
    const bool report = args.size() > 4;
    int copies = report ? std::max(1, args[4].toInt()) : 1;

    int exitCode = 1;
    int completed = 0;
    DownloadManager manager(
        &history,
        [&](DownloadItem* item) {
            std::printf("%s\n", qPrintable(item->savedPathText()));
            if (++completed == copies) {
                exitCode = 0;
                app.quit();
            }
        },
        &settings);
    QCoro::waitFor(manager.restore());
    QList<DownloadItem*> items;
    if (resume) {
        items = manager.items();
        copies = static_cast<int>(items.size());
        manager.startAll();
    } else {
        for (int i = 0; i < copies; ++i)
            items.append(manager.add(args[1], std::nullopt));
    }
    QObject::connect(&manager, &DownloadManager::changed, &app, [&] {
        for (DownloadItem* item : std::as_const(items)) {
            if (item->status() == Status::Failed) {
                std::fprintf(stderr, "failed: %s\n", qPrintable(item->errorText()));
                app.quit();
                return;
            }
        }
    });

    // Sampling for the many-at-once figures.
    int peakThreads = 0;
    qint64 peakRssKiB = 0;
    int peakClients = 0;
    int mostMovingInASecond = 0;
    int ticks = 0;
    QHash<DownloadItem*, qint64> lastSecond;
    QTimer sampler;
    sampler.setInterval(100);
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        peakThreads = std::max<int>(peakThreads, static_cast<int>(processStatus("Threads:")));
        peakRssKiB = std::max(peakRssKiB, processStatus("VmRSS:"));
        peakClients = std::max(peakClients, manager.clientCount());
        if (++ticks % 10 != 0)
            return;
        // Downloads that received bytes during the last second.
        int moving = 0;
        for (DownloadItem* item : std::as_const(items)) {
            if (item->receivedBytes() > lastSecond.value(item, 0))
                ++moving;
            lastSecond.insert(item, item->receivedBytes());
        }
        mostMovingInASecond = std::max(mostMovingInASecond, moving);
    });
    if (report)
        sampler.start();
    app.exec();
    if (report) {
        std::fprintf(stderr,
                     "downloads %d, completed %d; most receiving data within one second: %d; "
                     "peak threads %d, peak resident memory %.1f MiB (VmHWM %.1f MiB), "
                     "HTTP clients at most %d\n",
                     copies, completed, mostMovingInASecond, peakThreads, peakRssKiB / 1024.0,
                     processStatus("VmHWM:") / 1024.0, peakClients);
    }
    return exitCode;
}
