// The download manager against a real loopback server, real files and real stores.
#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"
#include "support/test_http_server.h"

#include <QCoroTask>
#include <QCoroTimer>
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

// Reads the whole file at path; a file that cannot be opened reads as an empty array, so a missing
// file compares unequal to any non-empty body.
QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hex SHA-256 of the data; tests compare hashes instead of multi-megabyte arrays, so a mismatch
// prints two short strings instead of the bodies.
QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// One manager on its own preference file and download folder.
struct Env {
    // Holds both the preference file and the download folder and is deleted with the Env, so every
    // test starts with no saved list, no usage count and no downloaded files.
    QTemporaryDir dir;
    // Settings and download history both use this one file, so a second store opened on it reads
    // what the first one flushed.
    QString ini = dir.filePath(QStringLiteral("prefs.ini"));
    // Env never creates this folder; the first download into it does, as
    // downloadsIntoTheFolderByteForByte shows.
    QString downloads = dir.filePath(QStringLiteral("Downloads"));
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<DownloadHistoryStore> history;
    // Declared after settings and history, so it is destroyed before the stores it was given raw
    // pointers to.
    std::unique_ptr<DownloadManager> manager;
    // Items in the order the completion callback reported them; tests compare it to check that
    // exactly the expected downloads announced completion, and only once.
    QList<DownloadItem*> completed;

    // The stores are built first because the manager takes pointers to them. Settings are loaded
    // and the download folder is set before the manager exists, so its first download already
    // writes into the temporary folder. restore=false leaves the saved list unread, so a test can
    // seed the history and then call restore itself.
    explicit Env(DownloadManagerOptions options = {}, bool restore = true) {
        settings = std::make_unique<SettingsStore>(PreferenceLocation(ini));
        history = std::make_unique<DownloadHistoryStore>(PreferenceLocation(ini));
        QCoro::waitFor(settings->load());
        QCoro::waitFor(settings->setDownloadDirectory(downloads));
        makeManager(std::move(options), restore);
    }

    // Replacing manager is how tests simulate a restart after dispose(): the new manager shares
    // history and settings with the old one and restores what the old one saved. The callback
    // captures this Env, which owns the manager and so outlives it.
    void makeManager(DownloadManagerOptions options = {}, bool restore = true) {
        manager = std::make_unique<DownloadManager>(
            history.get(), [this](DownloadItem* item) { completed.append(item); }, settings.get(),
            std::move(options));
        // Without restore the manager has not read the saved list, which several tests need in
        // order to seed it first.
        if (restore)
            QCoro::waitFor(manager->restore());
    }

    // The saved list as the next start would read it (after this turn's save).
    QList<DownloadSnapshot> saved() {
        // Lets queued events run, so that a save the manager scheduled for this turn reaches the
        // store before it is flushed.
        QCoreApplication::processEvents();
        // Pushes pending writes to disk; without it the separate reader below could read an older
        // list.
        history->flush();
        // A second store on the same file, so the result comes from disk and not from the writer's
        // memory.
        DownloadHistoryStore reader{PreferenceLocation(ini)};
        return QCoro::waitFor(reader.load());
    }
    // Reads the usage counter straight from the preference file under its stored key, with 0 when
    // the key is absent, for example before any download has completed.
    qint64 savedUsage() {
        history->flush();
        QSettings prefs(ini, QSettings::IniFormat);
        return prefs.value(QStringLiteral("download_usage_v1"), 0).toLongLong();
    }
};

// A route with only a body set; status, headers, chunking, stalls and drops keep
// TestHttpServer::Route's defaults.
TestHttpServer::Route bodyRoute(const QByteArray& body) {
    TestHttpServer::Route route;
    route.body = body;
    return route;
}

// Holds a storage operation until it is opened, so that a test can act in the middle of it.
struct Gate {
    // Nothing here clears it again, so once it is set every pass, whether held or new, goes
    // straight through.
    bool open = false;
    // Counts the passes held right now; tests poll it, and waiting == 1 means one run is parked at
    // the gate.
    int waiting = 0;
    // Polls every millisecond on a timer instead of blocking, so the event loop keeps serving
    // transfers and test actions while the caller is held.
    QCoro::Task<> pass() {
        ++waiting;
        while (!open)
            co_await QCoro::sleepFor(1ms);
        --waiting;
    }
};

// A real file sink whose close waits at a gate.
class GatedCloseSink : public DownloadSink {
public:
    // Shares ownership of the real sink and of the gate; the test keeps its own handle on the gate
    // so it can open it.
    GatedCloseSink(std::shared_ptr<DownloadSink> inner, std::shared_ptr<Gate> gate)
        : m_inner(std::move(inner)), m_gate(std::move(gate)) {}
    void write(const QByteArray& chunk) override { m_inner->write(chunk); }
    // Only close waits: write goes straight through, so the whole body is already on disk in the
    // real file while the close is held.
    QCoro::Task<QString> close() override {
        co_await m_gate->pass();
        co_return co_await m_inner->close();
    }
    // abort, path and error pass to the inner sink unchanged, so an interruption during the hold
    // acts on the real file.
    QCoro::Task<> abort() override { co_await m_inner->abort(); }
    QString path() const override { return m_inner->path(); }
    std::optional<QString> error() const override { return m_inner->error(); }

private:
    std::shared_ptr<DownloadSink> m_inner;
    std::shared_ptr<Gate> m_gate;
};

// The factory opens the ordinary file sink first and then wraps it, so the file exists under its
// final name while only its close is held.
DownloadManagerOptions gatedClose(std::shared_ptr<Gate> gate) {
    DownloadManagerOptions options;
    options.storage.openSink = [gate](QString name, std::optional<QString> directory,
                                      std::optional<QString> path,
                                      bool append) -> QCoro::Task<std::shared_ptr<DownloadSink>> {
        std::shared_ptr<DownloadSink> sink =
            co_await openDownloadSink(name, directory, path, append);
        co_return std::make_shared<GatedCloseSink>(sink, gate);
    };
    return options;
}

// The factory waits before anything is opened, so no file exists on disk while the gate holds it,
// and an interruption there has no file to delete.
DownloadManagerOptions gatedOpen(std::shared_ptr<Gate> gate) {
    DownloadManagerOptions options;
    options.storage.openSink = [gate](QString name, std::optional<QString> directory,
                                      std::optional<QString> path,
                                      bool append) -> QCoro::Task<std::shared_ptr<DownloadSink>> {
        co_await gate->pass();
        co_return co_await openDownloadSink(name, directory, path, append);
    };
    return options;
}

// Only plain files, sorted by name, so the result compares reliably against a fixed list.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Appends raw bytes to an existing partial file, standing for a change made outside the manager.
// The checks record a failure if the file cannot be opened or the write comes up short.
void appendTo(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(file.write(data), data.size());
}

} // namespace

// One TestHttpServer serves every test. Routes set by one test stay in place until they are
// replaced, so each test sets every route it uses.
class TestDownloadManager : public QObject {
    Q_OBJECT

    TestHttpServer server;

private slots:
    // Every test builds its links from this server, so the run stops here if it cannot listen.
    void initTestCase() { QVERIFY(server.listen()); }
    // Clears the recorded requests before each test, so requestsFor() and requests() see only the
    // current test's traffic.
    void init() { server.clearRequests(); }

    void downloadsIntoTheFolderByteForByte() {
        // 3 * 1024 * 1024 + 17 = 3145745 bytes, an odd size, so it is not a multiple of any
        // power-of-two chunk size.
        const QByteArray body = TestHttpServer::makeBody(3 * 1024 * 1024 + 17);
        server.setRoute(QStringLiteral("/files/archive.zip"), bodyRoute(body));
        Env env;
        QSignalSpy changed(env.manager.get(), &DownloadManager::changed);
        DownloadItem* item =
            env.manager->add(server.url(QStringLiteral("/files/archive.zip")).toString());
        // The first download on an empty list gets id dl-0, and its name comes from the link's
        // last path segment.
        QCOMPARE(item->id(), QStringLiteral("dl-0"));
        QCOMPARE(item->fileName(), QStringLiteral("archive.zip"));
        // Waits up to 20 seconds, well beyond QTRY_COMPARE's default limit, since three megabytes
        // go through the real loopback connection.
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 20000);

        // savedPath is reported with native separators, so the expected path is converted the same
        // way.
        const QString expectedPath = QDir::toNativeSeparators(env.downloads + "/archive.zip");
        QCOMPARE(item->savedPath(), std::optional<QString>(expectedPath));
        // The partial path is cleared once the file is complete.
        QVERIFY(!item->partialPath());
        QCOMPARE(sha256(fileContent(expectedPath)), sha256(body));
        QCOMPARE(item->receivedBytes(), body.size());
        QCOMPARE(item->totalBytes(), body.size());
        QCOMPARE(env.completed, QList<DownloadItem*>{item});
        // More than three change announcements means progress was reported during the transfer,
        // not only at its start and end.
        QVERIFY(changed.count() > 3);
        // The used byte count equals the completed body; the same number is stored under
        // download_usage_v1, which is checked below.
        QCOMPARE(env.manager->usedBytes(), body.size());

        const auto request = server.requestsFor(QStringLiteral("/files/archive.zip")).value(0);
        // Asks for any type with identity encoding, so the server applies no content coding and
        // the bytes written are the bytes sent.
        QCOMPARE(request.header("accept"), QByteArray("*/*"));
        QCOMPARE(request.header("accept-encoding"), QByteArray("identity"));
        // A fresh download with no partial file asks for the whole body.
        QVERIFY(!request.hasHeader("range"));

        // The list reread from disk holds one entry for this download, with status completed and
        // the same path.
        const auto saved = env.saved();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0].status, QStringLiteral("completed"));
        QCOMPARE(saved[0].savedPath, std::optional<QString>(expectedPath));
        QCOMPARE(env.savedUsage(), body.size());
    }

    void namesFiles_data() {
        // Columns: the link path with any query, the Content-Disposition and Content-Type the
        // server sends (an empty value leaves the header out), the name the user chose (empty for
        // none) and the expected file name.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("disposition");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("customName");
        QTest::addColumn<QString>("expected");

        QTest::newRow("from the link") << "/a/report.pdf" << QByteArray() << QByteArray() << ""
                                       << "report.pdf";
        // filename* carries percent-encoded UTF-8; it is decoded and used instead of the link's
        // last segment.
        QTest::newRow("server's name wins over the link")
            << "/get?id=7" << QByteArray("attachment; filename*=UTF-8''na%C3%AFve%20file.txt")
            << QByteArray() << ""
            << "naïve file.txt";
        // A link without an extension gets one from the MIME type; the parameter after the
        // semicolon does not change it.
        QTest::newRow("extension from the content type")
            << "/report" << QByteArray() << QByteArray("application/pdf; charset=binary") << ""
            << "report.pdf";
        // The user's name is kept over the server's quoted one, and the extension still comes from
        // the content type, which gives mine.zip.
        QTest::newRow("user's name beats the server's")
            << "/x.bin" << QByteArray("attachment; filename=\"server.bin\"")
            << QByteArray("application/zip") << "mine"
            << "mine.zip";
        // Path parts in a server's name are dropped; only the last component is used, inside the
        // download folder.
        QTest::newRow("a server name cannot leave the folder")
            << "/y" << QByteArray("attachment; filename=\"../../escape.txt\"") << QByteArray() << ""
            << "escape.txt";
        // A reserved device name gets an underscore prefix.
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
        // Headers are added only for non-empty columns, so those rows test the fallback without
        // the header.
        if (!disposition.isEmpty())
            route.headers.append({"Content-Disposition", disposition});
        if (!contentType.isEmpty())
            route.headers.append({"Content-Type", contentType});
        // Routes are keyed by path alone, so "/get?id=7" registers at "/get" while the query still
        // reaches the server.
        server.setRoute(QUrl(path).path(), route);
        Env env;
        // The two-argument add passes the user's name; an empty string means none was chosen.
        DownloadItem* item = env.manager->add(server.url(path).toString(), customName);
        QTRY_COMPARE(item->status(), Status::Completed);
        QCOMPARE(QFileInfo(*item->savedPath()).fileName(), expected);
        // Absolute folders are compared, so a name with ".." removed is shown to land in the
        // download folder itself and not in a parent.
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
        // Creates the folder and an existing file.bin, so both downloads must pass over the taken
        // name.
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
        // Which download gets which suffix is not fixed, so the two names are sorted before
        // comparing.
        QStringList names{QFileInfo(*first->savedPath()).fileName(),
                          QFileInfo(*second->savedPath()).fileName()};
        names.sort();
        QCOMPARE(names, (QStringList{"file (1).bin", "file (2).bin"}));
        // The file that was already there is left untouched.
        QCOMPARE(fileContent(env.downloads + "/file.bin"), QByteArray("keep me"));
        // Each numbered file holds the full body, so neither download wrote into the other's file.
        QCOMPARE(fileContent(*first->savedPath()), route.body);
        QCOMPARE(fileContent(*second->savedPath()), route.body);
    }

    void pauseThenResumeByRange() {
        // 1 MiB body; the server stops sending after 300000 bytes and keeps the connection open.
        const QByteArray body = TestHttpServer::makeBody(1024 * 1024, 3);
        TestHttpServer::Route route = bodyRoute(body);
        route.stallAfterBytes = 300000;
        server.setRoute(QStringLiteral("/resume.bin"), route);
        Env env;
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/resume.bin")).toString());
        // Bytes arrive asynchronously, and the stall makes 300000 an exact point at which to wait.
        QTRY_COMPARE(item->receivedBytes(), 300000);
        env.manager->pause(item);
        QCOMPARE(item->status(), Status::Paused);
        // Pausing keeps the received count as it was.
        QCOMPARE(item->receivedBytes(), 300000);
        const QString partial = *item->partialPath();
        // The file is closed asynchronously after the pause, so its size on disk is polled until
        // it reaches 300000.
        QTRY_COMPARE(QFileInfo(partial).size(), 300000);
        // The paused status is saved at once, before any further action.
        QCOMPARE(env.saved().value(0).status, QStringLiteral("paused"));

        // -1 turns the stall off; the replacement route serves the whole body and honours Range.
        route.stallAfterBytes = -1;
        server.setRoute(QStringLiteral("/resume.bin"), route);
        // Frees the connection that is still held from the first request.
        server.releaseStalled();
        env.manager->start(item);
        QTRY_COMPARE(item->status(), Status::Completed);
        const auto requests = server.requestsFor(QStringLiteral("/resume.bin"));
        QCOMPARE(requests.size(), 2);
        // The second request asks from byte 300000, the length of the partial file, and the server
        // answers with the rest.
        QCOMPARE(requests[1].header("range"), QByteArray("bytes=300000-"));
        QCOMPARE(item->totalBytes(), body.size());
        // The finished file is the partial file itself, completed in place under the same path.
        QCOMPARE(*item->savedPath(), partial);
        QCOMPARE(sha256(fileContent(partial)), sha256(body));
    }

    void resumeAfterADroppedConnectionIsByteIdentical() {
        // 2 MiB body, 2097152 bytes; the server closes the connection after sending 700001 bytes.
        const QByteArray body = TestHttpServer::makeBody(2 * 1024 * 1024, 5);
        TestHttpServer::Route route = bodyRoute(body);
        route.dropAfterBytes = 700001;
        server.setRoute(QStringLiteral("/drop.bin"), route);
        Env env;
        // Resumed by hand here; on its own it would try again.
        QCoro::waitFor(env.settings->setAutoRetry(false));
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/drop.bin")).toString());
        // The dropped connection fails the download with a message and keeps the partial file.
        QTRY_COMPARE(item->status(), Status::Failed);
        QVERIFY(!item->errorText().isEmpty());
        QVERIFY(item->partialPath());
        // The partial file's length equals receivedBytes, so nothing written before the failure
        // was lost or doubled.
        QCOMPARE(QFileInfo(*item->partialPath()).size(), item->receivedBytes());
        QVERIFY(item->receivedBytes() > 0);

        // The replacement route serves the whole body and honours Range.
        server.setRoute(QStringLiteral("/drop.bin"), bodyRoute(body));
        env.manager->start(item);
        QTRY_COMPARE(item->status(), Status::Completed);
        // The expected start is the final size minus the bytes the resume brought in. When the
        // file ends at 2097152 bytes this gives 2097152 - 1397151 = 700001, so the resume must ask
        // from exactly the point where the drop cut it off.
        QCOMPARE(
            server.requestsFor(QStringLiteral("/drop.bin")).last().header("range"),
            "bytes=" +
                QByteArray::number(QFileInfo(*item->savedPath()).size() - (body.size() - 700001)) +
                "-");
        QCOMPARE(sha256(fileContent(*item->savedPath())), sha256(body));
        // error() is cleared once the resumed run completes.
        QVERIFY(!item->error());
    }

    void serverIgnoringTheRangeRewritesFromTheStart() {
        // 600 KiB body. With honourRange false the server answers 200 with the whole body even to
        // a Range request.
        const QByteArray body = TestHttpServer::makeBody(600 * 1024, 11);
        TestHttpServer::Route route = bodyRoute(body);
        route.honourRange = false;
        route.stallAfterBytes = 200000;
        server.setRoute(QStringLiteral("/norange.bin"), route);
        Env env;
        DownloadItem* item =
            env.manager->add(server.url(QStringLiteral("/norange.bin")).toString());
        // The first run stops at exactly 200000 bytes because of the stall.
        QTRY_COMPARE(item->receivedBytes(), 200000);
        env.manager->pause(item);
        server.releaseStalled();
        route.stallAfterBytes = -1;
        server.setRoute(QStringLiteral("/norange.bin"), route);
        env.manager->start(item);
        QTRY_COMPARE(item->status(), Status::Completed);
        // The manager still asks from 200000; the server's full answer then has to replace the
        // file instead of extending it.
        QCOMPARE(server.requestsFor(QStringLiteral("/norange.bin")).last().header("range"),
                 QByteArray("bytes=200000-"));
        // receivedBytes counts the whole body once, not 200000 plus the body.
        QCOMPARE(item->receivedBytes(), body.size());
        QCOMPARE(sha256(fileContent(*item->savedPath())), sha256(body)); // no second copy appended
    }

    void failuresEndOnlyTheirDownload_data() {
        // Columns: a link (a path starting with "/" is made absolute on the test server) and text
        // the error must contain, matched without regard to case.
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
        // A space in the host and a bad percent escape make the link unparsable.
        QTest::newRow("unparsable link") << "http://exa mple.com/%zz"
                                         << "Invalid link";
        QTest::newRow("unsupported scheme") << "ftp://example.com/file"
                                            << "only http and https";
        // A file link is turned down as invalid and not read.
        QTest::newRow("file scheme") << "file:///etc/passwd"
                                     << "Invalid link";
        // "refused" is a marker that the test replaces with a local port no longer listening.
        QTest::newRow("refused connection") << "refused"
                                            << "refused";
    }

    void failuresEndOnlyTheirDownload() {
        QFETCH(QString, link);
        QFETCH(QString, message);
        // Each status route answers with a short error page under that status code.
        for (int code : {404, 416, 500}) {
            TestHttpServer::Route route = bodyRoute("error page");
            route.status = code;
            server.setRoute(QStringLiteral("/status/%1").arg(code), route);
        }
        // /loop redirects to itself, so following it never ends.
        TestHttpServer::Route loop;
        loop.redirectTo = QStringLiteral("/loop");
        server.setRoute(QStringLiteral("/loop"), loop);
        server.setRoute(QStringLiteral("/fine.bin"), bodyRoute("fine"));
        if (link.startsWith('/'))
            link = server.url(link).toString();
        if (link == QLatin1String("refused")) {
            // Listening reserves a free local port; the server is destroyed at the end of this
            // block, so connections to that port are refused when the download tries it.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            link = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort());
        }

        Env env;
        // Each fails at once, as without automatic retries.
        QCoro::waitFor(env.settings->setAutoRetry(false));
        // The two run together; good completing shows that a failure stays within its own
        // download.
        DownloadItem* bad = env.manager->add(link);
        DownloadItem* good = env.manager->add(server.url(QStringLiteral("/fine.bin")).toString());
        QTRY_COMPARE(bad->status(), Status::Failed);
        QVERIFY2(bad->errorText().contains(message, Qt::CaseInsensitive),
                 qPrintable(bad->errorText()));
        QTRY_COMPARE(good->status(), Status::Completed);
        // Only good reported completion; the failed download did not.
        QCOMPARE(env.completed, QList<DownloadItem*>{good});
        // bad was added first, so index 0 is its saved entry, and its error is saved as shown.
        QCOMPARE(env.saved().value(0).error, bad->error());
        // For HTTP status failures the message ends with the full link.
        if (link.contains(QLatin1String("/status/")))
            QVERIFY(bad->errorText().endsWith(link)); // the message names the link
    }

    void unwritableFolderFailsWithAMessage() {
        server.setRoute(QStringLiteral("/w.bin"), bodyRoute("data"));
        Env env;
        // A plain file placed where the folder's parent should be, so creating "sub" beneath it
        // fails.
        QFile blocker(env.dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The new folder applies to downloads added after this point.
        QCoro::waitFor(env.settings->setDownloadDirectory(blocker.fileName() + "/sub"));
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/w.bin")).toString());
        QTRY_COMPARE(item->status(), Status::Failed);
        QVERIFY2(item->errorText().contains(QLatin1String("Cannot create the folder")),
                 qPrintable(item->errorText()));
        QVERIFY(!item->partialPath()); // a file that could not be opened has no path
        // The saved entry has no partial path either.
        QVERIFY(!env.saved().value(0).partialPath);
    }

    void fullDiskFailsWithoutWaitingForTheWholeBody() {
        // On Linux /dev/full exists and every write to it fails with "No space left on device";
        // elsewhere the test is skipped.
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("needs /dev/full");
        TestHttpServer::Route route = bodyRoute(TestHttpServer::makeBody(4 * 1024 * 1024));
        server.setRoute(QStringLiteral("/full.bin"), route);
        DownloadManagerOptions options;
        // The factory ignores name, folder, path and append and always opens /dev/full, unbuffered
        // so that the first write reports the error instead of a later flush.
        options.storage.openSink = [](QString, std::optional<QString>, std::optional<QString>,
                                      bool) -> QCoro::Task<std::shared_ptr<DownloadSink>> {
            auto file = std::make_unique<QFile>(QStringLiteral("/dev/full"));
            file->open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            co_return std::make_shared<FileDownloadSink>(std::move(file));
        };
        Env env(options);
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/full.bin")).toString());
        QTRY_COMPARE(item->status(), Status::Failed);
        QVERIFY2(item->errorText().startsWith(QLatin1String("Cannot write to")) &&
                     item->errorText().endsWith(QLatin1String(": No space left on device")),
                 qPrintable(item->errorText()));
        // Receiving less than the 4 MiB body shows the failure ends the transfer early instead of
        // after the whole body arrives.
        QVERIFY(item->receivedBytes() < route.body.size());
    }

    void stopDiscardsProgressAndItsFile() {
        TestHttpServer::Route route = bodyRoute(TestHttpServer::makeBody(512 * 1024));
        // 512 KiB body stalled after 100000 bytes, so each download here is caught mid-transfer.
        route.stallAfterBytes = 100000;
        server.setRoute(QStringLiteral("/stop.bin"), route);
        Env env;
        DownloadItem* running =
            env.manager->add(server.url(QStringLiteral("/stop.bin")).toString());
        QTRY_COMPARE(running->receivedBytes(), 100000);
        const QString partial = *running->partialPath();
        env.manager->stop(running);
        // Stop returns the item to Queued: the received count, elapsed time and partial path are
        // reset, and only the total stays.
        QCOMPARE(running->status(), Status::Queued);
        QCOMPARE(running->receivedBytes(), 0);
        QCOMPARE(running->totalBytes(), route.body.size()); // the size stays known
        QCOMPARE(running->elapsedMillis(), 0);
        QVERIFY(!running->partialPath());
        // The partial file is deleted asynchronously, so its absence is polled.
        QTRY_VERIFY(!QFileInfo::exists(partial));

        // A paused download's closed partial file goes too, so nothing is left behind.
        DownloadItem* paused = env.manager->add(server.url(QStringLiteral("/stop.bin")).toString());
        QTRY_COMPARE(paused->receivedBytes(), 100000);
        env.manager->pause(paused);
        const QString pausedPartial = *paused->partialPath();
        // The paused file's close is asynchronous, so its size is polled before the stop.
        QTRY_COMPARE(QFileInfo(pausedPartial).size(), 100000);
        env.manager->stop(paused);
        QTRY_VERIFY(!QFileInfo::exists(pausedPartial));
        // Frees both stalled connections, so the next start gets a fresh response.
        server.releaseStalled();

        // Starting again begins a fresh file from byte 0.
        route.stallAfterBytes = -1;
        server.setRoute(QStringLiteral("/stop.bin"), route);
        env.manager->start(running);
        QTRY_COMPARE(running->status(), Status::Completed);
        // No Range header: the restart fetches from byte 0.
        QVERIFY(!server.requestsFor(QStringLiteral("/stop.bin")).last().hasHeader("range"));
        // The new file holds exactly the body, with nothing left from the discarded partial file.
        QCOMPARE(fileContent(*running->savedPath()), route.body);
    }

    void removeDeletesFilesOnlyWhenAsked() {
        server.setRoute(QStringLiteral("/keep.bin"), bodyRoute("keep"));
        TestHttpServer::Route stalled = bodyRoute(TestHttpServer::makeBody(300000));
        // /part.bin stalls after 1000 bytes, so the third download can be paused mid-transfer.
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
        // false leaves the completed file on disk.
        env.manager->remove(kept, false);
        // true deletes a completed file as well as a partial one.
        env.manager->remove(gone, true);
        env.manager->remove(partial, true);
        // A second remove of an item no longer listed changes nothing.
        env.manager->remove(partial, true); // no longer listed: nothing happens
        // At least one change announcement for each of the three real removals.
        QVERIFY(changed.count() >= 3);
        QCOMPARE(env.manager->count(), 0);
        QVERIFY(QFileInfo::exists(keptPath));
        QTRY_VERIFY(!QFileInfo::exists(gonePath));
        QTRY_VERIFY(!QFileInfo::exists(partialPath));
        // The saved list on disk is empty after the three removals.
        QVERIFY(env.saved().isEmpty());
        // Frees the connection still stalled on /part.bin.
        server.releaseStalled();
    }

    // A stop, pause or remove while the run closes its finished file wins over the run.
    void interruptionsDuringTheFinalCloseWin_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("stop") << "stop";
        QTest::newRow("pause") << "pause";
        QTest::newRow("remove") << "remove";
    }

    void interruptionsDuringTheFinalCloseWin() {
        QFETCH(QString, action);
        // 200 KiB body, 204800 bytes, sent without stalls, so the run reaches its final close on
        // its own.
        const QByteArray body = TestHttpServer::makeBody(200 * 1024, 31);
        server.setRoute(QStringLiteral("/closing.bin"), bodyRoute(body));
        auto gate = std::make_shared<Gate>();
        Env env(gatedClose(gate));
        DownloadItem* item =
            env.manager->add(server.url(QStringLiteral("/closing.bin")).toString());
        QTRY_COMPARE(gate->waiting, 1); // the body is in, the close is held
        // partialPath still names the file while its close is held.
        const QString path = *item->partialPath();
        if (action == QLatin1String("stop"))
            env.manager->stop(item);
        else if (action == QLatin1String("pause"))
            env.manager->pause(item);
        else
            env.manager->remove(item, false);
        // Lets the held close finish; the run must then find it was interrupted and not report
        // completion.
        gate->open = true;
        // 100 ms gives the finishing run time to announce anything it would.
        QTest::qWait(100);
        QVERIFY(env.completed.isEmpty()); // no "Download complete" for it

        if (action == QLatin1String("pause")) {
            QCOMPARE(item->status(), Status::Paused);
            QCOMPARE(env.saved().value(0).status, QStringLiteral("paused"));
            QCOMPARE(fileContent(path), body);
            // The partial file already holds everything: resuming completes without a body.
            env.manager->start(item);
            QTRY_COMPARE(item->status(), Status::Completed);
            // Range starts at 200 * 1024 = 204800, the whole body's length, because the paused
            // partial file already holds every byte.
            QCOMPARE(server.requestsFor(QStringLiteral("/closing.bin")).last().header("range"),
                     "bytes=" + QByteArray::number(body.size()) + "-");
            QCOMPARE(*item->savedPath(), path);
            QCOMPARE(fileContent(path), body);
            return;
        }
        // For stop and remove the finished file is deleted once the held close ends.
        QTRY_VERIFY(!QFileInfo::exists(path));
        if (action == QLatin1String("stop")) {
            // Stop leaves a queued item with no saved path, and that status is saved.
            QCOMPARE(item->status(), Status::Queued);
            QVERIFY(!item->savedPath());
            QCOMPARE(env.saved().value(0).status, QStringLiteral("queued"));
        } else {
            // Remove takes the item out of the list and out of the saved list.
            QCOMPARE(env.manager->count(), 0);
            QVERIFY(env.saved().isEmpty());
        }
    }

    // An interruption while the run opens its file: stop and remove leave no file behind,
    // pause keeps it, and the next start writes under the same name.
    void interruptionsWhileTheFileOpens_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("stop") << "stop";
        QTest::newRow("remove") << "remove";
        QTest::newRow("pause then start") << "pause then start";
        QTest::newRow("stop then start") << "stop then start";
    }

    void interruptionsWhileTheFileOpens() {
        QFETCH(QString, action);
        // 100 KiB body; the only hold is at the gate before the file is opened.
        const QByteArray body = TestHttpServer::makeBody(100 * 1024, 37);
        server.setRoute(QStringLiteral("/opening.bin"), bodyRoute(body));
        auto gate = std::make_shared<Gate>();
        Env env(gatedOpen(gate));
        DownloadItem* item =
            env.manager->add(server.url(QStringLiteral("/opening.bin")).toString());
        // The run is parked before any file exists.
        QTRY_COMPARE(gate->waiting, 1);
        if (action.startsWith(QLatin1String("stop")))
            env.manager->stop(item);
        else if (action == QLatin1String("remove"))
            env.manager->remove(item, false);
        else
            env.manager->pause(item);
        // Here a second start comes while the first run is still held, so two runs pass the gate
        // once it opens.
        if (action.endsWith(QLatin1String("then start")))
            env.manager->start(item);
        gate->open = true;
        // Without a restart nothing may be left in the folder once the held open has run.
        if (!action.endsWith(QLatin1String("then start"))) {
            // 150 ms lets the released open finish and clean up.
            QTest::qWait(150);
            QCOMPARE(filesIn(env.downloads), QStringList());
            return;
        }
        QTRY_COMPARE(item->status(), Status::Completed);
        // The restarted run writes under opening.bin and not under a numbered name left taken by
        // the interrupted run.
        QCOMPARE(QFileInfo(*item->savedPath()).fileName(), QStringLiteral("opening.bin"));
        QCOMPARE(fileContent(*item->savedPath()), body);
        // Exactly one file remains, so the interrupted run left nothing of its own behind.
        QTRY_COMPARE(filesIn(env.downloads), QStringList{QStringLiteral("opening.bin")});
    }

    // A download whose file was deleted by the user, and whose name a later download took,
    // never acts on the later download's file.
    void anOldDownloadLeavesANewFileAlone_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("stop") << "stop";
        QTest::newRow("remove with files") << "remove";
        QTest::newRow("start") << "start";
    }

    void anOldDownloadLeavesANewFileAlone() {
        QFETCH(QString, action);
        // Two versions of different size and seed, so each file's content shows which download
        // wrote it.
        const QByteArray first = TestHttpServer::makeBody(300 * 1024, 41);
        const QByteArray second = TestHttpServer::makeBody(200 * 1024, 43);
        TestHttpServer::Route route = bodyRoute(first);
        // The first body stalls after 100000 bytes, so old can be paused there.
        route.stallAfterBytes = 100000;
        server.setRoute(QStringLiteral("/same-name.bin"), route);
        Env env;
        const QString link = server.url(QStringLiteral("/same-name.bin")).toString();
        DownloadItem* old = env.manager->add(link);
        QTRY_COMPARE(old->receivedBytes(), 100000);
        env.manager->pause(old);
        // Frees the held connection before the route is replaced.
        server.releaseStalled();
        const QString path = *old->partialPath();
        QTRY_COMPARE(QFileInfo(path).size(), 100000);
        QTRY_VERIFY(env.saved().value(0).fileSize.has_value()); // recorded when it was closed
        QVERIFY(QFile::remove(path));                           // the user deletes the file

        // From now on the link serves the second body, to later and to any restart of old.
        server.setRoute(QStringLiteral("/same-name.bin"), bodyRoute(second));
        DownloadItem* later = env.manager->add(link);
        QTRY_COMPARE(later->status(), Status::Completed);
        QCOMPARE(*later->savedPath(), path); // the name was free again

        if (action == QLatin1String("stop")) {
            // Stop would delete old's partial file; the path now belongs to later and must
            // survive.
            env.manager->stop(old);
        } else if (action == QLatin1String("remove")) {
            // Removing with files must not delete later's file under the same path.
            env.manager->remove(old, true);
        } else {
            // Starting old again must not append to, or overwrite, later's file under its former
            // path.
            env.manager->start(old);
            QTRY_COMPARE(old->status(), Status::Completed);
            QVERIFY(*old->savedPath() != path); // a fresh file of its own
            // old's own new file holds the second body, since the route serves it now.
            QCOMPARE(fileContent(*old->savedPath()), second);
        }
        // Waits 100 ms for any file operation the action set off.
        QTest::qWait(100);
        // The shared path still holds later's bytes, and later is still completed.
        QCOMPARE(fileContent(path), second);
        QCOMPARE(later->status(), Status::Completed);
    }

    // Links as browsers hand them over are fetched, percent-encoded where they must be.
    void linksAsBrowsersSendThem_data() {
        // Columns: path and query as a browser passes them, the path the route is registered
        // under, and the request target the server must receive.
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<QString>("routePath");
        QTest::addColumn<QByteArray>("target");
        // "|" in the query goes out as %7C while "+" is sent unchanged.
        QTest::newRow("bar in the query")
            << "/fonts.bin?family=Roboto|Open+Sans"
            << "/fonts.bin" << QByteArray("/fonts.bin?family=Roboto%7COpen+Sans");
        // A space in the path goes out as %20; the route is registered under the decoded path.
        QTest::newRow("blank in the path") << "/a b.bin"
                                           << "/a b.bin" << QByteArray("/a%20b.bin");
        // Braces and caret in the query are percent-encoded.
        QTest::newRow("braces and caret") << "/c.bin?x={y}^z"
                                          << "/c.bin" << QByteArray("/c.bin?x=%7By%7D%5Ez");
    }

    void linksAsBrowsersSendThem() {
        QFETCH(QString, pathAndQuery);
        QFETCH(QString, routePath);
        QFETCH(QByteArray, target);
        server.setRoute(routePath, bodyRoute("fetched"));
        Env env;
        // Built by hand, not with server.url(), so the link keeps the raw characters as a browser
        // hands them over.
        const QString link =
            QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(pathAndQuery);
        DownloadItem* item = env.manager->add(link);
        // Waits for either end, so a failure shows its message through QVERIFY2 instead of a
        // timeout.
        QTRY_VERIFY(item->status() == Status::Completed || item->status() == Status::Failed);
        QVERIFY2(item->status() == Status::Completed, qPrintable(item->errorText()));
        QCOMPARE(fileContent(*item->savedPath()), QByteArray("fetched"));
        // target is the path and query exactly as they arrived on the request line.
        QCOMPARE(server.requestsFor(routePath).value(0).target, target);
        // The item keeps the link as given; only the request is encoded.
        QCOMPARE(item->url(), link); // the link itself stays as given
    }

    // Every download has its own connection: a dozen from one server all move at once.
    void aDozenDownloadsFromOneServerRunAtOnce() {
        constexpr int count = 12;
        QList<QByteArray> bodies;
        for (int i = 0; i < count; ++i) {
            // Each body differs in size and seed, so a file that got another download's bytes
            // fails its hash.
            bodies.append(TestHttpServer::makeBody(256 * 1024 + i, 100 + i));
            TestHttpServer::Route route = bodyRoute(bodies.last());
            // 8 KiB chunks every 10 ms with a stall after 32 KiB: each response stops after four
            // chunks and holds its connection.
            route.chunkSize = 8 * 1024;
            route.chunkDelayMs = 10;
            route.stallAfterBytes = 32 * 1024;
            server.setRoute(QStringLiteral("/many/%1.bin").arg(i), route);
        }
        Env env;
        QList<DownloadItem*> items;
        for (int i = 0; i < count; ++i)
            items.append(
                env.manager->add(server.url(QStringLiteral("/many/%1.bin").arg(i)).toString()));
        // Each one has sent its request and received its first bytes, all at the same time.
        QTRY_COMPARE_WITH_TIMEOUT(server.stalledCount(), count, 10000);
        // Twelve connections open at once, so no download waits for another.
        QCOMPARE(server.openConnectionCount(), count);
        for (DownloadItem* item : items) {
            // Each has exactly the 32 KiB sent before the stall and is still downloading.
            QTRY_COMPARE(item->receivedBytes(), 32 * 1024);
            QCOMPARE(item->status(), Status::Downloading);
        }
        QCOMPARE(env.manager->clientCount(), 2); // six transfers per client
        // Frees all twelve connections so each can finish.
        server.releaseStalled();
        for (int i = 0; i < count; ++i) {
            // Each of the twelve gets up to 20 seconds to complete.
            QTRY_COMPARE_WITH_TIMEOUT(items[i]->status(), Status::Completed, 20000);
            QCOMPARE(sha256(fileContent(*items[i]->savedPath())), sha256(bodies[i]));
        }
    }

    // A server that stops sending fails the download after the stall timeout, saying so (at its
    // last attempt; with retries off, the first).
    void aStallFailsWithAReadableMessage_data() {
        QTest::addColumn<bool>("beforeTheHead");
        QTest::newRow("before the head") << true;
        QTest::newRow("in the body") << false;
    }

    void aStallFailsWithAReadableMessage() {
        QFETCH(bool, beforeTheHead);
        TestHttpServer::Route route = bodyRoute(TestHttpServer::makeBody(200 * 1024));
        // 200 KiB body that stops after 50000 bytes and stays silent.
        route.stallAfterBytes = 50000;
        server.setRoute(QStringLiteral("/stall.bin"), route);
        QTcpServer silent; // accepts and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        DownloadManagerOptions options;
        // A 300 ms stall timeout; the message gives it as 0.3 seconds.
        options.transferTimeout = 300ms;
        Env env(options);
        // What the last attempt shows; here the first is the last.
        QCoro::waitFor(env.settings->setAutoRetry(false));
        // Before the head: the silent listener never answers. In the body: the route sends 50000
        // bytes and goes quiet.
        const QString link = beforeTheHead
                                 ? QStringLiteral("http://127.0.0.1:%1/x").arg(silent.serverPort())
                                 : server.url(QStringLiteral("/stall.bin")).toString();
        DownloadItem* item = env.manager->add(link);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Failed, 5000);
        QCOMPARE(item->errorText(), QStringLiteral("No data received for 0.3 seconds"));
        if (!beforeTheHead) {
            QCOMPARE(item->receivedBytes(), 50000);
            // The partial file keeps the 50000 bytes received, so a later start can resume.
            QCOMPARE(QFileInfo(*item->partialPath()).size(), 50000); // kept for a resume
        }
        // Frees the stalled connection for later tests.
        server.releaseStalled();
    }

    // Removing many downloads takes each run of neighbours out in one step, from the back, so
    // that every announced range is right when it is announced; the list is saved once.
    void removingManyAnnouncesRunsOfNeighbours() {
        // Not restored yet, so the stored list below is saved before the manager reads it.
        Env env({}, false);
        // Ten paused entries dl-0 to dl-9; being paused, none of them starts a transfer.
        QList<DownloadSnapshot> stored(10);
        for (int i = 0; i < stored.size(); ++i) {
            stored[i].id = QStringLiteral("dl-%1").arg(i);
            stored[i].status = QStringLiteral("paused");
        }
        QCoro::waitFor(env.history->save(stored));
        QCoro::waitFor(env.manager->restore());
        QList<DownloadItem*> items = env.manager->items();
        // itemsRemoved carries the first and last index of each removed run.
        QSignalSpy removed(env.manager.get(), &DownloadManager::itemsRemoved);
        QSignalSpy saves(env.history.get(), &DownloadHistoryStore::listSaved);
        // Out of order, with a duplicate and one that is no longer in the list.
        DownloadItem* gone = items[0];
        // Removing dl-0 on its own first makes gone an entry that is no longer listed when the
        // bulk call comes.
        env.manager->remove(gone, false);
        // Lets the save for that first removal run, so the spies, once cleared, count only the
        // bulk call.
        QCoreApplication::processEvents();
        removed.clear();
        saves.clear();
        env.manager->remove({items[9], items[2], items[6], items[3], items[8], items[2], gone},
                            false);
        // Indexes in the list after dl-0 left: dl-2,3 at 1..2, dl-6 at 5, dl-8,9 at 7..8.
        QCOMPARE(removed.count(), 3);
        // Going from the back, taking 7..8 out leaves indexes 5 and 1..2 unchanged, so each later
        // range still matches the list as it stands when announced.
        QCOMPARE(removed[0], (QList<QVariant>{7, 8}));
        QCOMPARE(removed[1], (QList<QVariant>{5, 5}));
        QCOMPARE(removed[2], (QList<QVariant>{1, 2}));
        QStringList left;
        for (const DownloadItem* item : env.manager->items())
            left.append(item->id());
        // The duplicate and the already removed entry add no further removals.
        QCOMPARE(left, (QStringList{"dl-1", "dl-4", "dl-5", "dl-7"}));
        QCOMPARE(env.saved().size(), 4);
        // One save for the whole bulk call.
        QCOMPARE(saves.count(), 1);
    }

    // Bulk changes over many downloads in one turn write the saved list once.
    void bulkChangesSaveTheListOnce() {
        Env env({}, false);
        // 500 paused entries, each with a link to port 1 and 10 bytes received.
        QList<DownloadSnapshot> stored(500);
        for (int i = 0; i < stored.size(); ++i) {
            stored[i].id = QStringLiteral("dl-%1").arg(i);
            stored[i].url = QStringLiteral("http://127.0.0.1:1/%1").arg(i);
            stored[i].status = QStringLiteral("paused");
            stored[i].receivedBytes = 10;
        }
        QCoro::waitFor(env.history->save(stored));
        QCoro::waitFor(env.manager->restore());
        QSignalSpy saves(env.history.get(), &DownloadHistoryStore::listSaved);
        // stopAll changes every entry to queued within one turn.
        env.manager->stopAll();
        // The last entry's status shows the whole list was written.
        QCOMPARE(env.saved().value(499).status, QStringLiteral("queued"));
        QCOMPARE(saves.count(), 1);
        // 500 single removals in one loop still cost one save, so the count only goes from 1 to 2.
        for (DownloadItem* item : env.manager->items())
            env.manager->remove(item, false);
        QVERIFY(env.saved().isEmpty());
        QCOMPARE(saves.count(), 2);
    }

    // Resume never splices two versions of a file: each server behaviour ends with the file
    // equal to the server's current version, or with the download failed under a named message.
    void resumeNeverSplicesTwoVersions_data() {
        QTest::addColumn<QString>("row");
        // Named by the existing column comment: "first", "second" or the failure text.
        QTest::addColumn<QString>("expect"); // "first", "second", or the failure's text
        const QStringList rows{
            "206 continuing",
            "200 to a range request",
            "file changed, same size, new ETag",
            "file changed, same size, new Last-Modified",
            // A server that serves ranges but does not look at If-Range answers 206 from the
            // new file; only the validators it names tell the versions apart.
            "file changed, same size, new ETag, If-Range ignored",
            "file changed, same size, new Last-Modified, If-Range ignored",
            "weak ETag only",
            "no validator at all",
            "206 with a wrong start",
            "206 with a wrong total",
            "206 without Content-Range",
            "416 with the file complete",
            "416 with a different size",
            "416 without Content-Range",
            "redirect during resume",
            "partial file shorter",
            "partial file longer",
            "partial file longer than the whole",
            "partial file removed",
            "connection dropped mid-body",
        };
        for (const QString& row : rows) {
            // Rows where the server's file changed end with the second version; "416 with a
            // different size" counts as changed because the server reports a total other than the
            // partial's length. All other rows end with the first version.
            const bool changed = row.startsWith(QLatin1String("file changed")) ||
                                 row == QLatin1String("416 with a different size");
            QTest::newRow(qPrintable(row)) << row << (changed ? "second" : "first");
        }
        // The one row expected to fail, so its expect column holds the start of the error text.
        QTest::newRow("206 answering a request without Range")
            << "206 answering a request without Range"
            << "The server sent part of the file when the whole file was asked for";
    }

    void resumeNeverSplicesTwoVersions() {
        QFETCH(QString, row);
        QFETCH(QString, expect);
        const QString path = QStringLiteral("/version.bin");
        // 1 MiB, 1048576 bytes; the first run stops at byte 300000.
        const qint64 size = 1024 * 1024;
        const qint64 cut = 300000;
        const QByteArray first = TestHttpServer::makeBody(size, 51);
        // first and second have the same length and different content, except in the
        // different-size row, where second is 500000 bytes.
        QByteArray second = TestHttpServer::makeBody(size, 53);
        if (row == QLatin1String("416 with a different size"))
            second = TestHttpServer::makeBody(500000, 53);
        // etag1 and etag2 are strong ETags; date1 and date2 are Last-Modified values for the two
        // versions.
        const QByteArray etag1 = "\"v1\"", etag2 = "\"v2\"";
        const QByteArray date1 = "Tue, 15 Dec 2026 10:00:00 GMT";
        const QByteArray date2 = "Wed, 16 Dec 2026 10:00:00 GMT";

        TestHttpServer::Route before = bodyRoute(first);
        // Validators the first run sees: a weak ETag only, Last-Modified only, none at all, or by
        // default both a strong ETag and Last-Modified.
        if (row == QLatin1String("weak ETag only"))
            before.headers = {{"ETag", "W/\"v1\""}};
        else if (row.contains(QLatin1String("Last-Modified")))
            before.headers = {{"Last-Modified", date1}};
        else if (row != QLatin1String("no validator at all"))
            before.headers = {{"ETag", etag1}, {"Last-Modified", date1}};
        // Copied before the drop or stall is added, so the resumed route sends its body without
        // interruption.
        TestHttpServer::Route after = before;
        if (row == QLatin1String("connection dropped mid-body"))
            before.dropAfterBytes = cut;
        else
            before.stallAfterBytes = cut;

        if (row == QLatin1String("200 to a range request")) {
            after.honourRange = false;
        } else if (row.startsWith(QLatin1String("file changed, same size, new ETag"))) {
            after = bodyRoute(second);
            after.headers = {{"ETag", etag2}, {"Last-Modified", date2}};
        } else if (row.startsWith(QLatin1String("file changed, same size, new Last-Modified"))) {
            after = bodyRoute(second);
            after.headers = {{"Last-Modified", date2}};
        } else if (row == QLatin1String("206 with a wrong start")) {
            // A 206 whose Content-Range starts at 0 instead of the asked 300000.
            after.rangedStatus = 206;
            after.rangedHeaders = {{"Content-Range", "bytes 0-99999/1048576"}};
            after.rangedBody = first.first(100000);
        } else if (row == QLatin1String("206 with a wrong total")) {
            after.rangedStatus = 206;
            // A 206 whose total, 2000000, disagrees with the 1048576-byte file.
            after.rangedHeaders = {{"Content-Range", "bytes 300000-1048575/2000000"}};
            after.rangedBody = first.sliced(cut);
        } else if (row == QLatin1String("206 without Content-Range")) {
            // A 206 with no Content-Range at all.
            after.rangedStatus = 206;
            after.rangedBody = first.sliced(cut);
        } else if (row == QLatin1String("416 with a different size")) {
            // The server now has second, 500000 bytes, and answers a Range with 416 naming that
            // total.
            after = bodyRoute(second);
            after.rangedStatus = 416;
            after.rangedHeaders = {{"Content-Range", "bytes */500000"}};
        } else if (row == QLatin1String("416 without Content-Range")) {
            after.rangedStatus = 416;
        } else if (row == QLatin1String("redirect during resume")) {
            // The unchanged route moves to /moved.bin, and the original path only redirects there.
            server.setRoute(QStringLiteral("/moved.bin"), after);
            after = TestHttpServer::Route{};
            after.redirectTo = QStringLiteral("/moved.bin");
        }

        // With If-Range ignored the server serves the asked range even when the validator no
        // longer matches; only the changed validators it sends reveal the new version.
        if (row.endsWith(QLatin1String("If-Range ignored")))
            after.honourIfRange = false;

        // This row needs no first run: the very first request, without Range, is answered 206 with
        // bytes 100-199, and the download must fail.
        if (row == QLatin1String("206 answering a request without Range")) {
            TestHttpServer::Route partOnly = bodyRoute(first.first(100));
            partOnly.status = 206;
            partOnly.headers = {{"Content-Range", "bytes 100-199/1048576"}};
            server.setRoute(path, partOnly);
            Env env;
            DownloadItem* item = env.manager->add(server.url(path).toString());
            QTRY_COMPARE(item->status(), Status::Failed);
            QVERIFY2(item->errorText().startsWith(expect), qPrintable(item->errorText()));
            return;
        }

        server.setRoute(path, before);
        Env env;
        QCoro::waitFor(env.settings->setAutoRetry(false)); // the dropped row resumes by hand
        DownloadItem* item = env.manager->add(server.url(path).toString());
        // The dropped row fails on its own; every other row is paused at the cut.
        if (row == QLatin1String("connection dropped mid-body")) {
            QTRY_COMPARE(item->status(), Status::Failed);
        } else {
            QTRY_COMPARE(item->receivedBytes(), cut);
            env.manager->pause(item);
            server.releaseStalled();
        }
        const QString partial = *item->partialPath();
        // Waits until the closed file's size matches receivedBytes.
        QTRY_COMPARE(QFileInfo(partial).size(), item->receivedBytes());

        // What happened to the partial file meanwhile.
        if (row == QLatin1String("416 with the file complete") ||
            row == QLatin1String("416 with a different size")) {
            // Appends the rest of first, so the partial file holds all 1048576 bytes.
            appendTo(partial, first.sliced(QFileInfo(partial).size())); // it holds the whole
            if (row == QLatin1String("416 with the file complete"))
                after.rangedStatus = 416,
                after.rangedHeaders = {{"Content-Range", "bytes */1048576"}};
        } else if (row == QLatin1String("partial file shorter")) {
            // Shrinks the file to 100000 bytes, below the 300000 received.
            QVERIFY(QFile::resize(partial, 100000));
        } else if (row == QLatin1String("partial file longer")) {
            // Adds the next 50000 bytes of first, so the file holds 350000.
            appendTo(partial, first.sliced(QFileInfo(partial).size(), 50000));
        } else if (row == QLatin1String("partial file longer than the whole")) {
            // The whole first body plus extra bytes, so the file is longer than the server's
            // version.
            appendTo(partial, first.sliced(QFileInfo(partial).size()) + "extra bytes");
        } else if (row == QLatin1String("partial file removed")) {
            QVERIFY(QFile::remove(partial));
        }
        // The length on disk at resume time, for example 100000 or 350000 in the shorter and
        // longer rows, so the Range checked below must follow the file, not receivedBytes.
        const qint64 resumeFrom = QFileInfo(partial).size();

        server.setRoute(path, after);
        // Cleared so that the first recorded request is the resume's own.
        server.clearRequests();
        env.manager->start(item);
        // Without this wait the dropped row's earlier Failed status would end the next wait before
        // the new run had done anything.
        QTRY_VERIFY(!server.requests().isEmpty()); // the new run has begun
        QTRY_VERIFY(item->status() == Status::Completed || item->status() == Status::Failed);
        QVERIFY2(item->status() == Status::Completed, qPrintable(item->errorText()));
        const QByteArray expected = expect == QLatin1String("first") ? first : second;
        // The file matches one whole version, never a mix of both.
        QCOMPARE(sha256(fileContent(*item->savedPath())), sha256(expected));
        QCOMPARE(item->receivedBytes(), expected.size());

        // What the resume asked for.
        const QList<kvt::test::RecordedRequest> requests = server.requests();
        QVERIFY(!requests.isEmpty());
        const kvt::test::RecordedRequest& resume = requests.first();
        // With the partial file gone the resume asks for the whole body with no Range.
        if (row == QLatin1String("partial file removed")) {
            QVERIFY(!resume.hasHeader("range"));
            return;
        }
        QCOMPARE(resume.header("range"), "bytes=" + QByteArray::number(resumeFrom) + "-");
        // If-Range carries the strong ETag when there is one, otherwise the Last-Modified date,
        // and is absent for a weak ETag or no validator.
        QByteArray ifRange = etag1;
        if (row == QLatin1String("weak ETag only") || row == QLatin1String("no validator at all"))
            ifRange.clear();
        else if (row.contains(QLatin1String("Last-Modified")))
            ifRange = date1;
        QCOMPARE(resume.header("if-range"), ifRange);
        // The redirect is followed with the same Range and If-Range as the first request.
        if (row == QLatin1String("redirect during resume")) {
            const auto moved = server.requestsFor(QStringLiteral("/moved.bin"));
            QCOMPARE(moved.size(), 1);
            QCOMPARE(moved[0].header("range"), resume.header("range"));
            QCOMPARE(moved[0].header("if-range"), resume.header("if-range"));
        }
        // A 416 naming a total equal to the partial's length completes the download with that one
        // request.
        if (row == QLatin1String("416 with the file complete"))
            QCOMPARE(requests.size(), 1); // nothing fetched again
    }

    void aWebPagesRequestWaitsForTheUser() {
        server.setRoute(QStringLiteral("/asked.bin"), bodyRoute("asked"));
        server.setRoute(QStringLiteral("/other.bin"), bodyRoute("other"));
        Env env;
        DownloadRequest request;
        request.url = server.url(QStringLiteral("/asked.bin")).toString();
        // A page of the file's own site, on this machine: its whole address is sent, and it may
        // reach the server.
        request.referer = server.url(QStringLiteral("/page")).toString();
        // The user agent and cookies are sent with the request but kept apart from what is saved.
        request.userAgent = QStringLiteral("Browser/1.0");
        request.cookies = QStringLiteral("session=s3cr3t");
        // askedBy marks a download requested by a web page; it waits paused for the user's answer.
        request.askedBy = QStringLiteral("http://localhost:8080");
        DownloadItem* asked = env.manager->add(request);
        QCOMPARE(asked->status(), Status::Paused);
        // askedByText shows the asking origin as given.
        QCOMPARE(asked->askedByText(), QStringLiteral("http://localhost:8080"));

        // The list keeps the question and what the browser sent, never the cookies.
        auto saved = env.saved();
        QCOMPARE(saved.value(0).askedBy, request.askedBy);
        QCOMPARE(saved.value(0).referer, request.referer);
        QCOMPARE(saved.value(0).userAgent, request.userAgent);
        // Neither the list file nor the preference file holds the cookie value.
        QVERIFY(!fileContent(DownloadHistoryStore::listFile(env.ini)).contains("s3cr3t"));
        QVERIFY(!fileContent(env.ini).contains("s3cr3t"));

        // "Start all" is no answer to a web page's request; starting that download is.
        DownloadItem* other = env.manager->add(server.url(QStringLiteral("/other.bin")).toString());
        // Paused by the user, unlike asked, so startAll may resume it.
        env.manager->pause(other);
        env.manager->startAll();
        QTRY_COMPARE(other->status(), Status::Completed);
        QCOMPARE(asked->status(), Status::Paused);
        // No request reached /asked.bin while it waited.
        QVERIFY(server.requestsFor(QStringLiteral("/asked.bin")).isEmpty());
        env.manager->start(asked);
        QTRY_COMPARE(asked->status(), Status::Completed);
        // Starting it answers the question: askedBy is cleared, in memory and in the saved list.
        QVERIFY(!asked->askedBy());
        const auto sent = server.requestsFor(QStringLiteral("/asked.bin")).value(0);
        // The referer is sent in encoded form; the user agent and cookies go out as given.
        QCOMPARE(sent.header("referer"), server.url(QStringLiteral("/page")).toEncoded());
        QCOMPARE(sent.header("user-agent"), QByteArray("Browser/1.0"));
        QCOMPARE(sent.header("cookie"), QByteArray("session=s3cr3t"));
        QVERIFY(!env.saved().value(0).askedBy);

        // A restart brings an unanswered question back.
        request.url = server.url(QStringLiteral("/asked.bin?again")).toString();
        env.manager->add(request);
        // dispose and a new manager on the same stores simulate a restart.
        env.manager->dispose();
        env.makeManager();
        const QList<DownloadItem*> restored = env.manager->items();
        QCOMPARE(restored.size(), 3);
        // The third item is the unanswered one: still paused, with its question and referer, and
        // without cookies, since they were never saved.
        QCOMPARE(restored[2]->status(), Status::Paused);
        QCOMPARE(restored[2]->askedBy(), request.askedBy);
        QCOMPARE(restored[2]->referer(), request.referer);
        QVERIFY(!restored[2]->cookies());
    }

    void restoreBringsTheListBack() {
        const QByteArray body = TestHttpServer::makeBody(400 * 1024, 9);
        TestHttpServer::Route route = bodyRoute(body);
        // 400 KiB body, 409600 bytes, stalled after 150000.
        route.stallAfterBytes = 150000;
        server.setRoute(QStringLiteral("/restore.bin"), route);
        Env env;
        DownloadItem* item =
            env.manager->add(server.url(QStringLiteral("/restore.bin")).toString());
        // A second download with a custom name and a link to port 1.
        env.manager->add(QStringLiteral("http://127.0.0.1:1/never"), QStringLiteral("custom.txt"));
        QTRY_COMPARE(item->receivedBytes(), 150000);
        const QString partial = *item->partialPath();
        // The application ends while the download runs: the saved list says "downloading".
        env.manager->dispose();
        QCOMPARE(env.saved().value(0).status, QStringLiteral("downloading"));
        // Frees the connection held by the disposed manager.
        server.releaseStalled();

        env.makeManager();
        const auto items = env.manager->items();
        QCOMPARE(items.size(), 2);
        DownloadItem* restored = items[0];
        QCOMPARE(restored->id(), QStringLiteral("dl-0"));
        QCOMPARE(restored->status(), Status::Paused); // nothing starts by itself
        // The restored item points at the same partial file.
        QCOMPARE(restored->partialPath(), std::optional<QString>(partial));
        QCOMPARE(items[1]->fileName(), QStringLiteral("custom.txt"));
        // The custom-name flag survives the restart as well as the name.
        QVERIFY(items[1]->customName());
        // Ids continue after the restored dl-0 and dl-1.
        QCOMPARE(env.manager->add(QStringLiteral("http://127.0.0.1:1/x"))->id(),
                 QStringLiteral("dl-2"));

        route.stallAfterBytes = -1;
        server.setRoute(QStringLiteral("/restore.bin"), route);
        env.manager->start(restored);
        QTRY_COMPARE(restored->status(), Status::Completed);
        // With the file at its full 409600 bytes this gives 409600 - 259600 = 150000, so the
        // resume asks from exactly where the partial file ended.
        QCOMPARE(server.requestsFor(QStringLiteral("/restore.bin")).last().header("range"),
                 QByteArray("bytes=") +
                     QByteArray::number(QFileInfo(partial).size() - (body.size() - 150000)) + "-");
        QCOMPARE(sha256(fileContent(partial)), sha256(body));
    }

    void restoreReadsIdsAndStatuses() {
        // Not restored, so the three entries below are saved first.
        Env env({}, false);
        QList<DownloadSnapshot> stored(3);
        stored[0].id = QStringLiteral("dl-3");
        stored[0].status = QStringLiteral("completed");
        stored[1].id = QStringLiteral("dl-10");
        // An unknown status string, read back as Paused.
        stored[1].status = QStringLiteral("weird");
        // An id with no number after the dash.
        stored[2].id = QStringLiteral("dl-x");
        stored[2].status = QStringLiteral("failed");
        stored[2].elapsedMillis = 61000;
        QCoro::waitFor(env.history->save(stored));
        QSignalSpy changed(env.manager.get(), &DownloadManager::changed);
        QCoro::waitFor(env.manager->restore());
        // The whole restore is announced with one change.
        QCOMPARE(changed.count(), 1);
        const auto items = env.manager->items();
        QCOMPARE(items[0]->status(), Status::Completed);
        QCOMPARE(items[1]->status(), Status::Paused);
        QCOMPARE(items[2]->status(), Status::Failed);
        QCOMPARE(items[2]->elapsedMillis(), 61000);
        // The highest number among the restored ids is 10, from dl-10, so the next id is dl-11;
        // dl-x contributes nothing.
        QCOMPARE(env.manager->add(QStringLiteral("http://127.0.0.1:1/a"))->id(),
                 QStringLiteral("dl-11"));

        QCoro::waitFor(env.manager->restore()); // once only
        // Three restored entries plus dl-11; the second restore added nothing.
        QCOMPARE(env.manager->count(), 4);
    }

    void restoreReadsAddedDates_data() {
        // Columns: the stored addedAt text and the time it must read as, or an invalid QDateTime
        // when the text must be rejected.
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QDateTime>("added");
        const QDateTime morning(QDate(2026, 12, 17), QTime(8, 3, 7), Qt::UTC);
        QTest::newRow("as written") << QStringLiteral("2026-12-17T08:03:07Z") << morning;
        // The same instant written with a one-hour offset reads the same.
        QTest::newRow("with an offset") << QStringLiteral("2026-12-17T09:03:07+01:00") << morning;
        // Milliseconds are kept: 250 ms later than the plain row.
        QTest::newRow("with milliseconds")
            << QStringLiteral("2026-12-17T08:03:07.250Z") << morning.addMSecs(250);
        // An impossible day, hour 24, a letter for a digit or a sign in the year each make the
        // date invalid.
        QTest::newRow("no such day") << QStringLiteral("2026-02-30T08:03:07Z") << QDateTime();
        QTest::newRow("no such hour") << QStringLiteral("2026-12-17T24:03:07Z") << QDateTime();
        QTest::newRow("a letter for a digit")
            << QStringLiteral("2O26-12-17T08:03:07Z") << QDateTime();
        QTest::newRow("a sign for a digit")
            << QStringLiteral("-026-12-17T08:03:07Z") << QDateTime();
    }

    void restoreReadsAddedDates() {
        QFETCH(QString, saved);
        QFETCH(QDateTime, added);
        Env env({}, false);
        QList<DownloadSnapshot> stored(1);
        stored[0].id = QStringLiteral("dl-0");
        stored[0].addedAt = saved;
        QCoro::waitFor(env.history->save(stored));
        QCoro::waitFor(env.manager->restore());
        const QDateTime restored = env.manager->items().value(0)->addedAt();
        // Compares validity and epoch milliseconds, so the same instant in another time spec still
        // passes.
        QCOMPARE(restored.isValid(), added.isValid());
        if (added.isValid())
            QCOMPARE(restored.toMSecsSinceEpoch(), added.toMSecsSinceEpoch());
    }

    void emptySavedListLeavesTheManagerAlone() {
        // Not restored, so the download below is added while the saved list is still unread.
        Env env({}, false);
        // It waits for the user, so no transfer of its own announces anything meanwhile.
        DownloadRequest request;
        request.url = QStringLiteral("http://127.0.0.1:1/early");
        request.askedBy = QStringLiteral("https://site.example");
        // The early download gets id dl-0 and stays paused waiting for the user.
        DownloadItem* early = env.manager->add(request);
        QSignalSpy changed(env.manager.get(), &DownloadManager::changed);
        QCoro::waitFor(env.manager->restore());
        // Restoring an empty list leaves the early item in place and announces no change.
        QCOMPARE(env.manager->items(), QList<DownloadItem*>{early});
        QCOMPARE(changed.count(), 0);
        QCOMPARE(env.saved().value(0).url,
                 QStringLiteral("http://127.0.0.1:1/early")); // saved once it was safe
        // The early download took dl-0, so the next is dl-1.
        QCOMPARE(env.manager->add(QStringLiteral("http://127.0.0.1:1/b"))->id(),
                 QStringLiteral("dl-1"));
    }

    void savedListIsNotOverwrittenBeforeItIsRead() {
        Env env({}, false);
        QList<DownloadSnapshot> stored(1);
        stored[0].id = QStringLiteral("dl-5");
        // A saved list with one entry, dl-5, written before the manager has read anything.
        QCoro::waitFor(env.history->save(stored));
        env.manager->add(QStringLiteral("http://127.0.0.1:1/early")); // before restore
        // Adding before restore did not save over the stored list.
        QCOMPARE(env.saved().value(0).id, QStringLiteral("dl-5"));
        QCoro::waitFor(env.manager->restore());
        // After restore the restored dl-5 is first in the list.
        QCOMPARE(env.manager->items().value(0)->id(), QStringLiteral("dl-5"));
    }

    void secondStartMakesTheFirstRunStale() {
        const QByteArray body = TestHttpServer::makeBody(300 * 1024, 13);
        TestHttpServer::Route route = bodyRoute(body);
        // 300 KiB body stalled after 50000 bytes, then paused there.
        route.stallAfterBytes = 50000;
        server.setRoute(QStringLiteral("/twice.bin"), route);
        Env env;
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/twice.bin")).toString());
        QTRY_COMPARE(item->receivedBytes(), 50000);
        env.manager->pause(item);
        server.releaseStalled();
        route.stallAfterBytes = -1;
        server.setRoute(QStringLiteral("/twice.bin"), route);
        // Cleared so that only requests made by the two starts are counted.
        server.clearRequests();

        env.manager->start(item);
        env.manager->start(item); // the first run ends at its first wait
        QTRY_COMPARE(item->status(), Status::Completed);
        // One request only: the first start made none before the second replaced it.
        QCOMPARE(server.requestsFor(QStringLiteral("/twice.bin")).size(), 1);
        QCOMPARE(sha256(fileContent(*item->savedPath())), sha256(body));
        // The item reported completion once.
        QCOMPARE(env.completed.size(), 1);
    }

    void redirectsAndUnknownLengthsComplete() {
        const QByteArray body = TestHttpServer::makeBody(200 * 1024, 21);
        TestHttpServer::Route target = bodyRoute(body);
        // The body goes out with no Content-Length, reached through a redirect from /hop.
        target.sendContentLength = false;
        server.setRoute(QStringLiteral("/target.dat"), target);
        TestHttpServer::Route hop;
        hop.redirectTo = QStringLiteral("/target.dat");
        server.setRoute(QStringLiteral("/hop"), hop);
        Env env;
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/hop")).toString());
        QTRY_COMPARE(item->status(), Status::Completed);
        // With no length known the total stays 0 and the progress value is -1.0.
        QCOMPARE(item->totalBytes(), 0);
        QCOMPARE(item->progressValue(), -1.0);
        QCOMPARE(fileContent(*item->savedPath()), body);
    }

    void revealAnswersFromTheFileOperation() {
        server.setRoute(QStringLiteral("/shown.txt"), bodyRoute("x"));
        QStringList revealed;
        DownloadManagerOptions options;
        // Replaces the reveal operation with a hook that records each path and answers true.
        options.storage.reveal = [&revealed](QString path) -> QCoro::Task<bool> {
            revealed.append(path);
            co_return true;
        };
        Env env(options);
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/shown.txt")).toString());
        QVERIFY(!QCoro::waitFor(env.manager->reveal(item))); // nothing saved yet
        QTRY_COMPARE(item->status(), Status::Completed);
        // Once the file exists reveal answers what the hook returned.
        QVERIFY(QCoro::waitFor(env.manager->reveal(item)));
        // The hook ran only once, so the reveal before completion never reached it.
        QCOMPARE(revealed, QStringList{*item->savedPath()});
        // The real operation answers false for a file that was moved away.
        QFile::remove(*item->savedPath());
        QVERIFY(!QCoro::waitFor(revealDownload(*item->savedPath())));
    }
};

// Runs the tests under QCoreApplication, whose event loop QTRY, QCoro and the test server rely on.
QTEST_GUILESS_MAIN(TestDownloadManager)
#include "tst_download_manager.moc"
