// The engine keeps the user's files, the user's machine and the user's secrets safe: a file
// that vanishes is not reported done, a file that took a download's name is left alone, a full
// disk says so, links that lead back to KVT or into the local network from elsewhere are
// refused, cookies and passwords go nowhere they should not, and no more downloads run at once
// than the settings allow.
#include "core/network/extension_server_io.h"
#include "core/util/links.h"
#include "support/engine_env.h"
#include "support/loopback.h"
#include "support/test_certificate.h"

#include <QFileInfo>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

#include <sched.h>

using namespace kvt;
using namespace kvt::test;
using namespace std::chrono_literals;

namespace {

bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

TestHttpServer::Route stalled(const QByteArray& body, qint64 after) {
    TestHttpServer::Route route = bodyRoute(body);
    route.stallAfterBytes = after;
    return route;
}

// A resolver of made-up names that records what it was asked.
struct FakeResolver {
    QHash<QString, QHostAddress> table;
    QStringList asked;

    std::function<QCoro::Task<QList<QHostAddress>>(QString)> function() {
        return [this](QString host) -> QCoro::Task<QList<QHostAddress>> {
            asked.append(host);
            if (const auto it = table.constFind(host); it != table.cend())
                co_return QList<QHostAddress>{*it};
            co_return QList<QHostAddress>{};
        };
    }
};

// A tmpfs of the test's own at a folder, in a mount namespace of the test process's own.
class SmallDisk {
public:
    SmallDisk(const QString& folder, const QByteArray& size) : m_folder(folder) {
        static const bool privateMounts =
            ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        QDir().mkpath(folder);
        m_mounted = privateMounts && ::mount("tmpfs", QFile::encodeName(folder).constData(),
                                             "tmpfs", 0, ("size=" + size).constData()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace

class TestDownloadSafety : public QObject {
    Q_OBJECT

    TestHttpServer server;

private slots:
    void initTestCase() { QVERIFY(server.listen()); }
    void init() { server.clearRequests(); }
    void cleanup() { server.releaseStalled(); }

    // A file deleted (or its folder, or replaced by another) while it is written never ends
    // as a completed download; a later Retry starts a file of its own.
    void aFileThatVanishesIsNotCompleted_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("file deleted") << "file deleted";
        QTest::newRow("folder deleted") << "folder deleted";
        QTest::newRow("file replaced") << "file replaced";
    }

    void aFileThatVanishesIsNotCompleted() {
        QFETCH(QString, what);
        const QByteArray body = TestHttpServer::makeBody(400 * 1024, 107);
        const QString path = QStringLiteral("/vanish/%1.bin").arg(QTest::currentDataTag());
        server.setRoute(path, stalled(body, 100000));
        EngineEnv env;
        DownloadItem* item = env.manager->add(server.url(path).toString());
        QTRY_COMPARE(item->receivedBytes(), 100000);
        const QString partial = *item->partialPath();
        const QByteArray users = "the user's own file, not to be touched";
        if (what == QLatin1String("folder deleted")) {
            QVERIFY(QDir(env.downloads).removeRecursively());
        } else {
            QVERIFY(QFile::remove(partial));
            if (what == QLatin1String("file replaced"))
                QVERIFY(writeFile(partial, users));
        }
        server.setRoute(path, bodyRoute(body));
        server.releaseStalled();

        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Failed, 10000);
        QCOMPARE(item->errorText(), QStringLiteral("The file was removed while downloading."));
        QVERIFY(env.completed.isEmpty());
        QVERIFY(!item->savedPath());
        QVERIFY(!item->partialPath()); // the path is no longer the download's
        QCOMPARE(env.saved().value(0).status, QStringLiteral("failed"));
        if (what == QLatin1String("file replaced"))
            QCOMPARE(fileContent(partial), users);

        env.manager->start(item);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 10000);
        QVERIFY(!server.requestsFor(path).last().hasHeader("range"));
        QCOMPARE(sha256(fileContent(*item->savedPath())), sha256(body));
        if (what == QLatin1String("file replaced")) {
            QVERIFY(*item->savedPath() != partial);
            QCOMPARE(fileContent(partial), users);
        }
    }

    // A list saved by the earlier release has no file identity: its partial file is resumed
    // only when its size is what the download counted; any other file that took the name is
    // left as it is and the download starts again under a fresh name.
    void anEntryWithoutIdentity_data() {
        QTest::addColumn<bool>("ownFile");
        QTest::newRow("the size counted") << true;
        QTest::newRow("another file took the name") << false;
    }

    void anEntryWithoutIdentity() {
        QFETCH(bool, ownFile);
        const QByteArray body = TestHttpServer::makeBody(300 * 1024, 109);
        const QString path = QStringLiteral("/earlier/%1.bin")
                                 .arg(ownFile ? QLatin1String("own") : QLatin1String("other"));
        server.setRoute(path, bodyRoute(body));
        EngineEnv env(quickRetries(), false);
        const QString partial = QDir(env.downloads).filePath(QStringLiteral("earlier.bin"));
        const QByteArray users = "a letter the user saved under that name since";
        QVERIFY(writeFile(partial, ownFile ? body.first(120000) : users));
        DownloadSnapshot entry;
        entry.id = QStringLiteral("dl-4");
        entry.url = server.url(path).toString();
        entry.fileName = QStringLiteral("earlier.bin");
        entry.status = QStringLiteral("paused");
        entry.receivedBytes = 120000;
        entry.totalBytes = body.size();
        entry.partialPath = QDir::toNativeSeparators(partial);
        QCoro::waitFor(env.history->save({entry}));
        QCoro::waitFor(env.manager->restore());
        DownloadItem* item = env.manager->items().value(0);
        QVERIFY(item);
        QVERIFY(!item->fileIdentity());

        env.manager->start(item);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 10000);
        const RecordedRequest request = server.requestsFor(path).value(0);
        QCOMPARE(sha256(fileContent(*item->savedPath())), sha256(body));
        if (ownFile) {
            QCOMPARE(request.header("range"), QByteArray("bytes=120000-"));
            QCOMPARE(QDir::toNativeSeparators(*item->savedPath()), entry.partialPath);
        } else {
            QVERIFY(!request.hasHeader("range"));
            QCOMPARE(fileContent(partial), users);
            QCOMPARE(QFileInfo(*item->savedPath()).fileName(), QStringLiteral("earlier (1).bin"));
            QCOMPARE(item->fileName(), QStringLiteral("earlier (1).bin"));
        }
    }

    // A full disk names the system's reason, also when data arrives in small pieces.
    void aFullDiskSaysWhy() {
        EngineEnv env;
        SmallDisk disk(env.downloads, "192k");
        if (!disk.isMounted())
            QSKIP("mounting a small tmpfs needs root and a private mount namespace");
        TestHttpServer::Route route = bodyRoute(TestHttpServer::makeBody(2 * 1024 * 1024, 113));
        route.chunkSize = 3000;
        route.chunkDelayMs = 1;
        server.setRoute(QStringLiteral("/fills.bin"), route);
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/fills.bin")).toString());
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Failed, 20000);
        QVERIFY2(item->errorText().startsWith(QLatin1String("Cannot write to ")) &&
                     item->errorText().endsWith(QLatin1String(": No space left on device")),
                 qPrintable(item->errorText()));
        QCOMPARE(item->retryAttempt(), 0); // a full disk is not a passing trouble
        QVERIFY(item->receivedBytes() < route.body.size());
    }

    // A link, or a redirect, that leads back to KVT's own bridge would add itself without end.
    void linksToTheBridgeItselfAreRefused_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("redirected");
        QTest::newRow("redirect to 127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("redirect to localhost") << "localhost" << true;
        QTest::newRow("redirect to [::1]") << "[::1]" << true;
        QTest::newRow("redirect to one number") << "2130706433" << true;
        QTest::newRow("redirect to 127.1") << "127.1" << true;
        QTest::newRow("link to the bridge") << "127.0.0.1" << false;
    }

    void linksToTheBridgeItselfAreRefused() {
        QFETCH(QString, host);
        QFETCH(bool, redirected);
        EngineEnv env;
        const quint16 port = freeLoopbackPort();
        QCoro::waitFor(env.settings->setExtensionPort(port));
        QVERIFY(env.settings->extensionEnabled());
        // The bridge wired to the manager as the application wires it.
        QPointer<DownloadManager> manager(env.manager.get());
        ExtensionServer bridge([manager](const QString& link, const std::optional<QString>& name) {
            if (manager)
                manager->add(link, name);
        });
        QVERIFY(QCoro::waitFor(bridge.start(port)));

        const QString hop = QStringLiteral("/self/%1").arg(QTest::currentDataTag());
        const QString link = server.url(hop).toString();
        const QString bridgeAdd = QStringLiteral("http://%1:%2/add?url=%3")
                                      .arg(host)
                                      .arg(port)
                                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(link)));
        TestHttpServer::Route route;
        route.redirectTo = bridgeAdd;
        server.setRoute(hop, route);
        DownloadItem* item = env.manager->add(redirected ? link : bridgeAdd);
        QTRY_COMPARE(item->status(), Status::Failed);
        QCOMPARE(item->errorText(), QStringLiteral("The link leads to KVT's own browser bridge."));
        QCOMPARE(env.manager->count(), 1);
        QCOMPARE(item->retryAttempt(), 0);
        if (!redirected)
            return;

        // With the bridge off, the port is anybody's: a redirect to it is followed.
        QCoro::waitFor(bridge.stop());
        QCoro::waitFor(env.settings->setExtensionEnabled(false));
        server.setRoute(QStringLiteral("/elsewhere"), bodyRoute("fine"));
        TestHttpServer::Route other;
        other.redirectTo = server.url(QStringLiteral("/elsewhere")).toString();
        server.setRoute(hop, other);
        env.manager->start(item);
        QTRY_COMPARE(item->status(), Status::Completed);
    }

    // A redirect from elsewhere into this machine or the local network is refused; links given
    // directly to local addresses, and redirects among them, are fetched. Made-up host names
    // reach the test server through it as a proxy, and a resolver of the test's says where they
    // lead: a second 127/8 address would be no "elsewhere", since it is this machine too.
    void redirectsIntoTheLocalNetwork_data() {
        QTest::addColumn<QString>("from");    // the link's host
        QTest::addColumn<QString>("to");      // the redirect's host, with its port
        QTest::addColumn<QString>("refusal"); // empty: fetched
        const QString local = QStringLiteral("Redirect to a local address refused.");
        const QString unresolved =
            QStringLiteral("Redirect to a host name that does not resolve refused.");
        QTest::newRow("public to loopback") << "files.example"
                                            << "127.0.0.1:PORT" << local;
        QTest::newRow("public to localhost") << "files.example"
                                             << "localhost:PORT" << local;
        QTest::newRow("public to a private name") << "files.example"
                                                  << "router.example" << local;
        QTest::newRow("public to a private address") << "files.example"
                                                     << "192.168.1.1" << local;
        QTest::newRow("public to link-local") << "files.example"
                                              << "169.254.169.254" << local;
        QTest::newRow("public to IPv6 unique local") << "files.example"
                                                     << "[fd00::5]" << local;
        QTest::newRow("public to carrier-grade NAT") << "files.example"
                                                     << "100.64.0.1" << local;
        QTest::newRow("public to a name in 198.18/15") << "files.example"
                                                       << "bench.example" << local;
        QTest::newRow("public to 192.0.0/24") << "files.example"
                                              << "192.0.0.8" << local;
        QTest::newRow("public to IPv4 multicast") << "files.example"
                                                  << "239.255.255.250" << local;
        QTest::newRow("public to IPv6 site-local") << "files.example"
                                                   << "[fec0::1]" << local;
        QTest::newRow("public to IPv6 multicast") << "files.example"
                                                  << "[ff02::1]" << local;
        QTest::newRow("public to NAT64 of the router") << "files.example"
                                                       << "[64:ff9b::c0a8:101]" << local;
        QTest::newRow("public to local-use NAT64") << "files.example"
                                                   << "[64:ff9b:1::a00:5]" << local;
        // Qt keeps no failed lookup: its own, later, could find 127.0.0.1.
        QTest::newRow("public to a name that does not resolve") << "files.example"
                                                                << "nowhere.example" << unresolved;
        QTest::newRow("private to a name that does not resolve") << "nas.example"
                                                                 << "nowhere.example" << unresolved;
        QTest::newRow("public to public") << "files.example"
                                          << "mirror.example"
                                          << "";
        QTest::newRow("private to loopback") << "nas.example"
                                             << "127.0.0.1:PORT" << local;
        QTest::newRow("private to private") << "nas.example"
                                            << "printer.example"
                                            << "";
        QTest::newRow("loopback to loopback") << "127.0.0.1:PORT"
                                              << "127.0.0.1:PORT"
                                              << "";
        QTest::newRow("loopback to private") << "127.0.0.1:PORT"
                                             << "router.example"
                                             << "";
        QTest::newRow("a private link given directly") << "192.168.1.1"
                                                       << ""
                                                       << "";
    }

    void redirectsIntoTheLocalNetwork() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, refusal);
        const bool refused = !refusal.isEmpty();
        const QString port = QString::number(server.port());
        from.replace(QLatin1String("PORT"), port);
        to.replace(QLatin1String("PORT"), port);
        FakeResolver resolver;
        resolver.table = {{"files.example", QHostAddress("203.0.113.10")},
                          {"mirror.example", QHostAddress("198.51.100.7")},
                          {"router.example", QHostAddress("192.168.1.1")},
                          {"nas.example", QHostAddress("10.0.0.5")},
                          {"printer.example", QHostAddress("10.0.0.9")},
                          {"bench.example", QHostAddress("198.18.0.20")}};
        DownloadManagerOptions options = quickRetries();
        options.resolve = resolver.function();
        options.proxy =
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server.port());
        EngineEnv env(options);

        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString target = QStringLiteral("/target/") + tag;
        server.setRoute(target, bodyRoute("what the redirect leads to"));
        QString link = QStringLiteral("http://%1%2").arg(from, target);
        if (!to.isEmpty()) {
            TestHttpServer::Route hop;
            hop.redirectTo = QStringLiteral("http://%1%2").arg(to, target);
            server.setRoute(QStringLiteral("/hop/") + tag, hop);
            link = QStringLiteral("http://%1/hop/%2").arg(from, tag);
        }
        DownloadItem* item = env.manager->add(link);
        QTRY_VERIFY_WITH_TIMEOUT(
            item->status() == Status::Completed || item->status() == Status::Failed, 10000);
        if (refused) {
            QCOMPARE(item->errorText(), refusal);
            QVERIFY(server.requestsFor(target).isEmpty());
            QCOMPARE(item->retryAttempt(), 0);
        } else {
            QVERIFY2(item->status() == Status::Completed, qPrintable(item->errorText()));
            QCOMPARE(server.requestsFor(target).size(), 1);
        }
    }

    // A web page's link is checked as the page's own redirect to it would be: a page elsewhere
    // (or one that hides where it is, or a link the browser opened from mail) cannot make KVT
    // fetch this machine or the router, whether the download waited for the user's Start or
    // started at once.
    void aWebPagesLinkIsCheckedLikeARedirect_data() {
        QTest::addColumn<QString>("page"); // who handed the link over
        QTest::addColumn<QString>("to");   // the link's host
        QTest::addColumn<bool>("waits");
        QTest::addColumn<QString>("refusal"); // empty: fetched
        const QString local = QStringLiteral("A web page's link to a local address refused.");
        QTest::newRow("a page elsewhere to loopback") << "https://evil.example"
                                                      << "127.0.0.1:PORT" << false << local;
        QTest::newRow("a page elsewhere to the router, answered by the user")
            << "https://evil.example"
            << "router.example" << true << local;
        QTest::newRow("a page elsewhere to a private address") << "https://evil.example"
                                                               << "192.168.1.1" << false << local;
        QTest::newRow("a hidden page to loopback") << "null"
                                                   << "localhost:PORT" << true << local;
        QTest::newRow("an opened link to the router") << "opened-link"
                                                      << "192.168.1.1" << true << local;
        QTest::newRow("an opened link to a name that does not resolve")
            << "opened-link"
            << "nowhere.example" << false
            << "A web page's link to a host name that does not resolve refused.";
        QTest::newRow("a page elsewhere to another site") << "https://evil.example"
                                                          << "mirror.example" << false << "";
        QTest::newRow("a page on this machine to this machine") << "http://127.0.0.1:1"
                                                                << "127.0.0.1:PORT" << true << "";
        QTest::newRow("a page of the local network to the local network")
            << "http://nas.example"
            << "printer.example" << false << "";
    }

    void aWebPagesLinkIsCheckedLikeARedirect() {
        QFETCH(QString, page);
        QFETCH(QString, to);
        QFETCH(bool, waits);
        QFETCH(QString, refusal);
        to.replace(QLatin1String("PORT"), QString::number(server.port()));
        FakeResolver resolver;
        resolver.table = {{"evil.example", QHostAddress("203.0.113.66")},
                          {"mirror.example", QHostAddress("198.51.100.7")},
                          {"router.example", QHostAddress("192.168.1.1")},
                          {"nas.example", QHostAddress("10.0.0.5")},
                          {"printer.example", QHostAddress("10.0.0.9")}};
        DownloadManagerOptions options = quickRetries();
        options.resolve = resolver.function();
        options.proxy =
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server.port());
        EngineEnv env(options);

        const QString path = QStringLiteral("/asked/") +
                             QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        server.setRoute(path, bodyRoute("what the page asked for"));
        DownloadRequest request;
        request.url = QStringLiteral("http://%1%2").arg(to, path);
        request.linkedFrom = page;
        if (waits)
            request.askedBy = page;
        DownloadItem* item = env.manager->add(request);
        if (waits) {
            QCOMPARE(item->status(), Status::Paused);
            env.manager->start(item); // the user's answer
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            item->status() == Status::Completed || item->status() == Status::Failed, 10000);
        if (refusal.isEmpty()) {
            QVERIFY2(item->status() == Status::Completed, qPrintable(item->errorText()));
            QCOMPARE(server.requestsFor(path).size(), 1);
        } else {
            QCOMPARE(item->errorText(), refusal);
            QVERIFY(server.requestsFor(path).isEmpty());
        }
    }

    // The page goes to each server as a browser would name it there: its whole address (no
    // fragment) to its own site, its origin to any other, nothing from https to http; and the
    // saved list keeps only what the link's own server is sent.
    void refererAsBrowsersSendIt_data() {
        QTest::addColumn<QString>("page");     // "A" or "B" stand for the two servers' origins
        QTest::addColumn<QStringList>("hops"); // "a" or "b" and a path, the last one the file
        QTest::addColumn<QStringList>("sent"); // the Referer each hop receives ("" for none)
        QTest::addColumn<QString>("saved");    // null: none
        QTest::newRow("the page's own site")
            << "A/list?sort=size#top" << QStringList{"a/file"} << QStringList{"A/list?sort=size"}
            << "A/list?sort=size";
        QTest::newRow("another site")
            << "B/list?sort=size" << QStringList{"a/file"} << QStringList{"B/"} << "B/";
        QTest::newRow("a redirect to another site") << "A/list" << QStringList{"a/hop", "b/file"}
                                                    << QStringList{"A/list", "A/"} << "A/list";
        QTest::newRow("away and back") << "A/list" << QStringList{"a/hop", "b/back", "a/file"}
                                       << QStringList{"A/list", "A/", "A/list"} << "A/list";
        QTest::newRow("from an https page to an http link")
            << "https://files.example/list" << QStringList{"a/file"} << QStringList{""}
            << QString();
        QTest::newRow("a page that is no web address")
            << "about:blank" << QStringList{"a/file"} << QStringList{""} << QString();
    }

    void refererAsBrowsersSendIt() {
        QFETCH(QString, page);
        QFETCH(QStringList, hops);
        QFETCH(QStringList, sent);
        QFETCH(QString, saved);
        TestHttpServer other;
        QVERIFY(other.listen());
        const QString a = server.url(QString()).toString(QUrl::RemovePath);
        const QString b = other.url(QString()).toString(QUrl::RemovePath);
        const auto expand = [&](QString text) {
            if (text.startsWith(u'A'))
                return a + text.mid(1);
            if (text.startsWith(u'B'))
                return b + text.mid(1);
            return text;
        };
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const auto serverOf = [&](const QString& hop) -> TestHttpServer& {
            return hop.startsWith(u'a') ? server : other;
        };
        const auto pathOf = [&](const QString& hop) {
            return QStringLiteral("/referer/%1/%2").arg(tag, hop.mid(2));
        };
        for (qsizetype i = 0; i < hops.size(); ++i) {
            TestHttpServer::Route route = bodyRoute("the file");
            if (i + 1 < hops.size()) {
                route = {};
                route.redirectTo = serverOf(hops[i + 1]).url(pathOf(hops[i + 1])).toString();
            }
            serverOf(hops[i]).setRoute(pathOf(hops[i]), route);
        }
        EngineEnv env;
        DownloadRequest request;
        request.url = serverOf(hops[0]).url(pathOf(hops[0])).toString();
        request.referer = expand(page);
        DownloadItem* item = env.manager->add(request);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 10000);

        for (qsizetype i = 0; i < hops.size(); ++i) {
            const QList<RecordedRequest> seen = serverOf(hops[i]).requestsFor(pathOf(hops[i]));
            QVERIFY(!seen.isEmpty());
            // A retried request carries the page alike.
            for (const RecordedRequest& r : seen)
                QCOMPARE(QString::fromUtf8(r.header("referer")), expand(sent[i]));
        }
        const std::optional<QString> expectedSaved =
            saved.isNull() ? std::nullopt : std::optional<QString>(expand(saved));
        QCOMPARE(item->referer(), expectedSaved);
        QCOMPARE(env.saved().value(0).referer, expectedSaved);
    }

    // The browser's cookies go to the link's own site only, on every request there.
    void cookiesStayWithTheLinksSite_data() {
        QTest::addColumn<QStringList>("hops"); // "a" or "b" and a path, the last one the file
        QTest::newRow("no redirect") << QStringList{"a/file"};
        QTest::newRow("same site") << QStringList{"a/hop", "a/file"};
        QTest::newRow("another port") << QStringList{"a/hop", "b/file"};
        QTest::newRow("away and back") << QStringList{"a/hop", "b/back", "a/file"};
    }

    void cookiesStayWithTheLinksSite() {
        QFETCH(QStringList, hops);
        TestHttpServer other;
        QVERIFY(other.listen());
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const auto serverOf = [&](const QString& hop) -> TestHttpServer& {
            return hop.startsWith(u'a') ? server : other;
        };
        const auto pathOf = [&](const QString& hop) {
            return QStringLiteral("/cookies/%1/%2").arg(tag, hop.mid(2));
        };
        for (qsizetype i = 0; i < hops.size(); ++i) {
            if (i + 1 < hops.size()) {
                TestHttpServer::Route hop;
                hop.redirectTo = serverOf(hops[i + 1]).url(pathOf(hops[i + 1])).toString();
                serverOf(hops[i]).setRoute(pathOf(hops[i]), hop);
            } else {
                // The file answers 503 once: the attempt after it carries the cookies too.
                serverOf(hops[i]).setRoute(pathOf(hops[i]), [] {
                    TestHttpServer::Route r = bodyRoute("private");
                    r.status = 503;
                    return r;
                }());
            }
        }
        const QString file = pathOf(hops.last());
        TestHttpServer& fileServer = serverOf(hops.last());
        QObject scope; // ends the connection below with the test
        QObject::connect(&fileServer, &TestHttpServer::requestReceived, &scope,
                         [&](const RecordedRequest& request) {
                             if (request.path == file && fileServer.requestsFor(file).size() > 1)
                                 fileServer.setRoute(file, bodyRoute("private"));
                         });
        EngineEnv env;
        DownloadRequest request;
        request.url = serverOf(hops[0]).url(pathOf(hops[0])).toString();
        request.cookies = QStringLiteral("session=s3cr3t");
        DownloadItem* item = env.manager->add(request);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 10000);
        QCOMPARE(fileServer.requestsFor(file).size(), 2);

        for (const QString& hop : std::as_const(hops)) {
            const QList<RecordedRequest> seen = serverOf(hop).requestsFor(pathOf(hop));
            QVERIFY(!seen.isEmpty());
            for (const RecordedRequest& r : seen) {
                const QByteArray expected = hop.startsWith(u'a') ? "session=s3cr3t" : "";
                QCOMPARE(r.header("cookie"), expected);
            }
        }
    }

    // A site that sets cookies of its own (a load balancer's, a session's) and serves the file
    // only with the browser's: every request of the download carries exactly the cookies the
    // browser handed over, never the site's, and no other download carries either.
    void onlyTheBrowsersCookiesGo_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("resumed after a pause") << "pause";
        QTest::newRow("tried again after a cut") << "retry";
        QTest::newRow("over four connections") << "ranges";
        QTest::newRow("then downloads with other cookies and none") << "others";
        QTest::newRow("upgraded to https on the same host") << "https";
        QTest::newRow("redirected to another host") << "elsewhere";
    }

    void onlyTheBrowsersCookiesGo() {
        QFETCH(QString, how);
        const QString path = QStringLiteral("/signed-in/%1.bin").arg(how);
        const QByteArray body =
            TestHttpServer::makeBody(how == "ranges" ? 12 * 1024 * 1024 : 300000, 211);
        const HeaderList siteCookies{{"Set-Cookie", "lb=1; Path=/"},
                                     {"Set-Cookie", "session-id=site; Path=/; HttpOnly"}};
        TestHttpServer::Route file = bodyRoute(body);
        file.headers = siteCookies;
        file.headers.emplaceBack("ETag", "\"v1\"");
        file.requiredHeaders = {{"cookie", "sid=secret"}};

        // Where the file is served from, and the requests that must carry the cookies.
        TestHttpServer* fileServer = &server;
        QString link = server.url(path).toString();
        QTemporaryDir certificates;
        TestHttpServer secure;
        TestHttpServer::Route redirect;
        redirect.status = 301;
        redirect.headers = siteCookies;
        std::unique_ptr<TrustedCertificate> trusted;
        if (how == "https") {
            const TestCertificate made = TestCertificate::make(certificates.path());
            QVERIFY2(!made.isNull(), qPrintable(made.error));
            trusted = std::make_unique<TrustedCertificate>(made.certificate);
            QVERIFY(secure.listenTls(made.certificate, made.key));
            fileServer = &secure;
            redirect.redirectTo = secure.url(path).toString();
            server.setRoute(QStringLiteral("/upgrade") + path, redirect);
            link = server.url(QStringLiteral("/upgrade") + path).toString();
        } else if (how == "elsewhere") {
            // The same machine under another name: a site of its own, which gets no cookies.
            QUrl other = server.url(path);
            other.setHost(QStringLiteral("localhost"));
            file.requiredHeaders.clear();
            redirect.redirectTo = other.toString();
            server.setRoute(QStringLiteral("/away") + path, redirect);
            link = server.url(QStringLiteral("/away") + path).toString();
        }
        TestHttpServer::Route first = file;
        if (how == "pause")
            first.stallAfterBytes = 100000;
        else if (how == "retry")
            first.dropAfterBytes = 100000;
        fileServer->setRoute(path, first);
        QObject scope; // ends the connection below with the test
        if (how == "retry") {
            // The second request (the attempt after the cut) finds the file whole.
            QObject::connect(fileServer, &TestHttpServer::requestReceived, &scope,
                             [&](const RecordedRequest& r) {
                                 if (r.path == path && fileServer->requestsFor(path).size() > 1)
                                     fileServer->setRoute(path, file);
                             });
        }

        EngineEnv env;
        if (how == "ranges")
            QCoro::waitFor(env.settings->setDownloadConnections(4));
        DownloadRequest request;
        request.url = link;
        request.cookies = QStringLiteral("sid=secret");
        DownloadItem* item = env.manager->add(request);
        if (how == "pause") {
            QTRY_COMPARE(item->receivedBytes(), 100000);
            env.manager->pause(item);
            fileServer->releaseStalled();
            fileServer->setRoute(path, file);
            env.manager->start(item);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            item->status() == Status::Completed || item->status() == Status::Failed, 60000);
        QVERIFY2(item->status() == Status::Completed, qPrintable(item->errorText()));
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(body));

        const QList<RecordedRequest> asked = fileServer->requestsFor(path);
        QVERIFY(asked.size() >= (how == "pause" || how == "retry" ? 2 : 1));
        const QByteArray expected = how == "elsewhere" ? QByteArray() : QByteArray("sid=secret");
        for (const RecordedRequest& r : asked)
            QCOMPARE(r.header("cookie"), expected);
        if (how == "ranges")
            QVERIFY(asked.size() >= 4);
        if (how != "others")
            return;

        // The site's cookies ride on no other download: not on one handed other cookies, nor
        // on one handed none.
        TestHttpServer::Route other = file;
        other.requiredHeaders = {{"cookie", "sid=other"}};
        server.setRoute(QStringLiteral("/other.bin"), other);
        TestHttpServer::Route open = file;
        open.requiredHeaders.clear();
        server.setRoute(QStringLiteral("/open.bin"), open);
        request.url = server.url(QStringLiteral("/other.bin")).toString();
        request.cookies = QStringLiteral("sid=other");
        DownloadItem* second = env.manager->add(request);
        DownloadItem* third = env.manager->add(server.url(QStringLiteral("/open.bin")).toString());
        QTRY_COMPARE(second->status(), Status::Completed);
        QTRY_COMPARE(third->status(), Status::Completed);
        QCOMPARE(server.requestsFor(QStringLiteral("/other.bin")).value(0).header("cookie"),
                 QByteArray("sid=other"));
        QVERIFY(!server.requestsFor(QStringLiteral("/open.bin")).value(0).hasHeader("cookie"));
    }

    // After a restart the cookies are gone; a server that then refuses says to sign in again.
    void aRestartForgetsTheCookies() {
        const QByteArray body = TestHttpServer::makeBody(200 * 1024, 127);
        server.setRoute(QStringLiteral("/signed.bin"), stalled(body, 50000));
        server.setRoute(QStringLiteral("/public.bin"), stalled(body, 50000));
        EngineEnv env;
        DownloadRequest request;
        request.url = server.url(QStringLiteral("/signed.bin")).toString();
        request.cookies = QStringLiteral("session=s3cr3t");
        DownloadItem* signedIn = env.manager->add(request);
        DownloadItem* plain =
            env.manager->add(server.url(QStringLiteral("/public.bin")).toString());
        QTRY_COMPARE(signedIn->receivedBytes(), 50000);
        QTRY_COMPARE(plain->receivedBytes(), 50000);
        env.manager->pause(signedIn);
        env.manager->pause(plain);
        // In the same session a resume still carries them.
        server.releaseStalled();
        server.setRoute(QStringLiteral("/signed.bin"), stalled(body, 50000));
        env.manager->start(signedIn);
        QTRY_COMPARE(signedIn->receivedBytes(), 100000);
        const RecordedRequest resumed = server.requestsFor(QStringLiteral("/signed.bin")).last();
        QCOMPARE(resumed.header("range"), QByteArray("bytes=50000-"));
        QCOMPARE(resumed.header("cookie"), QByteArray("session=s3cr3t"));
        env.manager->pause(signedIn);
        QCOMPARE(env.saved().value(0).hadCookies, std::optional<bool>(true));
        QCOMPARE(env.saved().value(1).hadCookies, std::optional<bool>());
        env.manager->dispose();
        QVERIFY(!fileContent(DownloadHistoryStore::listFile(env.ini)).contains("s3cr3t"));
        QVERIFY(!fileContent(env.ini).contains("s3cr3t"));

        server.releaseStalled();
        TestHttpServer::Route refused = bodyRoute("sign in first");
        refused.status = 403;
        server.setRoute(QStringLiteral("/signed.bin"), refused);
        server.setRoute(QStringLiteral("/public.bin"), refused);
        env.makeManager();
        for (DownloadItem* item : env.manager->items())
            env.manager->start(item);
        const QList<DownloadItem*> items = env.manager->items();
        QTRY_COMPARE(items[0]->status(), Status::Failed);
        QTRY_COMPARE(items[1]->status(), Status::Failed);
        QVERIFY(!server.requestsFor(QStringLiteral("/signed.bin")).last().hasHeader("cookie"));
        QCOMPARE(items[0]->errorText(),
                 QStringLiteral("The server refused the download: sign in again in the browser "
                                "and send the link to KVT again."));
        QVERIFY(items[1]->errorText().startsWith(QLatin1String("Server returned HTTP 403, uri=")));
    }

    // A new link on the same site goes with the browser's cookies, one elsewhere without.
    void aChangedLinkTakesTheCookiesOnlyOnTheirSite() {
        TestHttpServer other;
        QVERIFY(other.listen());
        const QByteArray body = TestHttpServer::makeBody(80000, 137);
        TestHttpServer::Route expired = bodyRoute("gone");
        expired.status = 410;
        server.setRoute(QStringLiteral("/old-link"), expired);
        server.setRoute(QStringLiteral("/same-site"), bodyRoute(body));
        other.setRoute(QStringLiteral("/elsewhere"), bodyRoute(body));
        EngineEnv env;
        DownloadRequest request;
        request.url = server.url(QStringLiteral("/old-link")).toString();
        request.cookies = QStringLiteral("session=s3cr3t");
        DownloadItem* item = env.manager->add(request);
        QTRY_COMPARE(item->status(), Status::Failed);
        QVERIFY(env.manager->changeLink(item, server.url(QStringLiteral("/same-site")).toString(),
                                        false));
        QTRY_COMPARE(item->status(), Status::Completed);
        QCOMPARE(server.requestsFor(QStringLiteral("/same-site")).value(0).header("cookie"),
                 QByteArray("session=s3cr3t"));

        DownloadItem* again = env.manager->add(request);
        QTRY_COMPARE(again->status(), Status::Failed);
        QVERIFY(env.manager->changeLink(again, other.url(QStringLiteral("/elsewhere")).toString(),
                                        false));
        QTRY_COMPARE(again->status(), Status::Completed);
        QVERIFY(!other.requestsFor(QStringLiteral("/elsewhere")).value(0).hasHeader("cookie"));
        QVERIFY(!again->cookies());
        QVERIFY(!again->hadCookies()); // a refusal there is no lost sign-in
    }

    // A link's user name and password are used, never shown: not in the error, the list's
    // error, nor the link as shown.
    void credentialsNeverShow_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("status") << "status";
        QTest::newRow("refused connection") << "refused";
        QTest::newRow("too many redirects") << "loop";
    }

    void credentialsNeverShow() {
        QFETCH(QString, kind);
        TestHttpServer::Route notFound = bodyRoute("no");
        notFound.status = 404;
        server.setRoute(QStringLiteral("/private/404"), notFound);
        TestHttpServer::Route loop;
        loop.redirectTo = QStringLiteral("/private/loop");
        server.setRoute(QStringLiteral("/private/loop"), loop);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = kind == QLatin1String("refused") ? closed.serverPort() : server.port();
        closed.close();
        const QString path = kind == QLatin1String("loop") ? QStringLiteral("/private/loop")
                                                           : QStringLiteral("/private/404");
        const QString link = QStringLiteral("http://bob:Secr3t@127.0.0.1:%1%2").arg(port).arg(path);
        EngineEnv env;
        QCoro::waitFor(env.settings->setAutoRetry(false));
        DownloadItem* item = env.manager->add(link);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Failed, 10000);
        QVERIFY(!item->errorText().isEmpty());
        for (const QString& shown : {item->errorText(), item->displayUrl(), item->fileName(),
                                     env.saved().value(0).error.value_or(QString())}) {
            QVERIFY2(!shown.contains(QLatin1String("Secr3t")) &&
                         !shown.contains(QLatin1String("bob")),
                     qPrintable(shown));
        }
        QCOMPARE(item->displayUrl(), QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
        QCOMPARE(item->url(), link); // still fetched with them
    }

    void anOverlongLinkFailsWithAShortMessage() {
        const QString link =
            server.url(QStringLiteral("/long/")).toString() + QString(maxLinkLength + 1000, u'x');
        EngineEnv env;
        DownloadItem* item = env.manager->add(link);
        QTRY_COMPARE(item->status(), Status::Failed);
        QVERIFY2(item->errorText().startsWith(
                     QLatin1String("Invalid link: The link is longer than 64 KiB. (")),
                 qPrintable(item->errorText().left(100)));
        QVERIFY(item->errorText().size() <= 1000);
        QVERIFY(item->fileName().size() <= 255);
        QVERIFY(server.requestsFor(QStringLiteral("/long/") + QString(maxLinkLength + 1000, u'x'))
                    .isEmpty());
    }

    // The name shown is the file's name in the folder.
    void theNameShownIsTheFilesOwn_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("existing"); // a file already in the folder
        QTest::addColumn<QString>("shown");
        QTest::newRow("taken name") << "/names/report.pdf"
                                    << "report.pdf"
                                    << "report (1).pdf";
        QTest::newRow("device name") << "/names/CON.txt"
                                     << ""
                                     << "_CON.txt";
        QTest::newRow("unsafe characters") << "/names/a%3Fb%2Ac.txt"
                                           << ""
                                           << "a_b_c.txt";
    }

    void theNameShownIsTheFilesOwn() {
        QFETCH(QString, path);
        QFETCH(QString, existing);
        QFETCH(QString, shown);
        server.setRoute(QUrl(path).path(), stalled(TestHttpServer::makeBody(20000, 131), 100));
        EngineEnv env;
        if (!existing.isEmpty())
            QVERIFY(writeFile(QDir(env.downloads).filePath(existing), "already here"));
        DownloadItem* item = env.manager->add(server.url(path).toString());
        QTRY_COMPARE(item->receivedBytes(), 100);
        QCOMPARE(item->fileName(), shown); // while it downloads
        server.releaseStalled();
        QTRY_COMPARE(item->status(), Status::Completed);
        QCOMPARE(item->fileName(), shown);
        QCOMPARE(QFileInfo(*item->savedPath()).fileName(), shown);
        QCOMPARE(env.completed.value(0)->fileName(), shown); // what the notice says
        QCOMPARE(env.saved().value(0).fileName, shown);
    }

    // With one download at a time, the waiting ones get the place in the queue's order: the
    // order they were added in until the user moves them. The moves are saved with the list,
    // so the next start goes in the same order.
    void movesDecideWhichStartsNext_data() {
        QTest::addColumn<QList<int>>("moving");
        QTest::addColumn<int>("how");
        QTest::addColumn<QList<int>>("order"); // the list's order after the move
        using M = DownloadManager;
        QTest::newRow("nothing moved: the order they were added in")
            << QList<int>{} << int(M::MoveUp) << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("to top") << QList<int>{3} << int(M::MoveToTop) << QList<int>{3, 0, 1, 2, 4};
        QTest::newRow("up") << QList<int>{3} << int(M::MoveUp) << QList<int>{0, 1, 3, 2, 4};
        QTest::newRow("down") << QList<int>{1} << int(M::MoveDown) << QList<int>{0, 2, 1, 3, 4};
        QTest::newRow("to bottom")
            << QList<int>{1} << int(M::MoveToBottom) << QList<int>{0, 2, 3, 4, 1};
        QTest::newRow("a selection up, the first already at the top")
            << QList<int>{0, 2, 4} << int(M::MoveUp) << QList<int>{0, 2, 1, 4, 3};
        QTest::newRow("a selection to the bottom keeps its own order")
            << QList<int>{3, 1} << int(M::MoveToBottom) << QList<int>{0, 2, 4, 1, 3};
    }
    void movesDecideWhichStartsNext() {
        QFETCH(QList<int>, moving);
        QFETCH(int, how);
        QFETCH(QList<int>, order);
        static int run = 0;
        ++run;
        const auto path = [](int i) { return QStringLiteral("/queue/%1-%2.bin").arg(run).arg(i); };
        for (int i = 0; i < 5; ++i)
            server.setRoute(path(i), stalled(TestHttpServer::makeBody(30000, 300 + i), 1000));
        QStringList asked; // first requests of each file, in the order they came
        const auto connection = connect(
            &server, &TestHttpServer::requestReceived, this, [&](const RecordedRequest& request) {
                if (request.path.startsWith(QStringLiteral("/queue/%1-").arg(run)))
                    asked.append(request.path);
            });
        const auto startOrder = [&] {
            QList<int> numbers;
            for (const QString& p : std::as_const(asked))
                for (int i = 0; i < 5; ++i)
                    if (p == path(i))
                        numbers.append(i);
            return numbers;
        };

        EngineEnv env;
        QCoro::waitFor(env.settings->setMaxActiveDownloads(1));
        QList<DownloadItem*> items;
        for (int i = 0; i < 5; ++i)
            items.append(env.manager->add(server.url(path(i)).toString()));
        QTRY_COMPARE(server.stalledCount(), 1); // the first runs, four wait
        for (int i = 1; i < 5; ++i)
            QVERIFY(items[i]->waitingForSlot());
        QList<DownloadItem*> chosen;
        for (int i : std::as_const(moving))
            chosen.append(items[i]);
        QCOMPARE(env.manager->move(chosen, DownloadManager::QueueMove(how)), !moving.isEmpty());
        QList<QString> ids;
        for (int i : std::as_const(order))
            ids.append(items[i]->id());
        const auto idsOf = [](const QList<DownloadItem*>& list) {
            QList<QString> result;
            for (const DownloadItem* item : list)
                result.append(item->id());
            return result;
        };
        QCOMPARE(idsOf(env.manager->items()), ids);

        // The place the first one frees goes to the first that waits in the new order.
        QList<int> waiting = order;
        waiting.removeOne(0);
        env.manager->pause(items[0]);
        QTRY_COMPARE(startOrder(), (QList<int>{0, waiting.first()}));

        // The next start: a new manager on the same files, everything paused, in the order
        // saved; started all at once, they take the place one by one in that order.
        QList<QString> savedIds;
        for (const DownloadSnapshot& saved : env.saved())
            savedIds.append(saved.id);
        QCOMPARE(savedIds, ids);
        env.makeManager();
        QCOMPARE(idsOf(env.manager->items()), ids);
        asked.clear();
        for (int i = 0; i < 5; ++i)
            server.setRoute(path(i), bodyRoute(TestHttpServer::makeBody(30000, 300 + i)));
        server.releaseStalled();
        env.manager->startAll();
        QTRY_COMPARE_WITH_TIMEOUT(env.manager->countWhere([](const DownloadItem* item) {
            return item->status() == Status::Completed;
        }),
                                  5, 20000);
        QCOMPARE(startOrder().mid(0, 5), order);
        disconnect(connection);
    }

    // No more downloads transfer at once than the settings allow; the others wait their turn
    // in order, and pause, stop and start treat a waiting download as a queued one that waits.
    void downloadsAtOnceAreCapped() {
        constexpr int count = 8;
        for (int i = 0; i < count; ++i)
            server.setRoute(QStringLiteral("/turn/%1.bin").arg(i),
                            stalled(TestHttpServer::makeBody(60000, 200 + i), 1000));
        EngineEnv env;
        QCoro::waitFor(env.settings->setMaxActiveDownloads(3));
        QList<DownloadItem*> items;
        for (int i = 0; i < count; ++i)
            items.append(
                env.manager->add(server.url(QStringLiteral("/turn/%1.bin").arg(i)).toString()));
        const auto started = [&] {
            QList<int> numbers;
            for (int i = 0; i < count; ++i)
                if (!server.requestsFor(QStringLiteral("/turn/%1.bin").arg(i)).isEmpty())
                    numbers.append(i);
            return numbers;
        };
        QTRY_COMPARE(server.stalledCount(), 3);
        QCOMPARE(started(), (QList<int>{0, 1, 2}));
        QCOMPARE(env.manager->runningCount(), 3);
        for (int i = 3; i < count; ++i) {
            QCOMPARE(items[i]->status(), Status::Queued);
            QVERIFY(items[i]->waitingForSlot());
            QVERIFY(DownloadManager::isPausable(items[i]));
        }

        env.manager->pause(items[0]); // a place frees: the next in line starts
        QTRY_COMPARE(started(), (QList<int>{0, 1, 2, 3}));
        env.manager->pause(items[4]); // waiting: paused where it is, never started
        QCOMPARE(items[4]->status(), Status::Paused);
        QVERIFY(!items[4]->waiting());
        env.manager->stop(items[1]);
        QTRY_COMPARE(started(), (QList<int>{0, 1, 2, 3, 5}));
        env.manager->start(items[7]); // already waiting: keeps its place behind 6
        env.manager->remove(items[2], true);
        QTRY_COMPARE(started(), (QList<int>{0, 1, 2, 3, 5, 6}));
        QTRY_COMPARE(server.stalledCount(), 3);
        QCOMPARE(items[7]->status(), Status::Queued);
        QVERIFY(items[7]->waitingForSlot());
        // Saved as the next start finds it: paused, as a running download comes back.
        for (const DownloadSnapshot& saved : env.saved()) {
            if (saved.id == items[7]->id())
                QCOMPARE(saved.status, QStringLiteral("paused"));
        }

        // More places: the rest start; finished downloads free theirs.
        QCoro::waitFor(env.settings->setMaxActiveDownloads(5));
        QTRY_COMPARE(started(), (QList<int>{0, 1, 2, 3, 5, 6, 7}));
        QCOMPARE(env.manager->runningCount(), 4);
        env.manager->startAll(); // the paused and the stopped ones
        QTRY_COMPARE(env.manager->runningCount(), 5);
        QVERIFY(items[1]->waitingForSlot() && items[4]->waitingForSlot());
        for (int i = 0; i < count; ++i)
            server.setRoute(QStringLiteral("/turn/%1.bin").arg(i),
                            bodyRoute(TestHttpServer::makeBody(60000, 200 + i)));
        server.releaseStalled();
        for (DownloadItem* item : env.manager->items())
            QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 15000);
        QCOMPARE(env.manager->runningCount(), 0);
    }

    // Pause all and stop all reach downloads that wait for a place too, and nothing waiting
    // slips into a place freed by the same command.
    void bulkCommandsReachWaitingDownloads() {
        for (int i = 0; i < 5; ++i)
            server.setRoute(QStringLiteral("/bulk/%1.bin").arg(i),
                            stalled(TestHttpServer::makeBody(30000, 300 + i), 500));
        EngineEnv env;
        QCoro::waitFor(env.settings->setMaxActiveDownloads(2));
        QList<DownloadItem*> items;
        for (int i = 0; i < 5; ++i)
            items.append(
                env.manager->add(server.url(QStringLiteral("/bulk/%1.bin").arg(i)).toString()));
        QTRY_COMPARE(server.stalledCount(), 2);
        QCOMPARE(env.manager->countWhere(DownloadManager::isPausable), 5);
        env.manager->pauseAll();
        for (DownloadItem* item : items)
            QCOMPARE(item->status(), Status::Paused);
        QCoreApplication::processEvents(); // the turn in which freed places would be filled
        QCOMPARE(env.manager->runningCount(), 0);
        QCOMPARE(env.manager->countWhere(DownloadManager::isStartable), 5);
        env.manager->startAll();
        QTRY_COMPARE(env.manager->runningCount(), 2);
        QCOMPARE(env.manager->countWhere(DownloadManager::isStoppable), 5);
        env.manager->stopAll();
        for (DownloadItem* item : items) {
            QCOMPARE(item->status(), Status::Queued);
            QVERIFY(!item->waiting());
        }
        QCoreApplication::processEvents();
        QCOMPARE(env.manager->runningCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDownloadSafety)
#include "tst_download_safety.moc"
