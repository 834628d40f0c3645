/*
 * Checks the loopback TestHttpServer against a real HTTP client, since the transfer tests rely on
 * it being right. init gives each test a fresh listening server and a QNetworkAccessManager with
 * no proxy, and cleanup destroys both. A test sets a Route per path with setRoute, then sends
 * requests through get() or a raw QTcpSocket. It then compares the answer with the route's body
 * and with what the server recorded and counted (requests, requestsFor, stalledCount,
 * activeResponses). Stalled responses continue only after releaseStalled. The server runs on this
 * thread's event loop, so every wait here keeps the loop running.
 */
#include "support/test_certificate.h"
#include "support/test_http_server.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kvt::test::RecordedRequest;
using kvt::test::TestCertificate;
using kvt::test::TestHttpServer;
using kvt::test::TrustedCertificate;
using Route = TestHttpServer::Route;

// The loopback server is the ground truth of every transfer test, so its own behaviour is checked
// against a real client: QNetworkAccessManager, and a raw socket where the wire format matters.
class TestHttpServerTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function; if listen fails the test stops before any route is set.
    // NoProxy makes requests go straight to the loopback port.
    void init();
    // Runs after every test function, so no route, recorded request, counter or open connection
    // carries over into the next test.
    void cleanup();

    void ranges_data();
    void ranges();
    void statusCodes_data();
    void statusCodes();
    void wholeBodyArrives_data();
    void wholeBodyArrives();
    void redirectIsFollowed();
    void redirectLoopEndsInError();
    void droppedBodyEndsEarly_data();
    void droppedBodyEndsEarly();
    void stalledBodyCompletesAfterRelease();
    void clientLeavingMidBody_data();
    void clientLeavingMidBody();
    void keepAliveReusesConnection();
    void pipelinedRequestsInPiecesAreAnsweredInOrder();
    void rawExchange_data();
    void rawExchange();
    void makeBodyIsDeterministic();
    void rangesFailAsAsked_data();
    void rangesFailAsAsked();
    void fileChangesAfterTheGivenBytes();
    void responsesUnderWayAreCounted();
    void rateHoldsEachResponseBack();
    void headIsHeldUntilRelease();
    void ifRangeAsTheRouteHonoursIt_data();
    void ifRangeAsTheRouteHonoursIt();
    void responsesBeyondTheLimitAreRefused();
    void tlsServesTheSameRoutes();

private:
    // Builds a GET for a path on the server and adds a raw Range header only when range is
    // non-empty, so an empty range means no Range header at all.
    QNetworkReply* get(const QString& path, const QByteArray& range = {});
    // Returns at once if the reply has already finished, because a finished reply emits no further
    // finished signal and the spy would then sit out its full 30 s. Otherwise it runs the event
    // loop until finished arrives; false means it timed out.
    static bool waitFinished(QNetworkReply* reply);

    // Recreated in init for every test function, so routes and recorded requests start empty each
    // time.
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_client;
};

void TestHttpServerTest::init() {
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->listen());
    m_client = std::make_unique<QNetworkAccessManager>();
    m_client->setProxy(QNetworkProxy::NoProxy);
}

void TestHttpServerTest::cleanup() {
    m_client.reset();
    m_server.reset();
}

QNetworkReply* TestHttpServerTest::get(const QString& path, const QByteArray& range) {
    QNetworkRequest request(m_server->url(path));
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    QNetworkReply* reply = m_client->get(request);
    reply->setParent(this); // freed with the test object even when a check fails early
    return reply;
}

bool TestHttpServerTest::waitFinished(QNetworkReply* reply) {
    return reply->isFinished() || QSignalSpy(reply, &QNetworkReply::finished).wait(30000);
}

// Rows of a Range request against a 1000-byte body; first and count give the slice of the body the
// reply must equal, and contentRange is empty where no Content-Range header may appear.
void TestHttpServerTest::ranges_data() {
    QTest::addColumn<bool>("honourRange");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QByteArray>("contentRange");

    QTest::newRow("no range: whole body")
        << true << QByteArray() << 200 << 0LL << 1000LL << QByteArray();
    QTest::newRow("open range: the rest") << true << QByteArray("bytes=100-") << 206 << 100LL
                                          << 900LL << QByteArray("bytes 100-999/1000");
    QTest::newRow("closed range") << true << QByteArray("bytes=10-19") << 206 << 10LL << 10LL
                                  << QByteArray("bytes 10-19/1000");
    // The end 5000 is clamped to the last byte 999, so count = 999 - 990 + 1 = 10.
    QTest::newRow("end past the body is cut to it")
        << true << QByteArray("bytes=990-5000") << 206 << 990LL << 10LL
        << QByteArray("bytes 990-999/1000");
    // A suffix range counts from the end: the last 10 of 1000 bytes are offsets 990 to 999.
    QTest::newRow("suffix range: the last bytes") << true << QByteArray("bytes=-10") << 206 << 990LL
                                                  << 10LL << QByteArray("bytes 990-999/1000");
    // A start equal to the body length leaves no byte to send, so the reply is 416 with the
    // unsatisfied form and an empty body (count 0).
    QTest::newRow("range starting at the end: 416")
        << true << QByteArray("bytes=1000-") << 416 << 0LL << 0LL << QByteArray("bytes */1000");
    QTest::newRow("range starting past the end: 416")
        << true << QByteArray("bytes=5000-") << 416 << 0LL << 0LL << QByteArray("bytes */1000");
    // A range whose end comes before its start is treated as if no Range header had been sent.
    QTest::newRow("backwards range is ignored")
        << true << QByteArray("bytes=20-10") << 200 << 0LL << 1000LL << QByteArray();
    // With honourRange off, the route answers 200 with the whole body even though a range was
    // asked for.
    QTest::newRow("server ignoring ranges sends everything")
        << false << QByteArray("bytes=100-") << 200 << 0LL << 1000LL << QByteArray();
}

void TestHttpServerTest::ranges() {
    QFETCH(bool, honourRange);
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, count);
    QFETCH(QByteArray, contentRange);

    const QByteArray body = TestHttpServer::makeBody(1000);
    Route route;
    route.body = body;
    route.honourRange = honourRange;
    route.chunkSize = 64; // ranges must line up with chunk boundaries nowhere in particular
    m_server->setRoute("/file.bin", route);

    // The query string stays in the recorded target but not in the path, so the route "/file.bin"
    // still matches and requestsFor finds the request.
    QNetworkReply* reply = get("/file.bin?version=2", range);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(reply->rawHeader("Content-Range"), contentRange);
    // For the 416 rows count is 0, so the reply must carry Content-Length 0 as well as an empty
    // body.
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), count);
    QCOMPARE(reply->readAll(), body.mid(first, count));

    // What the engine tests rely on: the Range header as the server received it.
    const QList<RecordedRequest> requests = m_server->requestsFor("/file.bin");
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("GET"));
    QCOMPARE(requests[0].target, QByteArray("/file.bin?version=2"));
    QCOMPARE(requests[0].header("Range"), range);
    // The lowercase lookup requires header names to match regardless of case.
    QCOMPARE(requests[0].hasHeader("range"), !range.isEmpty());
}

// Maps each status to the error QNetworkAccessManager reports for it; 416 has no dedicated code
// and comes out as UnknownContentError.
void TestHttpServerTest::statusCodes_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");

    QTest::newRow("unknown path: 404") << "/missing" << 404 << QNetworkReply::ContentNotFoundError;
    QTest::newRow("forbidden") << "/403" << 403 << QNetworkReply::ContentAccessDenied;
    QTest::newRow("416 chosen by the route") << "/416" << 416 << QNetworkReply::UnknownContentError;
    QTest::newRow("server error") << "/500" << 500 << QNetworkReply::InternalServerError;
    QTest::newRow("unavailable") << "/503" << 503 << QNetworkReply::ServiceUnavailableError;
}

void TestHttpServerTest::statusCodes() {
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);

    // All four status routes are set in every row, and each row requests only one of them;
    // "/missing" has no route, so the server's own 404 answers.
    for (const int code : {403, 416, 500, 503}) {
        Route route;
        route.status = code;
        route.body = "failure page";
        m_server->setRoute(u'/' + QString::number(code), route);
    }

    QNetworkReply* reply = get(path);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(reply->error(), error);
    // The 404 body comes from the server, not from a route, so only the routed statuses are
    // compared with "failure page".
    if (path != "/missing")
        QCOMPARE(reply->readAll(), QByteArray("failure page"));
}

void TestHttpServerTest::wholeBodyArrives_data() {
    QTest::addColumn<Route>("route");
    QTest::addColumn<bool>("hasContentLength");

    Route large;
    // 24 MiB makes the body pass through many socket reads and writes. The second argument selects
    // a different byte pattern from the other rows.
    large.body = TestHttpServer::makeBody(24 * 1024 * 1024, 7);
    QTest::newRow("large body") << large << true;

    Route trickle;
    trickle.body = TestHttpServer::makeBody(5000, 3);
    // 5000 bytes in 700-byte chunks is seven full chunks and one of 100, with 2 ms between chunks.
    trickle.chunkSize = 700;
    trickle.chunkDelayMs = 2;
    QTest::newRow("slow body in small chunks") << trickle << true;

    Route unsized;
    unsized.body = TestHttpServer::makeBody(300 * 1024, 4);
    // Without Content-Length the client can only find the end of the body when the connection
    // closes.
    unsized.sendContentLength = false;
    QTest::newRow("no content length: ends with the connection") << unsized << false;

    // A copy of trickle, so the slow chunking stays and only the length header goes.
    Route unsizedSlow = trickle;
    unsizedSlow.sendContentLength = false;
    QTest::newRow("no content length, slow") << unsizedSlow << false;

    Route named;
    named.body = "text";
    named.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                     {"Content-Disposition", "attachment; filename=\"report.txt\""}};
    QTest::newRow("extra headers") << named << true;
}

void TestHttpServerTest::wholeBodyArrives() {
    QFETCH(Route, route);
    QFETCH(bool, hasContentLength);
    m_server->setRoute("/body", route);

    QNetworkReply* reply = get("/body");
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->hasRawHeader("Content-Length"), hasContentLength);
    // Each extra header set on the route must come back with exactly its value.
    for (const auto& [name, value] : route.headers)
        QCOMPARE(reply->rawHeader(name), value);
    const QByteArray received = reply->readAll();
    QCOMPARE(received.size(), route.body.size());
    QVERIFY(received == route.body); // QCOMPARE would print megabytes on failure
}

void TestHttpServerTest::redirectIsFollowed() {
    // Route is set with designated initializers; every field not named keeps its default.
    m_server->setRoute("/old", {.redirectTo = "/new/place.bin"});
    m_server->setRoute("/new/place.bin", {.body = "arrived"});

    QNetworkReply* reply = get("/old");
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    // The reply's URL becomes the redirect target, which shows the client followed the Location.
    QCOMPARE(reply->url(), m_server->url("/new/place.bin"));
    QCOMPARE(reply->readAll(), QByteArray("arrived"));
    // QNetworkAccessManager (6.4) now and then sends a redirecting request twice, against any
    // server; the target is fetched once.
    QVERIFY(!m_server->requestsFor("/old").isEmpty());
    QCOMPARE(m_server->requestsFor("/new/place.bin").size(), 1);
}

void TestHttpServerTest::redirectLoopEndsInError() {
    // A route that redirects to itself never ends, so only the client's redirect limit stops the
    // chain.
    m_server->setRoute("/loop", {.redirectTo = "/loop"});

    QNetworkRequest request(m_server->url("/loop"));
    request.setMaximumRedirectsAllowed(5);
    // Owned by unique_ptr rather than parented to the test object, so the reply is freed when this
    // function returns.
    std::unique_ptr<QNetworkReply> reply(m_client->get(request));
    QVERIFY(waitFinished(reply.get()));
    QCOMPARE(reply->error(), QNetworkReply::TooManyRedirectsError);
    QVERIFY(m_server->requestsFor("/loop").size() >= 6); // the first and five redirects
}

// promised is the Content-Length the head announces: the whole 200 KiB is 204800, and from byte
// 100000 it is 204800 - 100000 = 104800.
void TestHttpServerTest::droppedBodyEndsEarly_data() {
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("promised");

    // Whole body: the 70000 bytes that arrive are body offsets 0 to 69999.
    QTest::newRow("whole body") << QByteArray() << 200 << 0LL << 204800LL;
    // Ranged: the drop point counts from the start of the response, so the bytes that arrive are
    // body offsets 100000 to 169999.
    QTest::newRow("range") << QByteArray("bytes=100000-") << 206 << 100000LL << 104800LL;
}

void TestHttpServerTest::droppedBodyEndsEarly() {
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, promised);

    const QByteArray body = TestHttpServer::makeBody(200 * 1024);
    Route route;
    route.body = body;
    route.dropAfterBytes = 70000; // counted in the response's own bytes, ranged or not
    // With 30000-byte chunks, the 70000 drop point lies inside the third chunk (60000 to 89999).
    route.chunkSize = 30000;      // the drop point falls inside a chunk
    m_server->setRoute("/drop", route);

    QNetworkReply* reply = get("/drop", range);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), promised);
    // Exactly the bytes before the drop point arrive, then the connection ends. The client
    // usually reports RemoteHostClosedError, but QNetworkAccessManager (6.4) finishes without an
    // error when the end of the stream and the last bytes are read together; a transfer has to
    // compare what it received with Content-Length either way.
    const QByteArray received = reply->readAll();
    QCOMPARE(received.size(), 70000);
    QVERIFY(received == body.sliced(first, 70000));
    QVERIFY(reply->error() == QNetworkReply::RemoteHostClosedError ||
            reply->error() == QNetworkReply::NoError);
    // After the drop the server must also close and forget its own side; QTRY keeps the event loop
    // running until the count reaches zero.
    QTRY_COMPARE(m_server->openConnectionCount(), 0);
}

// A stall must hold a response at a byte count and let it finish unchanged after releaseStalled.
void TestHttpServerTest::stalledBodyCompletesAfterRelease() {
    const QByteArray body = TestHttpServer::makeBody(300 * 1024);
    Route route;
    route.body = body;
    route.stallAfterBytes = 100000;
    m_server->setRoute("/stall", route);
    QSignalSpy stalled(m_server.get(), &TestHttpServer::stalled);

    QNetworkReply* reply = get("/stall");
    // The stalled signal carries the route path as its first argument, which is checked next.
    QVERIFY(stalled.wait());
    QCOMPARE(stalled.first().first().toString(), QString("/stall"));
    QCOMPARE(m_server->stalledCount(), 1);
    // Everything before the stall point arrives, and nothing after it.
    QTRY_COMPARE(reply->bytesAvailable(), 100000);
    QVERIFY(!reply->isFinished());

    m_server->releaseStalled();
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(reply->readAll() == body);
    // Once released, the response no longer counts as stalled.
    QCOMPARE(m_server->stalledCount(), 0);
}

// A 16 MiB body in four ways of sending, each cut short by a client that disappears partway
// through.
void TestHttpServerTest::clientLeavingMidBody_data() {
    QTest::addColumn<Route>("route");

    const QByteArray body = TestHttpServer::makeBody(16 * 1024 * 1024);
    Route stalled;
    stalled.body = body;
    stalled.stallAfterBytes = 100000;
    QTest::newRow("while stalled") << stalled;

    Route slow;
    slow.body = body;
    slow.chunkSize = 1000;
    slow.chunkDelayMs = 5;
    QTest::newRow("between slow chunks") << slow;

    Route fast;
    fast.body = body;
    QTest::newRow("while the client is behind") << fast;

    Route unsized = fast;
    unsized.sendContentLength = false;
    QTest::newRow("body without length") << unsized;
}

// The server must clean up after a client that leaves mid-body, and must go on serving other
// requests afterwards.
void TestHttpServerTest::clientLeavingMidBody() {
    QFETCH(Route, route);
    m_server->setRoute("/big", route);
    m_server->setRoute("/small", {.body = "still serving"});

    // A client that reads nothing, so the server also meets a full socket, then goes away.
    auto raw = std::make_unique<QTcpSocket>();
    // A 4096-byte read buffer stops QTcpSocket from draining the connection, so data backs up to
    // the server while the test reads nothing.
    raw->setReadBufferSize(4096);
    raw->connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(raw->waitForConnected());
    raw->write("GET /big HTTP/1.1\r\nHost: test\r\n\r\n");
    // At least the start of the answer has arrived, so the response is under way before the client
    // leaves.
    QTRY_VERIFY(raw->bytesAvailable() > 0);
    // For the row with a stall point, the client leaves only after the server has reported the
    // stall.
    if (route.stallAfterBytes >= 0)
        QTRY_COMPARE(m_server->stalledCount(), 1);
    // Destroying the socket closes the connection with the body unfinished.
    raw.reset();

    QTRY_COMPARE(m_server->openConnectionCount(), 0);
    // The stalled response is dropped together with its connection, so releaseStalled afterwards
    // finds nothing to resume.
    QCOMPARE(m_server->stalledCount(), 0);
    m_server->releaseStalled(); // nothing is left to release or to touch

    // A new request on a new connection shows the server still answers normally.
    QNetworkReply* reply = get("/small");
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->readAll(), QByteArray("still serving"));
}

// Three sequential GETs from one manager must share one connection, and that connection must still
// be open at the end.
void TestHttpServerTest::keepAliveReusesConnection() {
    m_server->setRoute("/a", {.body = "small"});

    for (int i = 0; i < 3; ++i) {
        QNetworkReply* reply = get("/a");
        QVERIFY(waitFinished(reply));
        QCOMPARE(reply->readAll(), QByteArray("small"));
    }
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 3);
    // Equal connectionIds show that the second and third requests came over the first request's
    // connection.
    QCOMPARE(requests[1].connectionId, requests[0].connectionId);
    QCOMPARE(requests[2].connectionId, requests[0].connectionId);
    QCOMPARE(m_server->openConnectionCount(), 1);
}

// Two requests sent back to back on one connection and delivered in pieces must be parsed across
// reads and answered in order.
void TestHttpServerTest::pipelinedRequestsInPiecesAreAnsweredInOrder() {
    m_server->setRoute("/one", {.body = "first body"});
    m_server->setRoute("/two", {.body = "second"});
    QSignalSpy received(m_server.get(), &TestHttpServer::requestReceived);

    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(raw.waitForConnected());
    const QByteArray requests = "GET /one HTTP/1.1\r\nHost: test\r\nX-Probe: 1\r\n\r\n"
                                "GET /two HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n";
    // Cut inside a header line and inside the terminating blank line.
    for (const auto& [from, to] : {std::pair{0, 25}, {25, 47}, {47, int(requests.size())}}) {
        raw.write(requests.mid(from, to - from));
        // Each piece is flushed and the event loop run before the next is written, so the server
        // sees the stream in separate reads.
        QVERIFY(raw.waitForBytesWritten());
        QCoreApplication::processEvents();
    }
    // The second request asks for Connection: close, so the server ends the connection after
    // answering it, and readAll then holds both answers.
    QTRY_COMPARE(raw.state(), QAbstractSocket::UnconnectedState);
    const QByteArray answer = raw.readAll();

    QCOMPARE(answer.count("HTTP/1.1 200 OK\r\n"), 2);
    QVERIFY(answer.indexOf("\r\n\r\nfirst body") < answer.indexOf("\r\n\r\nsecond"));
    // Nothing may follow the second body, which rules out a third answer or stray bytes.
    QVERIFY(answer.endsWith("\r\n\r\nsecond"));
    // The Connection: close the client asked for is repeated in the answer.
    QVERIFY(answer.contains("Connection: close\r\n"));

    // requestReceived is emitted once per request, carrying the RecordedRequest as its first
    // argument.
    QCOMPARE(received.size(), 2);
    const auto one = received[0].first().value<RecordedRequest>();
    const auto two = received[1].first().value<RecordedRequest>();
    QCOMPARE(one.path, QString("/one"));
    // X-Probe is looked up in lowercase, so header names must match regardless of case.
    QCOMPARE(one.header("x-probe"), QByteArray("1"));
    QCOMPARE(two.path, QString("/two"));
    QCOMPARE(two.connectionId, one.connectionId);
}

// Each row is a raw request with the status line that must start the answer, one header line that
// must appear in it, the exact body after the head, and the path recorded; a null path means
// nothing may be recorded.
void TestHttpServerTest::rawExchange_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("recordedPath");

    // Every request here ends its connection, so the whole answer is what arrives before the end.
    QTest::newRow("HEAD: the head without the body")
        << QByteArray("HEAD /a HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK") << QByteArray("Content-Length: 5") << QByteArray() << "/a";
    // The POST carries a 3-byte body. It is answered with 405 and an Allow header but still
    // recorded, with its method.
    QTest::newRow("other methods: 405, recorded all the same")
        << QByteArray("POST /a HTTP/1.1\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc")
        << QByteArray("HTTP/1.1 405 Method Not Allowed") << QByteArray("Allow: GET, HEAD")
        << QByteArray("405 Method Not Allowed\n") << "/a";
    // The path is percent-decoded and its query dropped before matching, so it finds the route
    // registered under the decoded name.
    QTest::newRow("percent-encoded path is matched decoded")
        << QByteArray("GET /na%C3%AFve%20file.txt?x=1 HTTP/1.1\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK") << QByteArray("Content-Length: 6") << QByteArray("decode")
        << QString::fromUtf8("/na\u00efve file.txt");
    // In an absolute-form target the scheme and host are ignored, and the route is found by the
    // path "/a".
    QTest::newRow("absolute-form target is matched by its path")
        << QByteArray("GET http://127.0.0.1/a?q HTTP/1.1\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 200 OK") << QByteArray("Content-Length: 5") << QByteArray("hello")
        << "/a";
    // An HTTP/1.0 request without keep-alive gets one answer, still with an HTTP/1.1 status line,
    // and a Connection: close header.
    QTest::newRow("HTTP/1.0 is closed after one answer")
        << QByteArray("GET /a HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.1 200 OK")
        << QByteArray("Connection: close") << QByteArray("hello") << "/a";
    // A request line that cannot be parsed gets 400 and a closed connection, and nothing is
    // recorded.
    QTest::newRow("malformed request line: 400 and close")
        << QByteArray("NONSENSE\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request")
        << QByteArray("Connection: close") << QByteArray("400 Bad Request\n") << QString();
}

void TestHttpServerTest::rawExchange() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);
    QFETCH(QString, recordedPath);

    // Both routes are set for every row, so each row's request finds the route it needs.
    Route hello;
    hello.body = "hello";
    m_server->setRoute("/a", hello);
    Route decoded;
    decoded.body = "decode";
    m_server->setRoute(QString::fromUtf8("/na\u00efve file.txt"), decoded);

    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, m_server->port());
    QVERIFY(raw.waitForConnected());
    raw.write(request);
    // Every row ends its connection, so waiting for the socket to close means the whole answer has
    // arrived.
    QTRY_COMPARE(raw.state(), QAbstractSocket::UnconnectedState);
    const QByteArray answer = raw.readAll();

    // On failure QVERIFY2 prints the whole answer, which shows the actual head.
    QVERIFY2(answer.startsWith(statusLine + "\r\n"), answer.constData());
    QVERIFY2(answer.contains("\r\n" + header + "\r\n"), answer.constData());
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    QVERIFY(headEnd > 0);
    // The body is everything after the first blank line; for HEAD it must be empty even though the
    // head announces Content-Length 5.
    QCOMPARE(answer.sliced(headEnd + 4), body);

    const QList<RecordedRequest> requests = m_server->requests();
    // A null recordedPath means no record; otherwise exactly one request was recorded.
    QCOMPARE(requests.size(), recordedPath.isNull() ? 0 : 1);
    if (!requests.isEmpty()) {
        QCOMPARE(requests[0].path, recordedPath);
        // The recorded method must be the request text up to its first space, for example "POST".
        QCOMPARE(requests[0].method, request.first(request.indexOf(' ')));
    }
}

// makeBody must give the same bytes for the same size and second argument, a prefix of the longer
// body for a shorter size, and no repeating 4096-byte blocks. 100003 is deliberately not a
// multiple of 4096.
void TestHttpServerTest::makeBodyIsDeterministic() {
    const QByteArray body = TestHttpServer::makeBody(100003, 5);
    QCOMPARE(body.size(), 100003);
    QVERIFY(body == TestHttpServer::makeBody(100003, 5));
    QVERIFY(body != TestHttpServer::makeBody(100003, 6));
    // A prefix is the start of the longer body, so a resumed range fits the first part.
    QVERIFY(TestHttpServer::makeBody(1001, 5) == body.first(1001));
    // Repeated blocks would hide a chunk written twice.
    QVERIFY(body.first(4096) != body.sliced(4096, 4096));
}

// failStatus 0 asks for a body that is cut off rather than an answer with a failure status.
void TestHttpServerTest::rangesFailAsAsked_data() {
    QTest::addColumn<int>("failStatus");
    QTest::newRow("answered with a status") << 503;
    QTest::newRow("cut off after some bytes") << 0;
}

// The route fails the next two ranges that do not start at byte 0, either with failStatus or by
// ending after 400 body bytes, and serves later ranges normally.
void TestHttpServerTest::rangesFailAsAsked() {
    QFETCH(int, failStatus);
    const QByteArray body = TestHttpServer::makeBody(100000, 3);
    Route route;
    route.body = body;
    route.failRanges = 2;
    route.failRangeStatus = failStatus;
    route.failRangeAfterBytes = 400;
    m_server->setRoute("/flaky", route);

    // A range from the first byte never fails; the next two that start later do, then they work.
    // A raw socket reads to the end of the connection: a client library may resend a request
    // whose connection ended early, which would hide how often the server failed.
    const auto exchange = [this](const QByteArray& range) {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, m_server->port());
        if (!raw.waitForConnected())
            return QByteArray();
        raw.write("GET /flaky HTTP/1.1\r\nHost: t\r\nRange: " + range +
                  "\r\nConnection: close\r\n\r\n");
        // The server answers from this thread's event loop, so wait with it running.
        QSignalSpy ended(&raw, &QTcpSocket::disconnected);
        // If the server has already closed, disconnected was emitted before the spy existed, so
        // waiting would only sit out the timeout.
        if (raw.state() != QAbstractSocket::UnconnectedState)
            ended.wait(30000);
        return raw.readAll();
    };
    // "HTTP/1.1 " is 9 characters, so the status code is the 3 characters from offset 9, for
    // example 206.
    const auto statusOf = [](const QByteArray& answer) { return answer.mid(9, 3).toInt(); };
    const auto bodyOf = [](const QByteArray& answer) {
        const qsizetype headEnd = answer.indexOf("\r\n\r\n");
        // Everything after the first blank line, or empty if the head never ended.
        return headEnd < 0 ? QByteArray() : answer.sliced(headEnd + 4);
    };

    // A range from byte 0 is served whole with 206 and does not use up either failure.
    const QByteArray start = exchange("bytes=0-");
    QCOMPARE(statusOf(start), 206);
    QVERIFY(bodyOf(start) == body);
    // Attempts 0 and 1 take the two failures; attempt 2 must be a normal 206 with body bytes 5000
    // to 5999. This shows failures are counted per route across separate connections.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QByteArray answer = exchange("bytes=5000-5999");
        if (attempt == 2) {
            QCOMPARE(statusOf(answer), 206);
            QVERIFY(bodyOf(answer) == body.sliced(5000, 1000));
        } else if (failStatus != 0) {
            QCOMPARE(statusOf(answer), failStatus);
        } else {
            // The head promises 1000 bytes; 400 come, then the connection ends.
            QCOMPARE(statusOf(answer), 206);
            QVERIFY(answer.contains("Content-Length: 1000\r\n"));
            QVERIFY(bodyOf(answer) == body.sliced(5000, 400));
        }
    }
}

// Once 50 KiB of the first file have gone out, the route switches to the second file for new
// requests. The stall at 100 KiB comes after that switch, so the second GET is made only after the
// change has happened.
void TestHttpServerTest::fileChangesAfterTheGivenBytes() {
    const QByteArray first = TestHttpServer::makeBody(300 * 1024, 5);
    const QByteArray second = TestHttpServer::makeBody(200 * 1024, 6);
    Route changed;
    changed.body = second;
    Route route;
    route.body = first;
    route.stallAfterBytes = 100 * 1024;
    route.changeAfterBytes = 50 * 1024;
    route.changedTo = std::make_shared<Route>(changed);
    m_server->setRoute("/changing", route);

    // The response under way goes on with the file it began; a later one gets the other file.
    QNetworkReply* before = get("/changing");
    QTRY_COMPARE(m_server->stalledCount(), 1);
    // Made while the first response is held, so it is answered from the changed route.
    QNetworkReply* after = get("/changing");
    QVERIFY(waitFinished(after));
    QVERIFY(after->readAll() == second);
    m_server->releaseStalled();
    QVERIFY(waitFinished(before));
    QVERIFY(before->readAll() == first);
    // bytesSent counts both responses in full: 307200 + 204800 = 512000 bytes.
    QCOMPARE(m_server->bytesSent("/changing"), first.size() + second.size());
}

// Both requests stall after 1000 bytes, so both count as active; the count falls as each ends, and
// the peak keeps the highest value reached.
void TestHttpServerTest::responsesUnderWayAreCounted() {
    Route route;
    route.body = TestHttpServer::makeBody(300 * 1024, 7);
    route.stallAfterBytes = 1000;
    m_server->setRoute("/counted", route);
    QNetworkReply* a = get("/counted");
    QNetworkReply* b = get("/counted", "bytes=1000-");
    QTRY_COMPARE(m_server->stalledCount(), 2);
    QCOMPARE(m_server->activeResponses("/counted"), 2);
    QCOMPARE(m_server->peakResponses("/counted"), 2);
    a->abort();
    // Aborting the client closes its connection, and the server counts that response as ended.
    QTRY_COMPARE(m_server->activeResponses("/counted"), 1);
    m_server->releaseStalled();
    QVERIFY(waitFinished(b));
    QTRY_COMPARE(m_server->activeResponses("/counted"), 0);
    QCOMPARE(m_server->peakResponses("/counted"), 2);
    // A path with no route and no traffic reports zero.
    QCOMPARE(m_server->activeResponses("/elsewhere"), 0);
}

void TestHttpServerTest::rateHoldsEachResponseBack() {
    // 256 KiB at 512 KiB/s cannot arrive in less than about half a second; checked only from
    // below, since a busy machine can only make it slower.
    const QByteArray body = TestHttpServer::makeBody(256 * 1024, 8);
    Route route;
    route.body = body;
    route.bytesPerSecond = 512 * 1024;
    m_server->setRoute("/paced", route);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = get("/paced");
    QVERIFY(waitFinished(reply));
    // The bound is 400 ms rather than 500 ms to leave some margin below the computed half second.
    QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(reply->readAll() == body);
}

// With holdHead set the response is held before its status line, yet it already counts as stalled
// and as active.
void TestHttpServerTest::headIsHeldUntilRelease() {
    const QByteArray body = TestHttpServer::makeBody(5000, 9);
    Route route;
    route.body = body;
    route.holdHead = true;
    m_server->setRoute("/held", route);
    QNetworkReply* reply = get("/held");
    QTRY_COMPARE(m_server->stalledCount(), 1);
    QCOMPARE(m_server->activeResponses("/held"), 1);
    // Nothing of the answer has left the server, not even its status line.
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 0);
    QVERIFY(!reply->isFinished());
    m_server->releaseStalled();
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(reply->readAll() == body);
}

// The route sends ETag "v1". A matching If-Range gets the range, and a stale one gets the whole
// file with 200. When the route ignores If-Range, the range is served whatever tag is sent.
void TestHttpServerTest::ifRangeAsTheRouteHonoursIt_data() {
    QTest::addColumn<bool>("honourIfRange");
    QTest::addColumn<QByteArray>("ifRange");
    QTest::addColumn<int>("status");
    QTest::newRow("its own tag: the range") << true << QByteArray("\"v1\"") << 206;
    QTest::newRow("an old tag: the whole new file") << true << QByteArray("\"v0\"") << 200;
    QTest::newRow("an old tag, not looked at: the range of the new file")
        << false << QByteArray("\"v0\"") << 206;
}

void TestHttpServerTest::ifRangeAsTheRouteHonoursIt() {
    QFETCH(bool, honourIfRange);
    QFETCH(QByteArray, ifRange);
    QFETCH(int, status);
    const QByteArray body = TestHttpServer::makeBody(1000, 11);
    m_server->setRoute(
        "/versioned",
        {.body = body, .honourIfRange = honourIfRange, .headers = {{"ETag", "\"v1\""}}});
    QNetworkRequest request(m_server->url("/versioned"));
    request.setRawHeader("Range", "bytes=600-");
    request.setRawHeader("If-Range", ifRange);
    QNetworkReply* reply = m_client->get(request);
    reply->setParent(this);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    // A 206 carries bytes 600 to 999 (400 bytes); a 200 carries all 1000.
    QCOMPARE(reply->readAll(), status == 206 ? body.mid(600) : body);
}

// maxResponses caps the responses under way on one path. A request beyond the cap is refused with
// the route's status and headers, and refusedResponses counts it.
void TestHttpServerTest::responsesBeyondTheLimitAreRefused() {
    const QByteArray body = TestHttpServer::makeBody(200 * 1024, 12);
    m_server->setRoute("/two", {.body = body,
                                .stallAfterBytes = 1000,
                                .maxResponses = 2,
                                .refusedStatus = 503,
                                .refusedHeaders = {{"Retry-After", "30"}}});
    QNetworkReply* first = get("/two");
    QNetworkReply* second = get("/two", "bytes=100000-");
    // Both responses are stalled and counted, so the limit of 2 is reached before the third
    // request.
    QTRY_COMPARE(m_server->stalledCount(), 2);
    QNetworkReply* third = get("/two", "bytes=150000-");
    QVERIFY(waitFinished(third));
    QCOMPARE(third->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
    QCOMPARE(third->rawHeader("Retry-After"), QByteArray("30"));
    QCOMPARE(m_server->refusedResponses("/two"), 1);

    // Once one of the two ends, a new request is answered again.
    first->abort();
    QTRY_COMPARE(m_server->activeResponses("/two"), 1);
    // The route is replaced by one without a stall or refusal status. The active count is kept per
    // path, so with one response still stalled the new request is the second and is allowed.
    m_server->setRoute("/two", {.body = body, .maxResponses = 2});
    QNetworkReply* again = get("/two", "bytes=150000-");
    QVERIFY(waitFinished(again));
    QCOMPARE(again->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
    QCOMPARE(again->readAll(), body.mid(150000));
    m_server->releaseStalled();
    QVERIFY(waitFinished(second));
    // The stalled response resumes after release and still delivers its own range in full.
    QCOMPARE(second->readAll(), body.mid(100000));
}

// Runs a separate server over TLS with a certificate made in a temporary directory; isNull means
// it could not be made, with the reason in error.
void TestHttpServerTest::tlsServesTheSameRoutes() {
    QTemporaryDir dir;
    const TestCertificate made = TestCertificate::make(dir.path());
    QVERIFY2(!made.isNull(), qPrintable(made.error));
    TestHttpServer secure;
    QVERIFY(secure.listenTls(made.certificate, made.key));
    QCOMPARE(secure.url("/f").scheme(), "https");
    const QByteArray body = TestHttpServer::makeBody(100 * 1024, 13);
    secure.setRoute("/f", {.body = body});

    // Without trust in the throwaway certificate the client refuses the server; with it, the
    // body arrives whole, ranges too.
    QNetworkReply* refused = m_client->get(QNetworkRequest(secure.url("/f")));
    refused->setParent(this);
    QVERIFY(waitFinished(refused));
    QCOMPARE(refused->error(), QNetworkReply::SslHandshakeFailedError);
    const TrustedCertificate trusted(made.certificate);
    // The trusted request goes through a manager created after trusted, not through m_client,
    // which already failed the handshake.
    QNetworkAccessManager client;
    QNetworkRequest request(secure.url("/f"));
    request.setRawHeader("Range", "bytes=1000-");
    QNetworkReply* reply = client.get(request);
    reply->setParent(this);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
    QCOMPARE(reply->readAll(), body.mid(1000));
    // The refused client never got as far as asking.
    QCOMPARE(secure.requestsFor("/f").size(), 1);
}

// Runs the tests under a QCoreApplication without a GUI; the event loop it provides drives both
// the server and the clients.
QTEST_GUILESS_MAIN(TestHttpServerTest)
#include "tst_test_http_server.moc"
