// The downloads list at scale: a saved list of many downloads (mixed states) in a temporary
// preference file, the real stores and manager, and the real DownloadsTable in a window.
//
//   bench_list --items N [--base URL] [--running R] [--phases startup,change,add,bulk,scroll]
//              [--shot DIR]
//
// Prints one line per figure: startup to a shown, scrollable list; resident memory; one state
// change saved and shown; one added link until the list file is replaced on disk (watched from
// outside the stores, through inotify); pauseAll, startAll and "delete finished" over the list;
// frame intervals while scrolling the table and the cards top to bottom with R downloads
// running from the server at URL (which must serve /big.bin slowly).
#include "../file_watch.h"
#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"
#include "core/themes/icon_font.h"
#include "features/kvt_app.h"
#include "features/list/download_selection.h"

#include <QCommandLineParser>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>

using namespace kvt;

namespace {

QElapsedTimer processClock;

double ms(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

qint64 residentKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resident memory of a software OpenGL driver (Mesa's llvmpipe maps LLVM whole): what a machine
// without a graphics driver adds to any Qt Quick window, not what the list costs.
qint64 softwareGlKiB() {
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = 0;
    bool driver = false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (line.startsWith("Rss:")) {
            if (driver)
                total += line.mid(4).trimmed().split(' ').value(0).toLongLong();
        } else if (!line.isEmpty() && !std::isupper(static_cast<unsigned char>(line.at(0)))) {
            driver =
                line.contains("libLLVM") || line.contains("_dri.so") || line.contains("libgallium");
        }
    }
    return total;
}

void figure(const char* name, double value, const char* unit) {
    std::printf("%-44s %10.1f %s\n", name, value, unit);
    std::fflush(stdout);
}

// The saved list: a mix of the states a long history holds.
QByteArray savedList(int count) {
    QByteArray json = "[";
    static const char* states[] = {"completed", "completed", "completed",
                                   "paused",    "failed",    "queued"};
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
        if (i > 0)
            json += ',';
        json += s.toJson();
    }
    return json + "]";
}

// Runs the event loop until the condition holds (or the wait ends); answers whether it held.
// The loop sleeps between events as the application's does, woken every millisecond to look
// at the condition: a loop that spun instead would take a core from the renderer.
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

// The moment of the next frame swapped after the call, taken where the swap happens.
double untilNextFrame(QQuickWindow& window, const QElapsedTimer& since) {
    std::atomic<bool> swapped = false;
    std::atomic<qint64> swappedAt = 0;
    // frameSwapped comes from the render thread.
    const auto connection = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            if (!swapped) {
                swappedAt = since.nsecsElapsed();
                swapped = true;
            }
        },
        Qt::DirectConnection);
    window.requestUpdate();
    waitUntil([&] { return swapped.load(); }, 5000);
    QObject::disconnect(connection);
    return static_cast<double>(swappedAt.load()) / 1e6;
}

struct Percentiles {
    double p50 = 0, p95 = 0, p99 = 0, max = 0;
    int frames = 0;
};

Percentiles percentiles(QList<double> values) {
    Percentiles p;
    if (values.isEmpty())
        return p;
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        return values[std::min<qsizetype>(values.size() - 1,
                                          static_cast<qsizetype>(q * values.size()))];
    };
    p.p50 = at(0.5);
    p.p95 = at(0.95);
    p.p99 = at(0.99);
    p.max = values.last();
    p.frames = static_cast<int>(values.size());
    return p;
}

// Scrolls a list from top to bottom by a fixed step per frame; the intervals between swaps.
Percentiles scrollThrough(QQuickWindow& window, QQuickItem* list, double stepPerFrame) {
    QList<double> intervals;
    QMutex lock;
    QElapsedTimer clock;
    clock.start();
    double last = -1;
    bool done = false;
    list->setProperty("contentY", 0);
    // The swap is timed where it happens (the render thread); the next step is taken on the
    // GUI thread.
    const auto timing = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            const QMutexLocker locked(&lock);
            const double now = ms(clock);
            if (last >= 0)
                intervals.append(now - last);
            last = now;
        },
        Qt::DirectConnection);
    QObject stepper;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &stepper, [&] {
        const double y = list->property("contentY").toDouble();
        const double end = list->property("contentHeight").toDouble() - list->height() +
                           list->property("originY").toDouble();
        if (y >= end - 1) {
            done = true;
            return;
        }
        list->setProperty("contentY", std::min(end, y + stepPerFrame));
        window.requestUpdate();
    });
    window.requestUpdate();
    waitUntil([&] { return done; }, 600000);
    QObject::disconnect(connection);
    QObject::disconnect(timing);
    const QMutexLocker locked(&lock);
    return percentiles(intervals);
}

// Searches the items as drawn: a Repeater's items are children of the item they stand in, not
// of any object.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return root->findChild<QQuickItem*>(name);
}

} // namespace

int main(int argc, char** argv) {
    processClock.start();
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {"items", "downloads in the saved list", "n", "10000"},
        {"base", "loopback server serving /big.bin", "url"},
        {"running", "downloads running from the server", "n", "20"},
        {"phases", "startup,change,add,bulk,scroll", "list", "startup,change,bulk,scroll"},
        {"shot", "write screenshots of the harness into this folder", "dir"},
        {"width", "window width", "n", "1280"},
        {"height", "window height", "n", "800"},
    });
    parser.process(app);
    const int items = parser.value("items").toInt();
    const QStringList phases = parser.value("phases").split(',');
    const QString base = parser.value("base");
    const int running = parser.value("running").toInt();

    QTemporaryDir dir;
    const QString ini = dir.filePath("prefs.ini");
    QDir().mkpath(dir.filePath("Downloads"));
    const QString listFile = DownloadHistoryStore::listFile(ini);
    if (items > 0) {
        QFile list(listFile);
        if (!list.open(QIODevice::WriteOnly) || list.write(savedList(items)) < 0)
            return 1;
    }
    const double startupBase = ms(processClock);

    registerIconFont();
    KvtApp::prepareQuick(); // as the application draws its windows
    SettingsStore settings{PreferenceLocation(ini)};
    DownloadHistoryStore history{PreferenceLocation(ini)};
    QCoro::waitFor(settings.load());
    QCoro::waitFor(settings.setDownloadDirectory(dir.filePath("Downloads")));
    DownloadManager manager(&history, nullptr, &settings);

    // Start-up: the window shows at once, the list arrives with restore, as in the application.
    QElapsedTimer startup;
    startup.start();
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{"manager", QVariant::fromValue(&manager)}});
    view.setSource(QUrl::fromLocalFile(QStringLiteral(KVT_BENCH_QML)));
    if (view.status() != QQuickView::Ready) {
        for (const auto& error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }
    view.resize(parser.value("width").toInt(), parser.value("height").toInt());
    view.show();
    manager.restore(); // not waited for, as bootstrap does it
    QQuickItem* root = view.rootObject();
    auto* table = findItem(root, "benchTable");
    auto* selection = table->property("selection").value<DownloadSelection*>();
    waitUntil([&] { return selection->visibleCount() == items; }, 60000);
    waitUntil(
        [&] { return findItem(root, "tableView") || findItem(root, "cardLayout") || items == 0; },
        10000);
    const double shown = untilNextFrame(view, startup);
    figure("startup: restore to shown list", shown, "ms");
    figure("startup: process start to shown list", ms(processClock) - startupBase + 0.0, "ms");
    figure("memory after start-up (VmRSS)", residentKiB("VmRSS:") / 1024.0, "MiB");
    std::printf("%-44s %s\n", "graphics",
                view.rendererInterface()->graphicsApi() == QSGRendererInterface::Software
                    ? "Qt Quick software"
                    : "OpenGL/RHI");
    figure("  of which a software GL driver's libraries", softwareGlKiB() / 1024.0, "MiB");

    if (!parser.value("shot").isEmpty()) {
        // Pictures: the table with every state, a selection with the details, and the cards.
        const QString shots = parser.value("shot");
        QList<DownloadItem*> all = manager.items();
        if (!base.isEmpty()) {
            for (int i = 0; i < 3; ++i)
                manager.add(base + QStringLiteral("/big.bin"),
                            QStringLiteral("movie-%1.mkv").arg(i));
            manager.add(base + QStringLiteral("/nosize"),
                        QStringLiteral("stream-without-size.bin"));
            waitUntil(
                [&] {
                    return manager.countWhere([](const DownloadItem* d) {
                        return d->status() == Status::Downloading;
                    }) >= 4;
                },
                10000);
            QTimer::singleShot(2500, [] {});
            waitUntil([] { return false; }, 2500);
            // Show the running ones first.
            root->setProperty("section", 1);
        }
        const auto grab = [&](const QString& name) {
            waitUntil([] { return false; }, 400);
            view.grabWindow().save(shots + "/" + name);
        };
        grab("table-running.png");
        root->setProperty("section", 0);
        selection->toggle(all.value(3), true);
        selection->toggle(all.value(4), true);
        selection->focus(all.value(4));
        grab("table-selection-details.png");
        selection->clearSelection();
        selection->focus(all.value(0));
        grab("table-focused-completed.png");
        view.resize(700, 800);
        selection->toggle(all.value(1), true);
        selection->toggle(all.value(5), true);
        grab("cards.png");
        view.resize(520, 800);
        grab("cards-narrow.png");
        return 0;
    }

    if (phases.contains("change") && items > 0) {
        // One download's state changes: the call, the next frame that shows it, and the saved
        // list on disk.
        DownloadItem* paused = nullptr;
        for (DownloadItem* item : manager.items()) {
            if (item->status() == Status::Paused) {
                paused = item;
                break;
            }
        }
        // A second for the window to settle, as before any click a person could make.
        waitUntil([] { return false; }, 1000);
        for (int round = 0; round < 3; ++round) {
            // What a frame costs with nothing changed, for comparison.
            QElapsedTimer idle;
            idle.start();
            figure("idle: next frame without a change", untilNextFrame(view, idle), "ms");
            const QDateTime before = QFileInfo(listFile).lastModified();
            const qint64 sizeBefore = QFileInfo(listFile).size();
            QElapsedTimer t;
            t.start();
            manager.stop(paused); // paused -> queued, saved and announced
            const double called = ms(t);
            const double framed = untilNextFrame(view, t);
            waitUntil(
                [&] {
                    const QFileInfo info(listFile);
                    return info.lastModified() != before || info.size() != sizeBefore;
                },
                5000);
            const double saved = ms(t);
            figure("state change: call returned", called, "ms");
            figure("state change: shown (next frame)", framed, "ms");
            figure("state change: on disk", saved, "ms");
            // Put it back for the next round: a paused-looking download again.
            for (DownloadItem* item : manager.items()) {
                if (item->status() == Status::Paused && item != paused) {
                    paused = item;
                    break;
                }
            }
        }
    }

    if (phases.contains("add")) {
        // One link added as the bridge or the add dialog would: the call, the moment the list
        // was handed to the store, and the moment its file was replaced on disk.
        FileWatch watch(QFileInfo(listFile).absolutePath(), QFileInfo(listFile).fileName());
        waitUntil([] { return false; }, 1000); // the window settles, as before a person acts
        QList<double> called, handed, onDisk;
        for (int round = 0; round < 9; ++round) {
            waitUntil([] { return false; }, 300);
            const int seen = watch.count();
            FileWatch::Clock::time_point handedAt;
            const auto connection =
                QObject::connect(&history, &DownloadHistoryStore::listSaved, &history,
                                 [&] { handedAt = FileWatch::Clock::now(); });
            // Waits for the user, so that it is saved once and starts no transfer.
            DownloadRequest request;
            request.url = QStringLiteral("http://127.0.0.1:9/added/link-%1.bin").arg(round);
            request.askedBy = QStringLiteral("http://bench.example");
            const FileWatch::Clock::time_point start = FileWatch::Clock::now();
            manager.add(request);
            const FileWatch::Clock::time_point returned = FileWatch::Clock::now();
            if (!waitUntil([&] { return watch.count() > seen; }, 30000)) {
                std::fprintf(stderr, "the list file was not replaced\n");
                return 1;
            }
            QObject::disconnect(connection);
            const auto millis = [&](FileWatch::Clock::time_point at) {
                return std::chrono::duration<double, std::milli>(at - start).count();
            };
            called.append(millis(returned));
            handed.append(millis(handedAt));
            onDisk.append(millis(watch.last()));
        }
        const auto median = [](QList<double> values) {
            std::sort(values.begin(), values.end());
            return values.at(values.size() / 2);
        };
        figure("add a link: call returned (median of 9)", median(called), "ms");
        figure("add a link: list handed to the store", median(handed), "ms");
        figure("add a link: list file replaced on disk", median(onDisk), "ms");
        const auto rounds = [](const QList<double>& values) {
            QStringList all;
            for (double value : values)
                all.append(QString::number(value, 'f', 1));
            return all.join(QLatin1Char(' '));
        };
        std::printf("  (each round, handed: %s ms)\n", qPrintable(rounds(handed)));
        std::printf("  (each round, on disk: %s ms)\n", qPrintable(rounds(onDisk)));
    }

    if (phases.contains("scroll") && !base.isEmpty()) {
        for (int i = 0; i < running; ++i)
            manager.add(base + QStringLiteral("/big.bin"), QStringLiteral("run-%1.bin").arg(i));
        waitUntil(
            [&] {
                return manager.countWhere([](const DownloadItem* d) {
                    return d->status() == Status::Downloading;
                }) >= running;
            },
            20000);
        figure("running downloads while scrolling", manager.countWhere([](const DownloadItem* d) {
            return d->status() == Status::Downloading;
        }),
               "");
        waitUntil([] { return false; }, 1000);
        auto* list = findItem(root, "tableView");
        const Percentiles t = scrollThrough(view, list, 580);
        figure("table scroll: frames", t.frames, "");
        figure("table scroll: frame interval p50", t.p50, "ms");
        figure("table scroll: frame interval p95", t.p95, "ms");
        figure("table scroll: frame interval p99", t.p99, "ms");
        figure("table scroll: frame interval max", t.max, "ms");
        view.resize(700, view.height());
        waitUntil([&] { return findItem(root, "cardLayout") != nullptr; }, 5000);
        waitUntil([] { return false; }, 500);
        const Percentiles c = scrollThrough(view, findItem(root, "cardLayout"), 1200);
        figure("cards scroll: frames", c.frames, "");
        figure("cards scroll: frame interval p50", c.p50, "ms");
        figure("cards scroll: frame interval p95", c.p95, "ms");
        figure("cards scroll: frame interval p99", c.p99, "ms");
        figure("cards scroll: frame interval max", c.max, "ms");
        view.resize(1280, view.height());
        figure("memory after scrolling (VmRSS)", residentKiB("VmRSS:") / 1024.0, "MiB");
        manager.pauseAll();
    }

    if (phases.contains("bulk") && items > 0) {
        const auto timed = [&](const char* name, const std::function<void()>& run) {
            QElapsedTimer t;
            t.start();
            run();
            const double called = ms(t);
            const double framed = untilNextFrame(view, t);
            std::printf("%-44s %10.1f ms (call %.1f ms)\n", name, framed, called);
            std::fflush(stdout);
        };
        timed("pauseAll over the list, to next frame", [&] { manager.pauseAll(); });
        // startAll launches a run for every startable download; their links point at a closed
        // port, so the runs fail on their own afterwards.
        timed("startAll over the list, to next frame", [&] { manager.startAll(); });
        timed("pauseAll right after, to next frame", [&] { manager.pauseAll(); });
        timed("delete finished, to next frame", [&] {
            QList<DownloadItem*> finished;
            for (DownloadItem* item : manager.items()) {
                if (item->status() == Status::Completed || item->status() == Status::Failed)
                    finished.append(item);
            }
            manager.remove(finished, false);
        });
    }
    figure("peak memory (VmHWM)", residentKiB("VmHWM:") / 1024.0, "MiB");
    manager.dispose();
    return 0;
}
