// The engine's small rules, each a table: which failures are tried again and after how long,
// what a Retry-After asks for, where an address leads, and what of a link may be shown.
#include "core/downloads/retry_policy.h"
#include "core/network/address_scope.h"
#include "core/util/links.h"

#include <QTest>

using namespace kvt;
using namespace std::chrono_literals;
using Cause = TransferFailure::Cause;
using std::chrono::milliseconds;

Q_DECLARE_METATYPE(TransferFailure::Cause)
Q_DECLARE_METATYPE(std::optional<milliseconds>)
Q_DECLARE_METATYPE(std::optional<kvt::AddressScope>)

class TestEngineRules : public QObject {
    Q_OBJECT

private slots:
    void transientFailures_data() {
        QTest::addColumn<Cause>("cause");
        QTest::addColumn<int>("status");
        QTest::addColumn<QNetworkReply::NetworkError>("network");
        QTest::addColumn<bool>("transient");
        const auto none = QNetworkReply::NoError;
        QTest::newRow("refused") << Cause::Network << 0 << QNetworkReply::ConnectionRefusedError
                                 << true;
        QTest::newRow("closed or reset")
            << Cause::Network << 0 << QNetworkReply::RemoteHostClosedError << true;
        QTest::newRow("name lookup")
            << Cause::Network << 0 << QNetworkReply::HostNotFoundError << true;
        QTest::newRow("timeout") << Cause::Network << 0 << QNetworkReply::TimeoutError << true;
        QTest::newRow("network down")
            << Cause::Network << 0 << QNetworkReply::TemporaryNetworkFailureError << true;
        QTest::newRow("TLS handshake")
            << Cause::Network << 0 << QNetworkReply::SslHandshakeFailedError << false;
        QTest::newRow("protocol") << Cause::Network << 0 << QNetworkReply::ProtocolFailure << false;
        QTest::newRow("stall") << Cause::Stalled << 0 << none << true;
        QTest::newRow("closed early") << Cause::ShortBody << 0 << none << true;
        for (int status : {408, 429, 500, 502, 503, 504})
            QTest::addRow("HTTP %d", status) << Cause::HttpStatus << status << none << true;
        for (int status : {400, 401, 403, 404, 410, 416, 501, 505})
            QTest::addRow("HTTP %d", status) << Cause::HttpStatus << status << none << false;
        QTest::newRow("file or link") << Cause::Other << 0 << none << false;
    }

    void transientFailures() {
        QFETCH(Cause, cause);
        QFETCH(int, status);
        QFETCH(QNetworkReply::NetworkError, network);
        QFETCH(bool, transient);
        TransferFailure failure(QStringLiteral("message"));
        failure.cause = cause;
        failure.httpStatus = status;
        failure.networkError = network;
        QCOMPARE(isTransient(failure), transient);
    }

    void aFailureKnownByItsMessageOnlyIsPermanent() {
        const TransferFailure failure = QStringLiteral("Cannot write to x: No space left");
        QVERIFY(!isTransient(failure));
        QCOMPARE(failure.message, QStringLiteral("Cannot write to x: No space left"));
    }

    void waitsDoubleWithJitter_data() {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<double>("draw");
        QTest::addColumn<std::optional<milliseconds>>("retryAfter");
        QTest::addColumn<qint64>("expectedMs");
        const std::optional<milliseconds> none;
        QTest::newRow("first, middle draw") << 1 << 0.5 << none << qint64(2000);
        QTest::newRow("second") << 2 << 0.5 << none << qint64(4000);
        QTest::newRow("third, lowest draw") << 3 << 0.0 << none << qint64(6400);
        QTest::newRow("fourth, highest draw") << 4 << 1.0 << none << qint64(19200);
        QTest::newRow("fifth") << 5 << 0.5 << none << qint64(32000);
        QTest::newRow("Retry-After wins")
            << 4 << 0.9 << std::optional(milliseconds(2000)) << qint64(2000);
        QTest::newRow("Retry-After zero")
            << 1 << 0.5 << std::optional(milliseconds(0)) << qint64(0);
        QTest::newRow("Retry-After capped at ten minutes")
            << 1 << 0.5 << std::optional<milliseconds>(std::chrono::hours(3)) << qint64(600000);
    }

    void waitsDoubleWithJitter() {
        QFETCH(int, attempt);
        QFETCH(double, draw);
        QFETCH(std::optional<milliseconds>, retryAfter);
        QFETCH(qint64, expectedMs);
        RetryPolicy policy;
        int draws = 0;
        policy.random = [&] {
            ++draws;
            return draw;
        };
        QCOMPARE(policy.delayBefore(attempt, retryAfter).count(), expectedMs);
        QCOMPARE(draws, retryAfter ? 0 : 1); // the server's wait is honoured as it is
    }

    void retryAfterValues_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<milliseconds>>("expected");
        // "now" in the test: Wed, 16 Dec 2026 10:00:00 GMT
        QTest::newRow("seconds") << QByteArray("2") << std::optional(milliseconds(2000));
        QTest::newRow("seconds with blanks")
            << QByteArray(" 120 ") << std::optional(milliseconds(120000));
        QTest::newRow("zero") << QByteArray("0") << std::optional(milliseconds(0));
        QTest::newRow("huge number") << QByteArray("99999999999999999999")
                                     << std::optional<milliseconds>(std::chrono::hours(24 * 365));
        QTest::newRow("IMF date") << QByteArray("Wed, 16 Dec 2026 10:00:08 GMT")
                                  << std::optional(milliseconds(8000));
        QTest::newRow("obsolete RFC 850 date") << QByteArray("Wednesday, 16-Dec-26 10:01:00 GMT")
                                               << std::optional(milliseconds(60000));
        QTest::newRow("asctime date")
            << QByteArray("Wed Dec 16 10:00:30 2026") << std::optional(milliseconds(30000));
        QTest::newRow("asctime, one-digit day")
            << QByteArray("Sat Jan  2 10:00:00 2027") << std::optional(milliseconds(1468800000));
        QTest::newRow("date in the past")
            << QByteArray("Tue, 15 Dec 2026 10:00:00 GMT") << std::optional(milliseconds(0));
        QTest::newRow("negative") << QByteArray("-5") << std::optional<milliseconds>();
        QTest::newRow("fraction") << QByteArray("1.5") << std::optional<milliseconds>();
        QTest::newRow("empty") << QByteArray("") << std::optional<milliseconds>();
        QTest::newRow("no such day")
            << QByteArray("Mon, 30 Feb 2026 10:00:00 GMT") << std::optional<milliseconds>();
        QTest::newRow("not a date") << QByteArray("soon") << std::optional<milliseconds>();
    }

    void retryAfterValues() {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<milliseconds>, expected);
        const QDateTime now(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
        QCOMPARE(parseRetryAfter(value, now), expected);
    }

    void retryWaitSentence_data() {
        QTest::addColumn<qint64>("leftMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds, rounded up") << qint64(7200) << "Retrying in 8 s (attempt 2 of 5)";
        QTest::newRow("whole seconds") << qint64(8000) << "Retrying in 8 s (attempt 2 of 5)";
        QTest::newRow("under a second") << qint64(1) << "Retrying in 1 s (attempt 2 of 5)";
        QTest::newRow("due") << qint64(0) << "Retrying now (attempt 2 of 5)";
        QTest::newRow("overdue") << qint64(-300) << "Retrying now (attempt 2 of 5)";
        QTest::newRow("minutes") << qint64(125000) << "Retrying in 2 min 5 s (attempt 2 of 5)";
        QTest::newRow("whole minutes") << qint64(600000) << "Retrying in 10 min (attempt 2 of 5)";
    }

    void retryWaitSentence() {
        QFETCH(qint64, leftMs);
        QFETCH(QString, text);
        QCOMPARE(retryWaitText(milliseconds(leftMs), 2, 5), text);
    }

    // Every spelling of an address a URL takes leads where the address does.
    void addressScopes_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<std::optional<AddressScope>>("scope");
        const auto loopback = std::optional(AddressScope::Loopback);
        const auto lan = std::optional(AddressScope::Private);
        const auto world = std::optional(AddressScope::Public);
        QTest::newRow("127.0.0.1") << "http://127.0.0.1:8765/add" << loopback;
        QTest::newRow("elsewhere in 127/8") << "http://127.8.9.10/" << loopback;
        QTest::newRow("short form") << "http://127.1:8765/" << loopback;
        QTest::newRow("one number") << "http://2130706433:8765/" << loopback;
        QTest::newRow("hexadecimal") << "http://0x7f000001/" << loopback;
        QTest::newRow("octal") << "http://0177.0.0.1/" << loopback;
        QTest::newRow("trailing dot") << "http://127.0.0.1.:8765/" << loopback;
        QTest::newRow("localhost") << "http://LOCALHOST:8765/" << loopback;
        QTest::newRow("localhost with a dot") << "http://localhost./" << loopback;
        QTest::newRow("under localhost") << "http://kvt.localhost/" << loopback;
        QTest::newRow("IPv6 loopback") << "http://[::1]:8765/" << loopback;
        QTest::newRow("IPv6 long form") << "http://[0:0:0:0:0:0:0:1]/" << loopback;
        QTest::newRow("IPv4 in IPv6") << "http://[::ffff:127.0.0.1]/" << loopback;
        QTest::newRow("any address") << "http://0.0.0.0:8765/" << loopback;
        QTest::newRow("10/8") << "http://10.1.2.3/" << lan;
        QTest::newRow("172.16/12") << "http://172.31.255.1/" << lan;
        QTest::newRow("just outside 172.16/12") << "http://172.32.0.1/" << world;
        QTest::newRow("192.168/16") << "http://192.168.1.1/" << lan;
        QTest::newRow("link-local") << "http://169.254.169.254/latest" << lan;
        QTest::newRow("IPv6 unique local") << "http://[fd12:3456::1]/" << lan;
        QTest::newRow("IPv6 link-local") << "http://[fe80::1]/" << lan;
        QTest::newRow("private IPv4 in IPv6") << "http://[::ffff:192.168.0.1]/" << lan;
        // Neither a server on the internet: shared, benchmarking and protocol networks,
        // multicast and the reserved block, and their IPv6 counterparts.
        QTest::newRow("carrier-grade NAT 100.64/10") << "http://100.64.0.1/" << lan;
        QTest::newRow("end of 100.64/10") << "http://100.127.255.254/" << lan;
        QTest::newRow("just outside 100.64/10") << "http://100.128.0.1/" << world;
        QTest::newRow("benchmarking 198.18/15") << "http://198.19.255.1/" << lan;
        QTest::newRow("just outside 198.18/15") << "http://198.20.0.1/" << world;
        QTest::newRow("protocol assignments 192.0.0/24") << "http://192.0.0.8/" << lan;
        QTest::newRow("just outside 192.0.0/24") << "http://192.0.1.1/" << world;
        QTest::newRow("IPv4 multicast") << "http://239.255.255.250:1900/" << lan;
        QTest::newRow("broadcast") << "http://255.255.255.255/" << lan;
        QTest::newRow("IPv6 site-local fec0::/10") << "http://[fec0::1]/" << lan;
        QTest::newRow("end of fec0::/10") << "http://[feff::1]/" << lan;
        QTest::newRow("IPv6 multicast") << "http://[ff02::1]/" << lan;
        QTest::newRow("local-use NAT64 64:ff9b:1::/48") << "http://[64:ff9b:1::a00:5]/" << lan;
        QTest::newRow("NAT64 of a private address") << "http://[64:ff9b::c0a8:101]/" << lan;
        QTest::newRow("NAT64 of loopback") << "http://[64:ff9b::7f00:1]/" << loopback;
        // An IPv6-only network reaches every public IPv4 site through the NAT64 prefix.
        QTest::newRow("NAT64 of a public address") << "http://[64:ff9b::5db8:d822]/" << world;
        QTest::newRow("6to4 of a private address") << "http://[2002:c0a8:101::1]/" << lan;
        QTest::newRow("public") << "http://93.184.216.34/" << world;
        QTest::newRow("public IPv6") << "http://[2001:db8::1]/" << world;
        QTest::newRow("a name") << "http://files.example.com/" << std::optional<AddressScope>();
        QTest::newRow("a name like localhost")
            << "http://localhost.example.com/" << std::optional<AddressScope>();
    }

    void addressScopes() {
        QFETCH(QString, link);
        QFETCH(std::optional<AddressScope>, scope);
        const LinkCheck check = checkLink(link);
        QVERIFY2(check.isFetchable(), qPrintable(check.error));
        QCOMPARE(literalScope(check.url.host()), scope);
    }

    void linksToThisMachinesPort_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("points");
        QTest::newRow("the port") << "http://127.0.0.1:8765/add?url=x" << true;
        QTest::newRow("another spelling") << "http://2130706433:8765/ping" << true;
        QTest::newRow("by name") << "http://localhost:8765/" << true;
        QTest::newRow("IPv6") << "http://[::1]:8765/" << true;
        QTest::newRow("the scheme's port") << "http://127.0.0.1/" << false;
        QTest::newRow("another port") << "http://127.0.0.1:8766/" << false;
        QTest::newRow("another machine, same port") << "http://10.0.0.2:8765/" << false;
        QTest::newRow("a name, same port") << "http://example.com:8765/" << false;
    }

    void linksToThisMachinesPort() {
        QFETCH(QString, link);
        QFETCH(bool, points);
        QCOMPARE(pointsAtLocalPort(checkLink(link).url, 8765), points);
        QVERIFY(pointsAtLocalPort(QUrl(QStringLiteral("http://127.0.0.1/")), 80));
        QVERIFY(pointsAtLocalPort(QUrl(QStringLiteral("https://localhost/")), 443));
    }

    void credentialsNeverShow_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("link") << "http://bob:Secr3t@files.example/a.zip"
                              << "http://files.example/a.zip";
        QTest::newRow("user only") << "https://bob@files.example/"
                                   << "https://files.example/";
        QTest::newRow("in a message")
            << "Server returned HTTP 404, uri=http://bob:Secr3t@h:8080/x?y=1"
            << "Server returned HTTP 404, uri=http://h:8080/x?y=1";
        QTest::newRow("an @ in the password") << "ftp://a:p@ss@host/f"
                                              << "ftp://host/f";
        QTest::newRow("two links") << "from http://a:b@one/ to https://c:d@two/"
                                   << "from http://one/ to https://two/";
        QTest::newRow("an @ in the path stays") << "http://host/users/@me"
                                                << "http://host/users/@me";
        QTest::newRow("no link") << "bob@example.com wrote"
                                 << "bob@example.com wrote";
    }

    void credentialsNeverShow() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(withoutCredentials(text), shown);
        QVERIFY(!displayLink(text).contains(QLatin1String("Secr3t")));
    }

    void longLinksAreRefusedAndShownShort() {
        const QString base = QStringLiteral("http://files.example/");
        const QString atLimit = base + QString(maxLinkLength - base.size(), u'a');
        QVERIFY(checkLink(atLimit).isFetchable());
        const LinkCheck over = checkLink(atLimit + u'a');
        QVERIFY(!over.isFetchable());
        QCOMPARE(over.error, QStringLiteral("The link is longer than 64 KiB."));
        const QString shown = displayLink(QStringLiteral("http://u:p@h/") + QString(5000, u'x'));
        QVERIFY(shown.size() <= 300);
        QVERIFY(shown.startsWith(QLatin1String("http://h/xxx")));
        QVERIFY(shown.endsWith(QChar(0x2026)));
    }

    void originsCompareSchemeHostAndPort_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("same") << "http://h/a"
                              << "http://H/b?c" << true;
        QTest::newRow("default port spelled") << "https://h/"
                                              << "https://h:443/x" << true;
        QTest::newRow("other port") << "http://h:8080/"
                                    << "http://h:8081/" << false;
        QTest::newRow("other scheme") << "http://h/"
                                      << "https://h/" << false;
        QTest::newRow("other host") << "http://h/"
                                    << "http://cdn.h/" << false;
    }

    void originsCompareSchemeHostAndPort() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(sameOrigin(QUrl(a), QUrl(b)), same);
    }
};

QTEST_GUILESS_MAIN(TestEngineRules)
#include "tst_engine_rules.moc"
