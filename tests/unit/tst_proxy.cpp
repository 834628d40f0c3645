// The proxy: every request of every download, range and probe goes through the one the
// settings choose (an HTTP proxy and a SOCKS5 one on loopback count them), a change applies to
// new transfers, the password never reaches the preference file, and the card's test fetches a
// link through the proxy.

#include "core/network/proxy_choice.h"
#include "features/settings/proxy_actions.h"
#include "support/engine_env.h"
#include "support/test_proxy.h"

#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace kvt;
using namespace kvt::test;

// Lets QTest data columns and QFETCH carry TestProxy::Kind, which the data functions below use as
// a column type.
Q_DECLARE_METATYPE(TestProxy::Kind)

namespace {

// Built once and shared by every test. Each byte depends on its position, so a range written at
// the wrong offset changes the SHA-256 that the tests compare against.
const QByteArray body = [] {
    // Large enough to be shared out over four connections (2 MiB each at least).
    QByteArray data(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 131) >> 7);
    return data;
}();

// Points Qt at a test proxy on loopback, choosing HTTP or SOCKS5 from the kind. Leaving user and
// password empty gives a proxy without a login.
QNetworkProxy proxyAt(const TestProxy& proxy, TestProxy::Kind kind, const QString& user = {},
                      const QString& password = {}) {
    return QNetworkProxy(kind == TestProxy::Kind::Http ? QNetworkProxy::HttpProxy
                                                       : QNetworkProxy::Socks5Proxy,
                         QStringLiteral("127.0.0.1"), proxy.port(), user, password);
}

// Every request the server saw came through the proxy: an HTTP proxy forwarded each of them
// (the same count, each asked of it by its absolute link); through SOCKS5 each of the server's
// connections is one the proxy opened.
void verifyAllThrough(const TestProxy& proxy, TestProxy::Kind kind, const TestHttpServer& server) {
    const QList<RecordedRequest> seen = server.requests();
    // Without this check, a run where nothing reached the server would pass both branches below,
    // since the counts would match at zero.
    QVERIFY(!seen.isEmpty());
    if (kind == TestProxy::Kind::Http) {
        QCOMPARE(proxy.requests().size(), seen.size());
        for (const QString& line : proxy.requests())
            QVERIFY2(line.startsWith(QStringLiteral("GET http://127.0.0.1:")), qPrintable(line));
    } else {
        // A SOCKS5 proxy sees only one CONNECT per tunnel, not the requests inside it, so distinct
        // connection ids are counted instead. For example, five requests over four connections
        // must match four proxy entries.
        QSet<quint64> connections;
        for (const RecordedRequest& request : seen)
            connections.insert(request.connectionId);
        QCOMPARE(proxy.requests().size(), connections.size());
    }
}

} // namespace

// Each test builds its own server, proxy and engine, so no state carries from one slot to the
// next.
class TstProxy : public QObject {
    Q_OBJECT

private slots:
    void everyRequestGoesThroughTheProxy_data();
    void everyRequestGoesThroughTheProxy();
    void aWrongLoginFailsWithoutLeavingDirectly();
    void newTransfersUseTheNewProxy();
    void settingsChooseTheProxy_data();
    void settingsChooseTheProxy();
    void passwordNeverReachesThePreferenceFile();
    void testButtonFetchesThroughTheProxy();
};

void TstProxy::everyRequestGoesThroughTheProxy_data() {
    QTest::addColumn<TestProxy::Kind>("kind");
    QTest::addColumn<int>("connections");
    QTest::addColumn<bool>("login");
    QTest::newRow("HTTP proxy, one connection") << TestProxy::Kind::Http << 1 << false;
    QTest::newRow("HTTP proxy, four ranges") << TestProxy::Kind::Http << 4 << false;
    QTest::newRow("SOCKS5, one connection") << TestProxy::Kind::Socks5 << 1 << false;
    QTest::newRow("SOCKS5, four ranges") << TestProxy::Kind::Socks5 << 4 << false;
    QTest::newRow("SOCKS5 with a login, four ranges") << TestProxy::Kind::Socks5 << 4 << true;
}

// Runs one download per row through the chosen proxy kind and connection count, then checks the
// bytes, the use of ranges and that every request went through the proxy.
void TstProxy::everyRequestGoesThroughTheProxy() {
    QFETCH(TestProxy::Kind, kind);
    QFETCH(int, connections);
    QFETCH(bool, login);
    TestHttpServer server;
    QVERIFY(server.listen());
    // Paced, so that the first connection has not fetched it all before the ranges start.
    TestHttpServer::Route paced = bodyRoute(body);
    paced.chunkDelayMs = 5;
    server.setRoute(QStringLiteral("/file.bin"), paced);
    TestProxy proxy(kind);
    QVERIFY(proxy.start());
    if (login)
        proxy.requireLogin(QStringLiteral("ann"), QStringLiteral("s3cret-pass"));

    EngineEnv env;
    // The connection count and the proxy are both set before add(), so the first request of the
    // download already uses them.
    QCoro::waitFor(env.settings->setDownloadConnections(connections));
    env.manager->setProxy(
        login ? proxyAt(proxy, kind, QStringLiteral("ann"), QStringLiteral("s3cret-pass"))
              : proxyAt(proxy, kind));
    DownloadItem* item = env.manager->add(server.url(QStringLiteral("/file.bin")).toString());
    // The long timeout covers 8 MiB served with a 5 ms pause between chunks, plus the extra hop
    // through the proxy.
    QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 60000);
    QCOMPARE(sha256(fileContent(*item->savedPath())), sha256(body));
    if (connections > 1) {
        // The file really came in ranges, each of them through the proxy.
        int ranged = 0;
        for (const RecordedRequest& request : server.requests())
            ranged += request.hasHeader("range") ? 1 : 0;
        // More than one ranged request shows that the download was actually split, not fetched on
        // the first connection alone.
        QVERIFY(ranged > 1);
    }
    verifyAllThrough(proxy, kind, server);
}

// A SOCKS5 login the proxy refuses must fail the download rather than let it fall back to reaching
// the server directly.
void TstProxy::aWrongLoginFailsWithoutLeavingDirectly() {
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setRoute(QStringLiteral("/file.bin"), bodyRoute(body));
    TestProxy proxy(TestProxy::Kind::Socks5);
    QVERIFY(proxy.start());
    proxy.requireLogin(QStringLiteral("ann"), QStringLiteral("right"));

    EngineEnv env;
    // With automatic retry off, the item settles at Failed instead of trying again until the
    // timeout.
    QCoro::waitFor(env.settings->setAutoRetry(false));
    env.manager->setProxy(
        proxyAt(proxy, TestProxy::Kind::Socks5, QStringLiteral("ann"), QStringLiteral("wrong")));
    DownloadItem* item = env.manager->add(server.url(QStringLiteral("/file.bin")).toString());
    QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Failed, 30000);
    QVERIFY(proxy.refusedLogins() > 0);
    // An empty request log on the server is the proof that nothing went around the proxy.
    QVERIFY(server.requests().isEmpty());
}

// A proxy change made between two downloads applies to the second one, even though the client that
// carried the first stays open.
void TstProxy::newTransfersUseTheNewProxy() {
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setRoute(QStringLiteral("/a.bin"), bodyRoute(body.left(100000)));
    server.setRoute(QStringLiteral("/b.bin"), bodyRoute(body.left(200000)));
    TestProxy first(TestProxy::Kind::Http);
    TestProxy second(TestProxy::Kind::Socks5);
    QVERIFY(first.start());
    QVERIFY(second.start());

    EngineEnv env;
    env.manager->setProxy(proxyAt(first, TestProxy::Kind::Http));
    DownloadItem* a = env.manager->add(server.url(QStringLiteral("/a.bin")).toString());
    QTRY_COMPARE(a->status(), Status::Completed);
    // This count is captured before the switch, so any later growth would mean the second download
    // still used the first proxy.
    const int throughFirst = int(first.requests().size());
    QVERIFY(throughFirst > 0);

    // The client that carried the first download stays open; its next requests follow too.
    env.manager->setProxy(proxyAt(second, TestProxy::Kind::Socks5));
    DownloadItem* b = env.manager->add(server.url(QStringLiteral("/b.bin")).toString());
    QTRY_COMPARE(b->status(), Status::Completed);
    QCOMPARE(first.requests().size(), throughFirst);
    // Exactly one CONNECT means the second download used one tunnel, and the line must name the
    // test server's port.
    QCOMPARE(second.requests().size(), 1);
    QCOMPARE(second.requests().first(),
             QStringLiteral("CONNECT 127.0.0.1:%1").arg(server.url(QStringLiteral("/")).port()));
}

// An empty mode leaves setProxyMode uncalled, which tests the default. The type is stored as an
// int and compared as one.
void TstProxy::settingsChooseTheProxy_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("problem");
    QTest::newRow("system by default")
        << QString() << QString() << QString() << int(QNetworkProxy::DefaultProxy) << false;
    QTest::newRow("none") << QStringLiteral("none") << QString() << QString()
                          << int(QNetworkProxy::NoProxy) << false;
    QTest::newRow("HTTP") << QStringLiteral("http") << QStringLiteral("proxy.lan") << QString()
                          << int(QNetworkProxy::HttpProxy) << false;
    QTest::newRow("SOCKS5 with a user")
        << QStringLiteral("socks5") << QStringLiteral("proxy.lan") << QStringLiteral("ann")
        << int(QNetworkProxy::Socks5Proxy) << false;
    // Never directly when a proxy was asked for: the requests fail until there is a host.
    QTest::newRow("HTTP without a host") << QStringLiteral("http") << QString() << QString()
                                         << int(QNetworkProxy::HttpProxy) << true;
    // A mode outside the known set falls back to the system default rather than to a proxy.
    QTest::newRow("an unknown mode is not taken") << QStringLiteral("ftp") << QString() << QString()
                                                  << int(QNetworkProxy::DefaultProxy) << false;
}

// Writes the settings with one store, then reads them back with a new store on the same file, as a
// later start would.
void TstProxy::settingsChooseTheProxy() {
    QFETCH(QString, mode);
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(int, type);
    QFETCH(bool, problem);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KVT.ini"));
    {
        SettingsStore store{PreferenceLocation(ini)};
        QCoro::waitFor(store.load());
        if (!mode.isEmpty())
            QCoro::waitFor(store.setProxyMode(mode));
        QCoro::waitFor(store.setProxyHost(host));
        QCoro::waitFor(store.setProxyPort(3128));
        QCoro::waitFor(store.setProxyUser(user));
        // The password is held in memory only. The store opened later does not get it back from
        // the file, so it is given again at 491.
        store.setProxyPassword(QStringLiteral("secret"));
    }
    // As the next start reads it.
    SettingsStore store{PreferenceLocation(ini)};
    QCoro::waitFor(store.load());
    store.setProxyPassword(QStringLiteral("secret"));
    const QNetworkProxy proxy = proxyChoice(store);
    QCOMPARE(int(proxy.type()), type);
    // The problem text is expected only where a proxy mode has no host.
    QCOMPARE(!proxyChoiceProblem(store).isEmpty(), problem);
    if (type == QNetworkProxy::HttpProxy || type == QNetworkProxy::Socks5Proxy) {
        QCOMPARE(proxy.hostName(), host);
        QCOMPARE(proxy.port(), 3128);
        QCOMPARE(proxy.user(), user);
        // The choice carries the password only alongside a user name. Without a user, the proxy's
        // password stays empty even though one was set.
        QCOMPARE(proxy.password(), user.isEmpty() ? QString() : QStringLiteral("secret"));
    }
}

// A password entered through the settings card is used for the session but is not written to the
// ini file, and a fresh load does not recover it.
void TstProxy::passwordNeverReachesThePreferenceFile() {
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setRoute(QStringLiteral("/file.bin"), bodyRoute(body.left(300000)));
    TestProxy proxy(TestProxy::Kind::Socks5);
    QVERIFY(proxy.start());
    const QString password = QStringLiteral("n0t-in-the-file");
    proxy.requireLogin(QStringLiteral("ann"), password);

    EngineEnv env;
    ProxyActions actions;
    actions.setSettings(env.settings.get());
    actions.setMode(QStringLiteral("socks5"));
    actions.setHost(QStringLiteral("127.0.0.1"));
    actions.applyPort(QString::number(proxy.port()));
    actions.setUser(QStringLiteral("ann"));
    actions.setPassword(password);
    // No keyring answers here (none runs in the test's environment): KVT says so.
    QTRY_VERIFY(!env.settings->proxyPasswordNote().isEmpty());
    QCOMPARE(env.settings->proxyPassword(), password);

    env.manager->setProxy(proxyChoice(*env.settings));
    DownloadItem* item = env.manager->add(server.url(QStringLiteral("/file.bin")).toString());
    QTRY_COMPARE(item->status(), Status::Completed);
    // No refused logins and a single CONNECT show that the password reached the proxy in memory.
    QCOMPARE(proxy.refusedLogins(), 0);
    QCOMPARE(proxy.requests().size(), 1);

    QFile file(env.ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY(written.contains("proxy_user=ann"));
    QVERIFY(written.contains("proxy_mode=socks5"));
    // The user and mode are saved while the password is not, so the file holds the login without
    // its secret.
    QVERIFY(!written.contains(password.toUtf8()));

    // The next start knows the user, not the password.
    SettingsStore next{PreferenceLocation(env.ini)};
    QCoro::waitFor(next.load());
    QCOMPARE(next.proxyUser(), QStringLiteral("ann"));
    QVERIFY(next.proxyPassword().isEmpty());
}

// The card's test fetch goes through the configured proxy. Pointing it at a port nobody listens on
// reports that the link could not be reached.
void TstProxy::testButtonFetchesThroughTheProxy() {
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setRoute(QStringLiteral("/probe"), bodyRoute("ok"));
    TestProxy proxy(TestProxy::Kind::Http);
    QVERIFY(proxy.start());

    QTemporaryDir dir;
    SettingsStore settings{PreferenceLocation(dir.filePath(QStringLiteral("KVT.ini")))};
    QCoro::waitFor(settings.load());
    ProxyActions actions;
    actions.setSettings(&settings);
    actions.setMode(QStringLiteral("http"));
    actions.setHost(QStringLiteral("127.0.0.1"));
    actions.applyPort(QString::number(proxy.port()));
    // applyPort is saved asynchronously, so the test waits for the port to land before running the
    // fetch that reads it.
    QTRY_COMPARE(settings.proxyPort(), int(proxy.port()));

    const QString link = server.url(QStringLiteral("/probe")).toString();
    QCoro::waitFor(actions.testTask(link));
    QVERIFY2(actions.testPassed(), qPrintable(actions.testResult()));
    QVERIFY(actions.testResult().contains(QStringLiteral("through the proxy")));
    // An HTTP proxy sees the absolute link in the request line, and exactly one such request is
    // expected.
    QCOMPARE(proxy.requests(), QStringList{QStringLiteral("GET %1 HTTP/1.1").arg(link)});

    // A proxy nobody answers at: the test says it could not reach the link.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    const quint16 deadPort = taken.serverPort();
    taken.close();
    actions.applyPort(QString::number(deadPort));
    QTRY_COMPARE(settings.proxyPort(), int(deadPort));
    QCoro::waitFor(actions.testTask(link));
    QVERIFY(!actions.testPassed());
    QVERIFY2(actions.testResult().startsWith(QStringLiteral("Could not reach 127.0.0.1")),
             qPrintable(actions.testResult()));
    // The count stays at one, which shows the failed fetch did not quietly use the earlier,
    // working proxy.
    QCOMPARE(proxy.requests().size(), 1);
}

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TstProxy)
#include "tst_proxy.moc"
