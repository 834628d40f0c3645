// Downloads one link with the real download manager, as the application does, and exits
// when it completes (0) or fails (1). Used by the engine benchmarks beside curl.
//
//   bench_download <url> <download folder> [limit in bytes per second]
#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <cstdio>

using namespace kvt;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_download <url> <folder> [limit bytes/s]\n");
        return 2;
    }
    QTemporaryDir prefsDir;
    const PreferenceLocation prefs(prefsDir.filePath(QStringLiteral("bench.ini")));
    SettingsStore settings(prefs);
    DownloadHistoryStore history(prefs);
    QCoro::waitFor(settings.load());
    QCoro::waitFor(settings.setDownloadDirectory(args[2]));
    if (args.size() > 3)
        QCoro::waitFor(settings.setDownloadLimit(args[3].toLongLong()));

    int exitCode = 1;
    DownloadManager manager(
        &history,
        [&](DownloadItem* item) {
            std::printf("%s\n", qPrintable(item->savedPathText()));
            exitCode = 0;
            app.quit();
        },
        &settings);
    QCoro::waitFor(manager.restore());
    DownloadItem* item = manager.add(args[1], std::nullopt);
    QObject::connect(&manager, &DownloadManager::changed, &app, [&] {
        if (item->status() == Status::Failed) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(item->errorText()));
            app.quit();
        }
    });
    app.exec();
    return exitCode;
}
