// The download manager against a real loopback server, real files and real stores.
#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"
#include "support/test_http_server.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace kvt;
using kvt::test::TestHttpServer;
using namespace std::chrono_literals;

namespace {

QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// One manager on its own preference file and download folder.
struct Env {
    QTemporaryDir dir;
    QString ini = dir.filePath(QStringLiteral("prefs.ini"));
    QString downloads = dir.filePath(QStringLiteral("Downloads"));
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<DownloadHistoryStore> history;
    std::unique_ptr<DownloadManager> manager;
    QList<DownloadItem*> completed;

    explicit Env(DownloadManagerOptions options = {}, bool restore = true) {
        settings = std::make_unique<SettingsStore>(PreferenceLocation(ini));
        history = std::make_unique<DownloadHistoryStore>(PreferenceLocation(ini));
        QCoro::waitFor(settings->load());
        QCoro::waitFor(settings->setDownloadDirectory(downloads));
        makeManager(std::move(options), restore);
    }

    void makeManager(DownloadManagerOptions options = {}, bool restore = true) {
        manager = std::make_unique<DownloadManager>(
            history.get(), [this](DownloadItem* item) { completed.append(item); }, settings.get(),
            std::move(options));
        if (restore)
            QCoro::waitFor(manager->restore());
    }

    // The saved list as the next start would read it.
    QList<DownloadSnapshot> saved() {
        DownloadHistoryStore reader{PreferenceLocation(ini)};
        return QCoro::waitFor(reader.load());
    }
    qint64 savedUsage() {
        QSettings prefs(ini, QSettings::IniFormat);
        return prefs.value(QStringLiteral("download_usage_v1"), 0).toLongLong();
    }
};

TestHttpServer::Route bodyRoute(const QByteArray& body) {
    TestHttpServer::Route route;
    route.body = body;
    return route;
}

} // namespace

class TestDownloadManager : public QObject {
    Q_OBJECT

    TestHttpServer server;

private slots:
    void initTestCase() { QVERIFY(server.listen()); }
    void init() { server.clearRequests(); }

    void downloadsIntoTheFolderByteForByte() {
        const QByteArray body = TestHttpServer::makeBody(3 * 1024 * 1024 + 17);
        server.setRoute(QStringLiteral("/files/archive.zip"), bodyRoute(body));
        Env env;
        QSignalSpy changed(env.manager.get(), &DownloadManager::changed);
        DownloadItem* item =
            env.manager->add(server.url(QStringLiteral("/files/archive.zip")).toString());
        QCOMPARE(item->id(), QStringLiteral("dl-0"));
        QCOMPARE(item->fileName(), QStringLiteral("archive.zip"));
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 20000);

        const QString expectedPath = QDir::toNativeSeparators(env.downloads + "/archive.zip");
        QCOMPARE(item->savedPath(), std::optional<QString>(expectedPath));
        QVERIFY(!item->partialPath());
        QCOMPARE(sha256(fileContent(expectedPath)), sha256(body));
        QCOMPARE(item->receivedBytes(), body.size());
        QCOMPARE(item->totalBytes(), body.size());
        QCOMPARE(env.completed, QList<DownloadItem*>{item});
        QVERIFY(changed.count() > 3);
        QCOMPARE(env.manager->usedBytes(), body.size());

        const auto request = server.requestsFor(QStringLiteral("/files/archive.zip")).value(0);
        QCOMPARE(request.header("accept"), QByteArray("*/*"));
        QCOMPARE(request.header("accept-encoding"), QByteArray("identity"));
        QVERIFY(!request.hasHeader("range"));

        const auto saved = env.saved();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0].status, QStringLiteral("completed"));
        QCOMPARE(saved[0].savedPath, std::optional<QString>(expectedPath));
        QCOMPARE(env.savedUsage(), body.size());
    }

    void namesFiles_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("disposition");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("customName");
        QTest::addColumn<QString>("expected");

        QTest::newRow("from the link") << "/a/report.pdf" << QByteArray() << QByteArray() << ""
                                       << "report.pdf";
        QTest::newRow("server's name wins over the link")
            << "/get?id=7" << QByteArray("attachment; filename*=UTF-8''na%C3%AFve%20file.txt")
            << QByteArray() << ""
            << "naïve file.txt";
        QTest::newRow("extension from the content type")
            << "/report" << QByteArray() << QByteArray("application/pdf; charset=binary") << ""
            << "report.pdf";
        QTest::newRow("user's name beats the server's")
            << "/x.bin" << QByteArray("attachment; filename=\"server.bin\"")
            << QByteArray("application/zip") << "mine"
            << "mine.zip";
        QTest::newRow("a server name cannot leave the folder")
            << "/y" << QByteArray("attachment; filename=\"../../escape.txt\"") << QByteArray() << ""
            << "escape.txt";
        QTest::newRow("a server name cannot name a device")
            << "/z" << QByteArray("attachment; filename=\"CON.txt\"") << QByteArray() << ""
            << "_CON.txt";
    }

    void namesFiles() {
        QFETCH(QString, path);
        QFETCH(QByteArray, disposition);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, customName);
        QFETCH(QString, expected);
        TestHttpServer::Route route = bodyRoute("content");
        if (!disposition.isEmpty())
            route.headers.append({"Content-Disposition", disposition});
        if (!contentType.isEmpty())
            route.headers.append({"Content-Type", contentType});
        server.setRoute(QUrl(path).path(), route);
        Env env;
        DownloadItem* item = env.manager->add(server.url(path).toString(), customName);
        QTRY_COMPARE(item->status(), Status::Completed);
        QCOMPARE(QFileInfo(*item->savedPath()).fileName(), expected);
        QCOMPARE(QFileInfo(*item->savedPath()).absolutePath(),
                 QFileInfo(env.downloads).absoluteFilePath());
        QCOMPARE(fileContent(*item->savedPath()), QByteArray("content"));
    }

    void sameNameGetsUniqueFiles() {
        // Two downloads that settle on one name at the same moment must not share a file.
        TestHttpServer::Route route = bodyRoute(TestHttpServer::makeBody(256 * 1024, 7));
        route.chunkSize = 16 * 1024;
        route.chunkDelayMs = 5;
        server.setRoute(QStringLiteral("/same/file.bin"), route);
        Env env;
        QDir().mkpath(env.downloads);
        QFile existing(env.downloads + "/file.bin");
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
        existing.close();

        const QString link = server.url(QStringLiteral("/same/file.bin")).toString();
        DownloadItem* first = env.manager->add(link);
        DownloadItem* second = env.manager->add(link);
        QVERIFY(first->id() != second->id());
        QTRY_COMPARE(first->status(), Status::Completed);
        QTRY_COMPARE(second->status(), Status::Completed);
        QStringList names{QFileInfo(*first->savedPath()).fileName(),
                          QFileInfo(*second->savedPath()).fileName()};
        names.sort();
        QCOMPARE(names, (QStringList{"file (1).bin", "file (2).bin"}));
        QCOMPARE(fileContent(env.downloads + "/file.bin"), QByteArray("keep me"));
        QCOMPARE(fileContent(*first->savedPath()), route.body);
        QCOMPARE(fileContent(*second->savedPath()), route.body);
    }

    void pauseThenResumeByRange() {
        const QByteArray body = TestHttpServer::makeBody(1024 * 1024, 3);
        TestHttpServer::Route route = bodyRoute(body);
        route.stallAfterBytes = 300000;
        server.setRoute(QStringLiteral("/resume.bin"), route);
        Env env;
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/resume.bin")).toString());
        QTRY_COMPARE(item->receivedBytes(), 300000);
        env.manager->pause(item);
        QCOMPARE(item->status(), Status::Paused);
        QCOMPARE(item->receivedBytes(), 300000);
        const QString partial = *item->partialPath();
        QTRY_COMPARE(QFileInfo(partial).size(), 300000);
        QCOMPARE(env.saved().value(0).status, QStringLiteral("paused"));

        route.stallAfterBytes = -1;
        server.setRoute(QStringLiteral("/resume.bin"), route);
        server.releaseStalled();
        env.manager->start(item);
        QTRY_COMPARE(item->status(), Status::Completed);
        const auto requests = server.requestsFor(QStringLiteral("/resume.bin"));
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].header("range"), QByteArray("bytes=300000-"));
        QCOMPARE(item->totalBytes(), body.size());
        QCOMPARE(*item->savedPath(), partial);
        QCOMPARE(sha256(fileContent(partial)), sha256(body));
    }

    void resumeAfterADroppedConnectionIsByteIdentical() {
        const QByteArray body = TestHttpServer::makeBody(2 * 1024 * 1024, 5);
        TestHttpServer::Route route = bodyRoute(body);
        route.dropAfterBytes = 700001;
        server.setRoute(QStringLiteral("/drop.bin"), route);
        Env env;
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/drop.bin")).toString());
        QTRY_COMPARE(item->status(), Status::Failed);
        QVERIFY(!item->errorText().isEmpty());
        QVERIFY(item->partialPath());
        QCOMPARE(QFileInfo(*item->partialPath()).size(), item->receivedBytes());
        QVERIFY(item->receivedBytes() > 0);

        server.setRoute(QStringLiteral("/drop.bin"), bodyRoute(body));
        env.manager->start(item);
        QTRY_COMPARE(item->status(), Status::Completed);
        QCOMPARE(
            server.requestsFor(QStringLiteral("/drop.bin")).last().header("range"),
            "bytes=" +
                QByteArray::number(QFileInfo(*item->savedPath()).size() - (body.size() - 700001)) +
                "-");
        QCOMPARE(sha256(fileContent(*item->savedPath())), sha256(body));
        QVERIFY(!item->error());
    }

    void serverIgnoringTheRangeRewritesFromTheStart() {
        const QByteArray body = TestHttpServer::makeBody(600 * 1024, 11);
        TestHttpServer::Route route = bodyRoute(body);
        route.honourRange = false;
        route.stallAfterBytes = 200000;
        server.setRoute(QStringLiteral("/norange.bin"), route);
        Env env;
        DownloadItem* item =
            env.manager->add(server.url(QStringLiteral("/norange.bin")).toString());
        QTRY_COMPARE(item->receivedBytes(), 200000);
        env.manager->pause(item);
        server.releaseStalled();
        route.stallAfterBytes = -1;
        server.setRoute(QStringLiteral("/norange.bin"), route);
        env.manager->start(item);
        QTRY_COMPARE(item->status(), Status::Completed);
        QCOMPARE(server.requestsFor(QStringLiteral("/norange.bin")).last().header("range"),
                 QByteArray("bytes=200000-"));
        QCOMPARE(item->receivedBytes(), body.size());
        QCOMPARE(sha256(fileContent(*item->savedPath())), sha256(body)); // no second copy appended
    }

    void failuresEndOnlyTheirDownload_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("message");

        QTest::newRow("404") << "/status/404"
                             << "Server returned HTTP 404, uri=";
        QTest::newRow("416") << "/status/416"
                             << "Server returned HTTP 416, uri=";
        QTest::newRow("500") << "/status/500"
                             << "Server returned HTTP 500, uri=";
        QTest::newRow("redirect loop") << "/loop"
                                       << "redirect";
        QTest::newRow("unparsable link") << "http://exa mple.com/%zz"
                                         << "Invalid link";
        QTest::newRow("unsupported scheme") << "ftp://example.com/file"
                                            << "only http and https";
        QTest::newRow("file scheme") << "file:///etc/passwd"
                                     << "Invalid link";
        QTest::newRow("refused connection") << "refused"
                                            << "refused";
    }

    void failuresEndOnlyTheirDownload() {
        QFETCH(QString, link);
        QFETCH(QString, message);
        for (int code : {404, 416, 500}) {
            TestHttpServer::Route route = bodyRoute("error page");
            route.status = code;
            server.setRoute(QStringLiteral("/status/%1").arg(code), route);
        }
        TestHttpServer::Route loop;
        loop.redirectTo = QStringLiteral("/loop");
        server.setRoute(QStringLiteral("/loop"), loop);
        server.setRoute(QStringLiteral("/fine.bin"), bodyRoute("fine"));
        if (link.startsWith('/'))
            link = server.url(link).toString();
        if (link == QLatin1String("refused")) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            link = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort());
        }

        Env env;
        DownloadItem* bad = env.manager->add(link);
        DownloadItem* good = env.manager->add(server.url(QStringLiteral("/fine.bin")).toString());
        QTRY_COMPARE(bad->status(), Status::Failed);
        QVERIFY2(bad->errorText().contains(message, Qt::CaseInsensitive),
                 qPrintable(bad->errorText()));
        QTRY_COMPARE(good->status(), Status::Completed);
        QCOMPARE(env.completed, QList<DownloadItem*>{good});
        QCOMPARE(env.saved().value(0).error, bad->error());
        if (link.contains(QLatin1String("/status/")))
            QVERIFY(bad->errorText().endsWith(link)); // the message names the link
    }

    void unwritableFolderFailsWithAMessage() {
        server.setRoute(QStringLiteral("/w.bin"), bodyRoute("data"));
        Env env;
        QFile blocker(env.dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCoro::waitFor(env.settings->setDownloadDirectory(blocker.fileName() + "/sub"));
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/w.bin")).toString());
        QTRY_COMPARE(item->status(), Status::Failed);
        QVERIFY2(item->errorText().contains(QLatin1String("Cannot create the folder")),
                 qPrintable(item->errorText()));
    }

    void fullDiskFailsWithoutWaitingForTheWholeBody() {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("needs /dev/full");
        TestHttpServer::Route route = bodyRoute(TestHttpServer::makeBody(4 * 1024 * 1024));
        server.setRoute(QStringLiteral("/full.bin"), route);
        DownloadManagerOptions options;
        options.storage.openSink = [](QString, std::optional<QString>, std::optional<QString>,
                                      bool) -> QCoro::Task<std::shared_ptr<DownloadSink>> {
            auto file = std::make_unique<QFile>(QStringLiteral("/dev/full"));
            file->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            co_return std::make_shared<FileDownloadSink>(std::move(file));
        };
        Env env(options);
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/full.bin")).toString());
        QTRY_COMPARE(item->status(), Status::Failed);
        QVERIFY2(item->errorText().startsWith(QLatin1String("Cannot write to")),
                 qPrintable(item->errorText()));
        QVERIFY(item->receivedBytes() < route.body.size());
    }

    void stopDiscardsProgressAndItsFile() {
        TestHttpServer::Route route = bodyRoute(TestHttpServer::makeBody(512 * 1024));
        route.stallAfterBytes = 100000;
        server.setRoute(QStringLiteral("/stop.bin"), route);
        Env env;
        DownloadItem* running =
            env.manager->add(server.url(QStringLiteral("/stop.bin")).toString());
        QTRY_COMPARE(running->receivedBytes(), 100000);
        const QString partial = *running->partialPath();
        env.manager->stop(running);
        QCOMPARE(running->status(), Status::Queued);
        QCOMPARE(running->receivedBytes(), 0);
        QCOMPARE(running->totalBytes(), route.body.size()); // the size stays known
        QCOMPARE(running->elapsedMillis(), 0);
        QVERIFY(!running->partialPath());
        QTRY_VERIFY(!QFileInfo::exists(partial));

        // A paused download's closed partial file goes too, so nothing is left behind.
        DownloadItem* paused = env.manager->add(server.url(QStringLiteral("/stop.bin")).toString());
        QTRY_COMPARE(paused->receivedBytes(), 100000);
        env.manager->pause(paused);
        const QString pausedPartial = *paused->partialPath();
        QTRY_COMPARE(QFileInfo(pausedPartial).size(), 100000);
        env.manager->stop(paused);
        QTRY_VERIFY(!QFileInfo::exists(pausedPartial));
        server.releaseStalled();

        // Starting again begins a fresh file from byte 0.
        route.stallAfterBytes = -1;
        server.setRoute(QStringLiteral("/stop.bin"), route);
        env.manager->start(running);
        QTRY_COMPARE(running->status(), Status::Completed);
        QVERIFY(!server.requestsFor(QStringLiteral("/stop.bin")).last().hasHeader("range"));
        QCOMPARE(fileContent(*running->savedPath()), route.body);
    }

    void removeDeletesFilesOnlyWhenAsked() {
        server.setRoute(QStringLiteral("/keep.bin"), bodyRoute("keep"));
        TestHttpServer::Route stalled = bodyRoute(TestHttpServer::makeBody(300000));
        stalled.stallAfterBytes = 1000;
        server.setRoute(QStringLiteral("/part.bin"), stalled);
        Env env;
        DownloadItem* kept = env.manager->add(server.url(QStringLiteral("/keep.bin")).toString());
        DownloadItem* gone = env.manager->add(server.url(QStringLiteral("/keep.bin")).toString());
        DownloadItem* partial =
            env.manager->add(server.url(QStringLiteral("/part.bin")).toString());
        QTRY_COMPARE(kept->status(), Status::Completed);
        QTRY_COMPARE(gone->status(), Status::Completed);
        QTRY_COMPARE(partial->receivedBytes(), 1000);
        env.manager->pause(partial);
        const QString keptPath = *kept->savedPath();
        const QString gonePath = *gone->savedPath();
        const QString partialPath = *partial->partialPath();
        QTRY_VERIFY(QFileInfo::exists(partialPath));

        QSignalSpy changed(env.manager.get(), &DownloadManager::changed);
        env.manager->remove(kept, false);
        env.manager->remove(gone, true);
        env.manager->remove(partial, true);
        env.manager->remove(partial, true); // no longer listed: nothing happens
        QVERIFY(changed.count() >= 3);
        QCOMPARE(env.manager->count(), 0);
        QVERIFY(QFileInfo::exists(keptPath));
        QTRY_VERIFY(!QFileInfo::exists(gonePath));
        QTRY_VERIFY(!QFileInfo::exists(partialPath));
        QVERIFY(env.saved().isEmpty());
        server.releaseStalled();
    }

    void restoreBringsTheListBack() {
        const QByteArray body = TestHttpServer::makeBody(400 * 1024, 9);
        TestHttpServer::Route route = bodyRoute(body);
        route.stallAfterBytes = 150000;
        server.setRoute(QStringLiteral("/restore.bin"), route);
        Env env;
        DownloadItem* item =
            env.manager->add(server.url(QStringLiteral("/restore.bin")).toString());
        env.manager->add(QStringLiteral("http://127.0.0.1:1/never"), QStringLiteral("custom.txt"));
        QTRY_COMPARE(item->receivedBytes(), 150000);
        const QString partial = *item->partialPath();
        // The application ends while the download runs: the saved list says "downloading".
        env.manager->dispose();
        QCOMPARE(env.saved().value(0).status, QStringLiteral("downloading"));
        server.releaseStalled();

        env.makeManager();
        const auto items = env.manager->items();
        QCOMPARE(items.size(), 2);
        DownloadItem* restored = items[0];
        QCOMPARE(restored->id(), QStringLiteral("dl-0"));
        QCOMPARE(restored->status(), Status::Paused); // nothing starts by itself
        QCOMPARE(restored->partialPath(), std::optional<QString>(partial));
        QCOMPARE(items[1]->fileName(), QStringLiteral("custom.txt"));
        QVERIFY(items[1]->customName());
        QCOMPARE(env.manager->add(QStringLiteral("http://127.0.0.1:1/x"))->id(),
                 QStringLiteral("dl-2"));

        route.stallAfterBytes = -1;
        server.setRoute(QStringLiteral("/restore.bin"), route);
        env.manager->start(restored);
        QTRY_COMPARE(restored->status(), Status::Completed);
        QCOMPARE(server.requestsFor(QStringLiteral("/restore.bin")).last().header("range"),
                 QByteArray("bytes=") +
                     QByteArray::number(QFileInfo(partial).size() - (body.size() - 150000)) + "-");
        QCOMPARE(sha256(fileContent(partial)), sha256(body));
    }

    void restoreReadsIdsAndStatuses() {
        Env env({}, false);
        QList<DownloadSnapshot> stored(3);
        stored[0].id = QStringLiteral("dl-3");
        stored[0].status = QStringLiteral("completed");
        stored[1].id = QStringLiteral("dl-10");
        stored[1].status = QStringLiteral("weird");
        stored[2].id = QStringLiteral("dl-x");
        stored[2].status = QStringLiteral("failed");
        stored[2].elapsedMillis = 61000;
        QCoro::waitFor(env.history->save(stored));
        QSignalSpy changed(env.manager.get(), &DownloadManager::changed);
        QCoro::waitFor(env.manager->restore());
        QCOMPARE(changed.count(), 1);
        const auto items = env.manager->items();
        QCOMPARE(items[0]->status(), Status::Completed);
        QCOMPARE(items[1]->status(), Status::Paused);
        QCOMPARE(items[2]->status(), Status::Failed);
        QCOMPARE(items[2]->elapsedMillis(), 61000);
        QCOMPARE(env.manager->add(QStringLiteral("http://127.0.0.1:1/a"))->id(),
                 QStringLiteral("dl-11"));

        QCoro::waitFor(env.manager->restore()); // once only
        QCOMPARE(env.manager->count(), 4);
    }

    void emptySavedListLeavesTheManagerAlone() {
        Env env({}, false);
        DownloadItem* early = env.manager->add(QStringLiteral("http://127.0.0.1:1/early"));
        QSignalSpy changed(env.manager.get(), &DownloadManager::changed);
        QCoro::waitFor(env.manager->restore());
        QCOMPARE(env.manager->items(), QList<DownloadItem*>{early});
        QCOMPARE(changed.count(), 0);
        QCOMPARE(env.saved().value(0).url,
                 QStringLiteral("http://127.0.0.1:1/early")); // saved once it was safe
        QCOMPARE(env.manager->add(QStringLiteral("http://127.0.0.1:1/b"))->id(),
                 QStringLiteral("dl-1"));
    }

    void savedListIsNotOverwrittenBeforeItIsRead() {
        Env env({}, false);
        QList<DownloadSnapshot> stored(1);
        stored[0].id = QStringLiteral("dl-5");
        QCoro::waitFor(env.history->save(stored));
        env.manager->add(QStringLiteral("http://127.0.0.1:1/early")); // before restore
        QCOMPARE(env.saved().value(0).id, QStringLiteral("dl-5"));
        QCoro::waitFor(env.manager->restore());
        QCOMPARE(env.manager->items().value(0)->id(), QStringLiteral("dl-5"));
    }

    void secondStartMakesTheFirstRunStale() {
        const QByteArray body = TestHttpServer::makeBody(300 * 1024, 13);
        TestHttpServer::Route route = bodyRoute(body);
        route.stallAfterBytes = 50000;
        server.setRoute(QStringLiteral("/twice.bin"), route);
        Env env;
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/twice.bin")).toString());
        QTRY_COMPARE(item->receivedBytes(), 50000);
        env.manager->pause(item);
        server.releaseStalled();
        route.stallAfterBytes = -1;
        server.setRoute(QStringLiteral("/twice.bin"), route);
        server.clearRequests();

        env.manager->start(item);
        env.manager->start(item); // the first run ends at its first wait
        QTRY_COMPARE(item->status(), Status::Completed);
        QCOMPARE(server.requestsFor(QStringLiteral("/twice.bin")).size(), 1);
        QCOMPARE(sha256(fileContent(*item->savedPath())), sha256(body));
        QCOMPARE(env.completed.size(), 1);
    }

    void redirectsAndUnknownLengthsComplete() {
        const QByteArray body = TestHttpServer::makeBody(200 * 1024, 21);
        TestHttpServer::Route target = bodyRoute(body);
        target.sendContentLength = false;
        server.setRoute(QStringLiteral("/target.dat"), target);
        TestHttpServer::Route hop;
        hop.redirectTo = QStringLiteral("/target.dat");
        server.setRoute(QStringLiteral("/hop"), hop);
        Env env;
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/hop")).toString());
        QTRY_COMPARE(item->status(), Status::Completed);
        QCOMPARE(item->totalBytes(), 0);
        QCOMPARE(item->progressValue(), -1.0);
        QCOMPARE(fileContent(*item->savedPath()), body);
    }

    void revealAnswersFromTheFileOperation() {
        server.setRoute(QStringLiteral("/shown.txt"), bodyRoute("x"));
        QStringList revealed;
        DownloadManagerOptions options;
        options.storage.reveal = [&revealed](QString path) -> QCoro::Task<bool> {
            revealed.append(path);
            co_return true;
        };
        Env env(options);
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/shown.txt")).toString());
        QVERIFY(!QCoro::waitFor(env.manager->reveal(item))); // nothing saved yet
        QTRY_COMPARE(item->status(), Status::Completed);
        QVERIFY(QCoro::waitFor(env.manager->reveal(item)));
        QCOMPARE(revealed, QStringList{*item->savedPath()});
        // The real operation answers false for a file that was moved away.
        QFile::remove(*item->savedPath());
        QVERIFY(!QCoro::waitFor(revealDownload(*item->savedPath())));
    }
};

QTEST_GUILESS_MAIN(TestDownloadManager)
#include "tst_download_manager.moc"
