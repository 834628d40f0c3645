/*
 * Exercises the loopback HTTP bridge ExtensionServer through Qt Test. Well-formed requests go
 * through QNetworkAccessManager, while malformed or byte-exact ones are written to a raw
 * QTcpSocket. Before each test, init builds a fresh server on a system-chosen port. Its onAdd
 * callback appends every OfferedLink to m_adds, and its clock callback returns m_now, so
 * rate-limit tests move time forward by hand. Raw replies are parsed by readReply, which leaves
 * unread bytes in a caller-owned buffer so that several pipelined replies can be read from one
 * connection in order. Each *_data method fills QTest rows for the test of the same name, and the
 * last group of tests drives start, stop, restart and dispose and counts the changed signals they
 * emit.
 */
#include "core/network/extension_server_io.h"
#include "support/loopback.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <stdexcept>

#include <sys/socket.h>

using kvt::ExtensionServer;
using kvt::LinkSource;
using kvt::OfferedLink;
using kvt::test::acceptsConnections;
using kvt::test::freeLoopbackPort;
using namespace std::chrono_literals;

// QTest::addColumn and QFETCH both need the enum registered with the meta-type system, or the
// whoAskedForALink columns would not compile.
Q_DECLARE_METATYPE(LinkSource::Kind)

namespace {

// A parsed HTTP reply. readReply fills it from raw socket bytes, and send fills it from a
// QNetworkReply. Headers keep their order and any duplicates, because they are a list of pairs
// rather than a map.
struct Reply {
    int status = 0; // 0: no complete reply before the connection ended
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Only readReply sets this, when the connection ends or its bytes run out before a whole head
    // and body arrive; send never sets it.
    bool closed = false;

    // Returns the first header whose name matches without regard to case, as HTTP header names do.
    // An absent header gives an empty array, which is why presence checks use hasHeader instead.
    QByteArray header(QByteArrayView name) const {
        for (const auto& [key, value] : headers)
            if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
    // Tells an absent header from one sent with an empty value, for example the 204 preflight that
    // must carry no Content-Type at all.
    bool hasHeader(QByteArrayView name) const {
        for (const auto& pair : headers)
            if (QByteArrayView(pair.first).compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

// Runs the event loop (the server lives on it) until the socket has news or a moment passed.
void waitForNews(QTcpSocket& socket) {
    // A blocking waitForReadyRead would stall event handling on this thread, where the server also
    // runs. A nested loop is spun instead, and any of the three connections below ends it.
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    // The 200 ms timer caps each wait, so callers that poll in a loop get back often enough to
    // check their own deadline even if the socket stays silent.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reads one HTTP/1.x reply from a raw socket (1xx interim replies are skipped).
Reply readReply(QTcpSocket& socket, QByteArray& pending, bool headRequest = false,
                int timeoutMs = 15000) {
    // status stays 0 unless a full non-1xx reply with its whole body arrives within timeoutMs, so
    // callers can compare the status alone.
    Reply reply;
    QElapsedTimer clock;
    clock.start();
    // fill waits only when nothing is buffered and the socket is still connected. It then moves
    // everything available into pending and returns false once the socket has dropped with nothing
    // left, which the loop below treats as the end of the stream.
    auto fill = [&] {
        if (socket.bytesAvailable() == 0 && socket.state() == QAbstractSocket::ConnectedState)
            waitForNews(socket);
        pending += socket.readAll();
        return socket.state() == QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0;
    };
    // The deadline covers both the head loop and the body loop below, so a reply that trickles in
    // forever still ends after timeoutMs.
    while (clock.elapsed() < timeoutMs) {
        // end is the offset of the blank line that closes the head, and the body starts at end +
        // 4. For example, a 120-byte head puts the first body byte at offset 124.
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0) {
            if (!fill()) {
                reply.closed = true;
                return reply;
            }
            continue;
        }
        // Splitting on '\n' leaves a trailing '\r' on each line, which is why lines are trimmed
        // below. The status comes from the second space-separated field of the first line, so
        // "HTTP/1.1 204 No Content" gives 204.
        const QList<QByteArray> lines = pending.first(end).split('\n');
        const int status = lines.first().split(' ').value(1).toInt();
        // Interim replies such as 100 Continue, which the Expect row provokes, are removed from
        // pending along with their blank line, and parsing starts over on the next head.
        if (status >= 100 && status < 200) {
            pending.remove(0, end + 4);
            continue;
        }
        reply.headers.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // The name is everything before the first colon; the value is the rest with
            // surrounding blanks trimmed.
            reply.headers.append({line.first(colon), line.sliced(colon + 1).trimmed()});
        }
        // A reply to HEAD declares a length but carries no body, so the length is forced to 0. If
        // Content-Length is absent or unparsable, toLongLong also yields 0.
        const qsizetype length = headRequest ? 0 : reply.header("Content-Length").toLongLong();
        // Reads until head and body are both buffered. For example, end 120 and length 38 need 162
        // bytes in pending.
        while (pending.size() < end + 4 + length && clock.elapsed() < timeoutMs) {
            if (!fill())
                break;
        }
        // A body cut short is reported as closed with status 0 rather than returned in part.
        if (pending.size() < end + 4 + length) {
            reply.closed = true;
            return reply;
        }
        reply.status = status;
        reply.body = pending.sliced(end + 4, length);
        // Only this reply's bytes are consumed; the start of the next pipelined reply stays in
        // pending for the next call.
        pending.remove(0, end + 4 + length);
        return reply;
    }
    // Time ran out before a whole head arrived: status stays 0 and closed stays false.
    return reply;
}

// Polls until the socket is unconnected or timeoutMs passes, discarding whatever arrives
// meanwhile. Returns whether the peer really closed.
bool waitForDisconnect(QTcpSocket& socket, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (socket.state() != QAbstractSocket::UnconnectedState && clock.elapsed() < timeoutMs) {
        waitForNews(socket);
        socket.readAll();
    }
    return socket.state() == QAbstractSocket::UnconnectedState;
}

// Builds the exact success body expected from the server. The link is serialized as a one-element
// compact JSON array, and mid(1).chopped(1) strips the brackets, so the escaping matches the
// server's JSON. For example, link a gives ["a"], then "a", then {"ok":true,"queued":"a"}.
QByteArray accepted(const QString& link) {
    return R"({"ok":true,"queued":)" +
           QJsonDocument(QJsonArray{link}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + "}";
}

// Percent-encodes every reserved character so that a whole link travels as one query value, with
// ':' as %3A, '/' as %2F and '&' as %26.
QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The message is pasted in without JSON escaping, so callers write the quotes in it already
// escaped, as in the Missing \"url\" row.
QByteArray failed(const QByteArray& message) {
    return R"({"ok":false,"error":")" + message + "\"}";
}

} // namespace

// QTest runs the private slots in declaration order and calls init and cleanup around each one. A
// slot ending in _data supplies the rows for the slot of the same name without the suffix.
class TestExtensionServer : public QObject {
    Q_OBJECT

private slots:
    // init and cleanup give every test its own server, port, m_adds and clock, so no connection,
    // count or rate limit carries over from one test to the next.
    void init();
    void cleanup();

    // The tests up to maxWaitingRequests cover the HTTP layer and what reaches onAdd. Those from
    // startBindsLoopbackOnly onward cover the lifecycle of the listening socket.
    void routes_data();
    void routes();
    void rawRequests_data();
    void rawRequests();
    void failureInsideOnAddIsA400();
    void keepAliveAndPipelining();
    void oversizedBodyFromAClient();
    void silentAndTruncatedClientsAreDropped();
    void halfClosedClientsGetTheirReply_data();
    void halfClosedClientsGetTheirReply();
    void slowHeadIsCutOff();
    void connectionsBeyondTheCapReplaceTheOldest();

    void hostMustNameTheBridge_data();
    void hostMustNameTheBridge();
    void whoAskedForALink_data();
    void whoAskedForALink();
    void browserContextOfALink_data();
    void browserContextOfALink();
    void checksumOfALink_data();
    void checksumOfALink();
    void longLinks_data();
    void longLinks();
    void webPagesHaveAShareOfLinksAMinute();
    void subdomainsShareTheCapOfAllWebPages();
    void openedLinksShareOneCount();
    void atMostTwentyRequestsWait_data();
    void atMostTwentyRequestsWait();

    void startBindsLoopbackOnly();
    void startOnTheSamePortAnnouncesNothing();
    void stopTakesTheSocketAtOnceAndAnnounces();
    void portInUse();
    void restartOnAnotherPort();
    void overlappingStarts_data();
    void overlappingStarts();
    void stopCancelsAStartWaitingForItsBind();
    void disposeRefusesStart();

private:
    // Sends a request through QNetworkAccessManager, so Qt itself writes the Host, Content-Length
    // and other framing headers.
    Reply send(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
               const QByteArray& contentType = {});
    // Writes bytes exactly as given on a fresh connection and parses one reply, for requests no
    // client library would produce.
    Reply sendRaw(const QByteArray& bytes);
    QUrl url(const QString& pathAndQuery) const { return QUrl(m_server->baseUrl() + pathAndQuery); }

    // A request for /add?url=<link> from a raw socket, with these extra header lines.
    Reply addWithHeaders(const QString& link, const QByteArray& headers);

    // Owned here and replaced wholesale by atMostTwentyRequestsWait, which needs a different onAdd
    // callback.
    std::unique_ptr<ExtensionServer> m_server;
    // Every OfferedLink handed to onAdd, in arrival order. The tests check it to learn what the
    // server accepted, since a refusal must leave it unchanged.
    QList<OfferedLink> m_adds;
    // Built after the server has started and rebuilt for each test, so no pooled connection from
    // an earlier test is reused.
    std::unique_ptr<QNetworkAccessManager> m_network;
    // The server's clock, moved on by hand.
    kvt::TimePoint m_now = kvt::TimePoint(1h);
};

void TestExtensionServer::init() {
    m_adds.clear();
    // The first callback records each offered link, and the last is the server's clock, which
    // reads m_now, so time only moves when a test adds to m_now.
    m_server = std::make_unique<ExtensionServer>(
        [this](const OfferedLink& offered) { m_adds.append(offered); }, nullptr,
        [this] { return m_now; });
    // Port 0 lets the system choose a free port. QCoro::waitFor runs the start coroutine to the
    // end on this thread, and it must report true.
    QVERIFY(QCoro::waitFor(m_server->start(0)));
    m_network = std::make_unique<QNetworkAccessManager>();
    // Without NoProxy, a proxy configured in the environment could carry the requests instead of
    // sending them straight to 127.0.0.1.
    m_network->setProxy(QNetworkProxy::NoProxy);
}

// The manager is reset before the server, so its connections are torn down while the server they
// point at still exists.
void TestExtensionServer::cleanup() {
    m_network.reset();
    m_server.reset();
}

Reply TestExtensionServer::send(const QByteArray& method, const QString& pathAndQuery,
                                const QByteArray& body, const QByteArray& contentType) {
    QNetworkRequest request(url(pathAndQuery));
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // sendCustomRequest sends any verb, including OPTIONS and DELETE, with the body. The
    // unique_ptr deletes the reply when send returns.
    std::unique_ptr<QNetworkReply> reply(m_network->sendCustomRequest(request, method, body));
    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply has already finished, its finished signal has fired, and exec would wait
    // forever; so the loop runs only while the reply is still pending.
    if (!reply->isFinished())
        loop.exec();
    Reply result;
    // When no HTTP reply arrived at all, the attribute is empty and toInt gives 0, which fails any
    // status comparison.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.headers = reply->rawHeaderPairs();
    result.body = reply->readAll();
    return result;
}

Reply TestExtensionServer::sendRaw(const QByteArray& bytes) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_server->port()));
    // A failed connect returns a default Reply, so the status comparison in the caller reports the
    // failure.
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(bytes);
    QByteArray pending;
    // The HEAD check keeps readReply from waiting for a body that never comes. The socket is
    // local, so the connection closes when this returns.
    return readReply(socket, pending, bytes.startsWith("HEAD "));
}

Reply TestExtensionServer::addWithHeaders(const QString& link, const QByteArray& headers) {
    // Each line in headers must end with CRLF. Connection: close lets the server end the
    // connection after its one reply.
    return sendRaw("GET /add?url=" + QUrl::toPercentEncoding(link) +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "Connection: close\r\n\r\n");
}

// Each row is one request made through send. It gives the expected status, the exact reply body or
// its fixed start, and the link and file name onAdd must receive, if any.
void TestExtensionServer::routes_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    // When set, only the start of the reply is fixed (the rest is the parser's own wording).
    QTest::addColumn<bool>("replyIsPrefix");
    // The link onAdd must receive (none when empty) and its file name.
    QTest::addColumn<QString>("link");
    // A QVariant rather than a QString, so that a null variant means no file name is expected at
    // all, which is distinct from an empty name.
    QTest::addColumn<QVariant>("fileName");

    const QByteArray json = "application/json";
    const QByteArray form = "application/x-www-form-urlencoded";
    // The expected body of GET /ping, compared byte for byte, so the key order and spacing of the
    // reply are fixed too.
    const QByteArray ping = R"({"app":"kvt","version":"1.0.0","status":"ready"})";
    const QByteArray missing = failed(R"(Missing \"url\".)");
    const QByteArray onlyWeb = failed("Only http and https URLs are supported.");
    const QString link = "https://example.com/files/a.zip";
    // A default QVariant, for which isNull is true; routes uses it to expect no fileName.
    const QVariant none;

    // Preflight requests get 204 with no body and no Content-Type, on /add and on any other path
    // alike.
    QTest::newRow("preflight on add") << QByteArray("OPTIONS") << "/add" << json << QByteArray()
                                      << 204 << QByteArray() << false << QString() << none;
    QTest::newRow("preflight on any path")
        << QByteArray("OPTIONS") << "/anything/else?x=1" << QByteArray() << QByteArray() << 204
        << QByteArray() << false << QString() << none;
    QTest::newRow("ping") << QByteArray("GET") << "/ping" << QByteArray() << QByteArray() << 200
                          << ping << false << QString() << none;
    QTest::newRow("ping ignores the query")
        << QByteArray("GET") << "/ping?from=ext" << QByteArray() << QByteArray() << 200 << ping
        << false << QString() << none;
    // Only GET reaches /ping. Any other verb gets 404, and the error names the path without its
    // query.
    QTest::newRow("post to ping is unknown")
        << QByteArray("POST") << "/ping" << json << QByteArray("{}") << 404
        << failed("Unknown route /ping") << false << QString() << none;
    // Paths are compared exactly, so a trailing slash turns /add into an unknown route even though
    // the query is valid.
    QTest::newRow("trailing slash is another path")
        << QByteArray("GET") << "/add/?url=" + encoded(link) << QByteArray() << QByteArray() << 404
        << failed("Unknown route /add/") << false << QString() << none;
    QTest::newRow("delete is unknown")
        << QByteArray("DELETE") << "/add" << QByteArray() << QByteArray() << 404
        << failed("Unknown route /add") << false << QString() << none;

    QTest::newRow("json body") << QByteArray("POST") << "/add" << json
                               << QByteArray(R"({"url":"https://example.com/files/a.zip",)"
                                             R"("fileName":"a.zip"})")
                               << 200 << accepted(link) << false << link << QVariant("a.zip");
    // The body is read as JSON even when it is labelled text/plain, a content type that browsers
    // send without a preflight.
    QTest::newRow("json sent as plain text")
        << QByteArray("POST") << "/add" << QByteArray("text/plain;charset=UTF-8")
        << QByteArray(R"({"url":"https://example.com/files/a.zip"})") << 200 << accepted(link)
        << false << link << none;
    QTest::newRow("form body") << QByteArray("POST") << "/add" << form
                               << "url=" + QUrl::toPercentEncoding(link) + "&fileName=a.zip" << 200
                               << accepted(link) << false << link << QVariant("a.zip");
    QTest::newRow("form type in any case, with a charset")
        << QByteArray("POST") << "/add"
        << QByteArray("Application/X-WWW-Form-URLEncoded; charset=UTF-8")
        << "url=" + QUrl::toPercentEncoding(link) << 200 << accepted(link) << false << link << none;
    QTest::newRow("query of a get")
        << QByteArray("GET") << "/add?url=" + encoded(link) + "&fileName=a.zip" << QByteArray()
        << QByteArray() << 200 << accepted(link) << false << link << QVariant("a.zip");
    QTest::newRow("form decoding: escapes, plus, repeats, bare names")
        << QByteArray("POST") << "/add" << form
        << QByteArray("url=http%3A%2F%2Fexample.com%2Ff%3Fa%3D1%26b%3D2&fileName=first&flag"
                      "&=skipped&fileName=r%C3%A9sum%C3%A9+final.pdf")
        << 200 << accepted("http://example.com/f?a=1&b=2") << false
        << "http://example.com/f?a=1&b=2" << QVariant(QString::fromUtf8("résumé final.pdf"));

    // When url is absent, the link member is used instead.
    QTest::newRow("link stands in for an absent url")
        << QByteArray("POST") << "/add" << json
        << QByteArray(R"({"link":"https://example.com/files/a.zip"})") << 200 << accepted(link)
        << false << link << none;
    // A JSON null counts as absent, so link is still consulted.
    QTest::newRow("link stands in for a null url")
        << QByteArray("POST") << "/add" << json
        << QByteArray(R"({"url":null,"link":"https://example.com/files/a.zip"})") << 200
        << accepted(link) << false << link << none;
    // When both are given, url is used whatever their order in the object.
    QTest::newRow("url wins over link")
        << QByteArray("POST") << "/add" << json
        << QByteArray(
               R"({"link":"http://other.example/x","url":"https://example.com/files/a.zip"})")
        << 200 << accepted(link) << false << link << none;
    // Blanks and tabs around the link are trimmed, but the case of the scheme and host and the %20
    // escape stay as sent. A file name of blanks only counts as none.
    QTest::newRow("link is trimmed and kept as written, blank file name is none")
        << QByteArray("POST") << "/add" << json
        << QByteArray(R"({"url":"  \tHTTPS://Example.COM/A%20b?q=1  ","fileName":"   "})") << 200
        << accepted("HTTPS://Example.COM/A%20b?q=1") << false << "HTTPS://Example.COM/A%20b?q=1"
        << none;
    QTest::newRow("blank and non-ascii in a link are kept as written")
        << QByteArray("POST") << "/add" << json
        << QByteArray(R"({"url":"https://b\u00fccher.example/Neue Liste.pdf"})") << 200
        << accepted(QString::fromUtf8("https://bücher.example/Neue Liste.pdf")) << false
        << QString::fromUtf8("https://bücher.example/Neue Liste.pdf") << none;
    // A number given as the file name is taken in its text form, 7 becoming "7".
    QTest::newRow("file name in its text form")
        << QByteArray("POST") << "/add" << json
        << QByteArray(R"({"url":"https://example.com/files/a.zip","fileName":7})") << 200
        << accepted(link) << false << link << QVariant("7");

    // An empty body and a body of blanks both end in the same 400 as an object without a url.
    QTest::newRow("empty body is missing the link")
        << QByteArray("POST") << "/add" << json << QByteArray() << 400 << missing << false
        << QString() << none;
    QTest::newRow("blank body is missing the link")
        << QByteArray("POST") << "/add" << json << QByteArray(" \r\n\t ") << 400 << missing << false
        << QString() << none;
    // An empty url counts as given, so link is not consulted, yet the empty value is refused as if
    // no url had come.
    QTest::newRow("empty url is not replaced by link")
        << QByteArray("POST") << "/add" << json
        << QByteArray(R"({"url":"","link":"https://example.com/files/a.zip"})") << 400 << missing
        << false << QString() << none;
    // In a query each + decodes to a blank, so "+++" becomes three blanks, which trimming leaves
    // empty.
    QTest::newRow("blank url in a query")
        << QByteArray("GET") << "/add?url=+++&fileName=x" << QByteArray() << QByteArray() << 400
        << missing << false << QString() << none;

    // Only http and https are queued. The next rows show that ftp, javascript and file links all
    // get the same 400.
    QTest::newRow("ftp scheme") << QByteArray("POST") << "/add" << json
                                << QByteArray(R"({"url":"ftp://example.com/a.zip"})") << 400
                                << onlyWeb << false << QString() << none;
    QTest::newRow("javascript scheme")
        << QByteArray("GET") << "/add?url=" + encoded("javascript:alert(1)") << QByteArray()
        << QByteArray() << 400 << onlyWeb << false << QString() << none;
    QTest::newRow("file scheme") << QByteArray("POST") << "/add" << form
                                 << QByteArray("url=file%3A%2F%2F%2Fetc%2Fpasswd") << 400 << onlyWeb
                                 << false << QString() << none;
    // An http link must name a host, and a host with a blank is refused the same way.
    QTest::newRow("http without a host")
        << QByteArray("POST") << "/add" << json << QByteArray(R"({"url":"http:///a.zip"})") << 400
        << onlyWeb << false << QString() << none;
    QTest::newRow("host with a blank")
        << QByteArray("POST") << "/add" << json << QByteArray(R"({"url":"https://exa mple.com/a"})")
        << 400 << onlyWeb << false << QString() << none;
    QTest::newRow("NUL inside a link")
        << QByteArray("POST") << "/add" << json
        << QByteArray(R"({"url":"https://example.com/a\u0000b.zip"})") << 400
        << failed("The link contains a control character.") << false << QString() << none;
    QTest::newRow("line break inside a query link")
        << QByteArray("GET") << "/add?url=" + encoded("https://example.com/a\nb") << QByteArray()
        << QByteArray() << 400 << failed("The link contains a control character.") << false
        << QString() << none;
    // Characters that URL parsers often escape, such as |, {, } and ^, are kept exactly as sent
    // rather than re-encoded.
    QTest::newRow("bar and braces as browsers send them are queued as written")
        << QByteArray("POST") << "/add" << json
        << QByteArray(R"({"url":"https://example.com/css?family=Roboto|Open+Sans&x={y}^z"})") << 200
        << accepted("https://example.com/css?family=Roboto|Open+Sans&x={y}^z") << false
        << "https://example.com/css?family=Roboto|Open+Sans&x={y}^z" << none;
    QTest::newRow("not a link at all")
        << QByteArray("POST") << "/add" << json << QByteArray(R"({"url":"just some words"})") << 400
        << onlyWeb << false << QString() << none;

    // Any top-level JSON value other than an object, whether array, string or number, gets the
    // same 400.
    QTest::newRow("json array") << QByteArray("POST") << "/add" << json
                                << QByteArray(R"(["https://example.com/files/a.zip"])") << 400
                                << failed("Body must be a JSON object.") << false << QString()
                                << none;
    QTest::newRow("json string") << QByteArray("POST") << "/add" << json
                                 << QByteArray(R"("https://example.com/files/a.zip")") << 400
                                 << failed("Body must be a JSON object.") << false << QString()
                                 << none;
    QTest::newRow("json number") << QByteArray("POST") << "/add" << json << QByteArray(" 42 ")
                                 << 400 << failed("Body must be a JSON object.") << false
                                 << QString() << none;
    // Only the start of the error is fixed, because the parser's own description of the fault
    // follows it.
    QTest::newRow("malformed json")
        << QByteArray("POST") << "/add" << json << QByteArray(R"({"url":"https://example.com/)")
        << 400 << QByteArray(R"({"ok":false,"error":"Body is not valid JSON)") << true << QString()
        << none;
    // 200000 nested arrays must end in an ordinary 400, and the server must still be answering
    // afterwards.
    QTest::newRow("deeply nested json")
        << QByteArray("POST") << "/add" << json << QByteArray(200000, '[') << 400
        << QByteArray(R"({"ok":false,"error":"Body is not valid JSON)") << true << QString()
        << none;
    // Bytes that are not valid UTF-8 are refused before any JSON parsing, with their own message.
    QTest::newRow("body that is not utf-8")
        << QByteArray("POST") << "/add" << json
        << QByteArray("{\"url\":\"https://example.com/\xff\xfe\"}") << 400
        << failed("Body is not valid UTF-8.") << false << QString() << none;
    // An overlong two-byte sequence is refused as invalid UTF-8, the same way as the stray bytes
    // in the row above.
    QTest::newRow("overlong utf-8 encoding")
        << QByteArray("POST") << "/add" << json
        << QByteArray("{\"url\":\"https://example.com/\xc0\xaf\"}") << 400
        << failed("Body is not valid UTF-8.") << false << QString() << none;
    // For form and query data the UTF-8 check applies after percent-decoding, so %FF is refused
    // with the form's own message.
    QTest::newRow("form escape that is not utf-8")
        << QByteArray("GET") << "/add?url=https%3A%2F%2Fexample.com%2F%FF" << QByteArray()
        << QByteArray() << 400 << failed("Form data is not valid UTF-8.") << false << QString()
        << none;
    // No file system takes a longer name; 255 characters (not bytes) are taken.
    const QString longest = QString(251, QChar(0x00E9)) + ".pdf";
    // longest is 251 two-byte letters plus ".pdf": 255 characters but 506 bytes in UTF-8. Its
    // acceptance shows the limit counts characters, and one more character in the next row gives
    // 256 and a 400.
    QTest::newRow("file name of 255 characters")
        << QByteArray("POST") << "/add" << json
        << QJsonDocument(QJsonObject{{"url", link}, {"fileName", longest}})
               .toJson(QJsonDocument::Compact)
        << 200 << accepted(link) << false << link << QVariant(longest);
    QTest::newRow("file name of 256 characters")
        << QByteArray("GET") << "/add?url=" + encoded(link) + "&fileName=" + encoded("x" + longest)
        << QByteArray() << QByteArray() << 400
        << failed(R"(\"fileName\" is longer than 255 characters.)") << false << QString() << none;
    // A % followed by a single digit at the end of the data is a broken escape and is refused, not
    // passed through.
    QTest::newRow("broken percent escape")
        << QByteArray("POST") << "/add" << form << QByteArray("url=https%3A%2F%2Fexample.com%2")
        << 400 << failed("Malformed percent escape in form data.") << false << QString() << none;
}

void TestExtensionServer::routes() {
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(bool, replyIsPrefix);
    QFETCH(QString, link);
    QFETCH(QVariant, fileName);

    const Reply answer = send(method, target, body, contentType);
    QCOMPARE(answer.status, status);
    // The three CORS headers come with every reply, including preflights, refusals and 404s.
    QCOMPARE(answer.header("Access-Control-Allow-Origin"), QByteArray("*"));
    QCOMPARE(answer.header("Access-Control-Allow-Methods"), QByteArray("GET, POST, OPTIONS"));
    QCOMPARE(answer.header("Access-Control-Allow-Headers"), QByteArray("Content-Type"));
    // A 204 has neither body nor Content-Type. Every other reply is a JSON object declared as
    // UTF-8.
    if (status == 204) {
        QVERIFY(answer.body.isEmpty());
        QVERIFY(!answer.hasHeader("Content-Type"));
    } else {
        QCOMPARE(answer.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QVERIFY(QJsonDocument::fromJson(answer.body).isObject());
    }
    // For a prefix row, the whole body is printed when the check fails, which shows the parser's
    // wording.
    if (replyIsPrefix)
        QVERIFY2(answer.body.startsWith(reply), answer.body.constData());
    else
        QCOMPARE(answer.body, reply);

    // An empty expected link means onAdd must not have run at all; otherwise it must have run
    // exactly once.
    if (link.isEmpty()) {
        QVERIFY(m_adds.isEmpty());
    } else {
        QCOMPARE(m_adds.size(), 1);
        QCOMPARE(m_adds.first().link, link);
        // has_value must match the column, so an empty optional and an empty string are told
        // apart.
        QCOMPARE(m_adds.first().fileName.has_value(), !fileName.isNull());
        if (!fileName.isNull())
            QCOMPARE(*m_adds.first().fileName, fileName.toString());
    }
}

void TestExtensionServer::rawRequests_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("link"); // what onAdd receives; none when empty

    const QString link = "https://example.com/a.zip";
    const QByteArray jsonBody = R"({"url":"https://example.com/a.zip"})";
    const QByteArray length = QByteArray::number(jsonBody.size());

    // With no Content-Type at all, the body is still read as JSON.
    QTest::newRow("json without a content type")
        << "POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + length + "\r\n\r\n" +
               jsonBody
        << 200 << link;
    // The body is sent in two chunks. The first holds 5 bytes. jsonBody is 35 bytes, so the second
    // announces 30, written as hex 1e, followed by a chunk extension the server must skip. A zero
    // chunk and one trailer header end the body.
    QTest::newRow("chunked body")
        << "POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
           "5\r\n{\"url\r\n" +
               QByteArray::number(jsonBody.size() - 5, 16) + ";ext=1\r\n" + jsonBody.mid(5) +
               "\r\n0\r\nX-Trailer: 1\r\n\r\n"
        << 200 << link;
    // The Expect header may earn a 100 Continue before the final reply; readReply skips it.
    QTest::newRow("expect 100-continue")
        << "POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: " +
               length + "\r\n\r\n" + jsonBody
        << 200 << link;
    // A request target given as a whole link with scheme and host is served like the path it
    // names.
    QTest::newRow("proxy-style target")
        << QByteArray("GET http://127.0.0.1/add?url=https%3A%2F%2Fexample.com%2Fa.zip HTTP/1.1\r\n"
                      "Host: 127.0.0.1\r\n\r\n")
        << 200 << link;
    // Methods are compared with their case, so a lowercase get matches no route and gets 404.
    QTest::newRow("method is case-sensitive")
        << QByteArray("get /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 404 << QString();
    // HEAD is not routed either, so /ping gets 404, and its reply must carry no body.
    QTest::newRow("head gets no body")
        << QByteArray("HEAD /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 404 << QString();

    // A head may end with any mix of CRLF and bare LF; the three rows cover each combination.
    QTest::newRow("head ends with a bare LF, then CRLF")
        << QByteArray(
               "GET /add?url=https%3A%2F%2Fexample.com%2Fa.zip HTTP/1.1\r\nHost: 127.0.0.1\n\r\n")
        << 200 << link;
    QTest::newRow("head ends with CRLF, then a bare LF")
        << QByteArray(
               "GET /add?url=https%3A%2F%2Fexample.com%2Fa.zip HTTP/1.1\r\nHost: 127.0.0.1\r\n\n")
        << 200 << link;
    QTest::newRow("head of bare LFs")
        << QByteArray(
               "GET /add?url=https%3A%2F%2Fexample.com%2Fa.zip HTTP/1.1\nHost: 127.0.0.1\n\n")
        << 200 << link;

    // A request line without a target and version is refused with 400, and the connection that
    // follows is still served.
    QTest::newRow("garbage request line") << QByteArray("HELLO THERE\r\n\r\n") << 400 << QString();
    // The start of a TLS handshake, as sent by a client that expects https.
    static constexpr char tlsHello[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\r\n\r\n";
    // The literal holds zero bytes, so its length is passed explicitly; the minus one drops the
    // terminator the compiler adds.
    QTest::newRow("binary noise") << QByteArray(tlsHello, sizeof tlsHello - 1) << 400 << QString();
    // A target must be either a path starting with '/' or a whole link; a bare query is neither.
    QTest::newRow("target that is neither a path nor a link")
        << QByteArray("GET ?url=https%3A%2F%2Fexample.com%2Fa HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        << 400 << QString();
    QTest::newRow("header without a colon")
        << QByteArray("GET /ping HTTP/1.1\r\nHost x\r\n\r\n") << 400 << QString();
    // Two Content-Length headers that disagree, and Content-Length together with chunked, are both
    // refused rather than one being picked.
    QTest::newRow("conflicting lengths")
        << "POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\nContent-Length: " +
               length + "\r\n\r\n" + jsonBody
        << 400 << QString();
    QTest::newRow("length and chunked together")
        << "POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + length +
               "\r\nTransfer-Encoding: chunked\r\n\r\n" + jsonBody
        << 400 << QString();
    // A length that is not a non-negative number is a 400, as is the Content-Length: x row of
    // halfClosedClientsGetTheirReply.
    QTest::newRow("negative length")
        << QByteArray("POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -1\r\n\r\n") << 400
        << QString();
    // A transfer encoding other than chunked gets 501 rather than 400.
    QTest::newRow("unknown transfer encoding")
        << QByteArray("POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\n\r\n")
        << 501 << QString();
    QTest::newRow("malformed chunk size")
        << QByteArray("POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "zz\r\n")
        << 400 << QString();
    // Only HTTP/1.x is served; any other version gets 505.
    QTest::newRow("other http version")
        << QByteArray("GET /ping HTTP/2.0\r\n\r\n") << 505 << QString();
    // A single header of 100 KiB makes the head too large, giving 431.
    QTest::newRow("headers too large")
        << "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + QByteArray(100 * 1024, 'a') +
               "\r\n\r\n"
        << 431 << QString();
    // A request line over 512 KiB gets 414, even though the link inside it would also be too long.
    QTest::newRow("request line beyond 512 KiB")
        << "GET /add?url=" + QByteArray(512 * 1024, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        << 414 << QString();
    // 1048577 is 1 MiB plus one byte. The declared length alone earns 413, without the body ever
    // being sent.
    QTest::newRow("declared body too large, not sent")
        << QByteArray("POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048577\r\n\r\n")
        << 413 << QString();
    // A length too large for any integer type still gets 413, not the 400 given to other
    // unparsable lengths.
    QTest::newRow("absurd declared length")
        << QByteArray("POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Content-Length: 99999999999999999999999\r\n\r\n")
        << 413 << QString();
    // The first chunk, 0x80000 or 512 KiB, fits. The next one announces 0x80001, so the total
    // would reach 1 MiB plus one byte, and the 413 comes before its data is sent.
    QTest::newRow("chunked body grows too large")
        << "POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
           "80000\r\n" +
               QByteArray(0x80000, 'a') + "\r\n80001\r\n"
        << 413 << QString();
}

// Requests no well-behaved client library sends, written byte for byte.
void TestExtensionServer::rawRequests() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QString, link);

    const Reply reply = sendRaw(request);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("Access-Control-Allow-Origin"), QByteArray("*"));
    QCOMPARE(reply.header("Access-Control-Allow-Methods"), QByteArray("GET, POST, OPTIONS"));
    QCOMPARE(reply.header("Access-Control-Allow-Headers"), QByteArray("Content-Type"));
    // Replies to HEAD are checked only for an empty body. Every other reply must be a JSON object
    // whose ok is true exactly when the status is 200, with a non-empty error otherwise.
    if (request.startsWith("HEAD")) {
        QVERIFY(reply.body.isEmpty());
    } else {
        const QJsonObject object = QJsonDocument::fromJson(reply.body).object();
        // A body that is not JSON gives an empty object, whose missing ok reads as false, so a 200
        // without ok:true fails here.
        QCOMPARE(object.value("ok").toBool(), status == 200);
        if (status != 200)
            QVERIFY(!object.value("error").toString().isEmpty());
    }
    if (link.isEmpty()) {
        QVERIFY(m_adds.isEmpty());
    } else {
        QCOMPARE(m_adds.size(), 1);
        QCOMPARE(m_adds.first().link, link);
    }
    // Whatever one client sent, the next one is served.
    QCOMPARE(send("GET", "/ping").status, 200);
}

void TestExtensionServer::failureInsideOnAddIsA400() {
    int calls = 0;
    // A local server whose onAdd counts its calls and then throws. The text of the exception must
    // come back as the error of a 400.
    ExtensionServer server([&calls](const QString&, const std::optional<QString>&) {
        ++calls;
        throw std::runtime_error("The download list is full.");
    });
    QVERIFY(QCoro::waitFor(server.start(0)));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(server.port()));
    QVERIFY(socket.waitForConnected(5000));
    // Two requests go out in one write on one connection. The reply to the second shows that the
    // thrown exception did not end the connection.
    socket.write("GET /add?url=https%3A%2F%2Fexample.com%2Fa HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                 "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // One buffer serves both readReply calls, so bytes of the second reply read early are not
    // lost.
    QByteArray pending;
    const Reply failedAdd = readReply(socket, pending);
    QCOMPARE(failedAdd.status, 400);
    QCOMPARE(failedAdd.body, failed("The download list is full."));
    QCOMPARE(calls, 1);
    // The same connection goes on being served.
    QCOMPARE(readReply(socket, pending).status, 200);
}

void TestExtensionServer::keepAliveAndPipelining() {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_server->port()));
    QVERIFY(socket.waitForConnected(5000));
    // Three requests in one write, the second one's body split from its head.
    socket.write("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                 "POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Content-Length: 31\r\n\r\n");
    // The flush and a 50 ms pause let the server receive the second head before its body, so it
    // must wait for the body across separate reads.
    socket.flush();
    QTest::qWait(50);
    // The 31-byte body is followed at once by the third request in the same write, so the server
    // must cut the stream exactly at the declared length.
    socket.write(R"({"url":"https://example.com/1"})"
                 "GET /add?url=https%3A%2F%2Fexample.com%2F2 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "Connection: close\r\n\r\n");
    QByteArray pending;
    const Reply first = readReply(socket, pending);
    const Reply second = readReply(socket, pending);
    const Reply third = readReply(socket, pending);
    QCOMPARE(first.status, 200);
    QCOMPARE(first.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    QCOMPARE(second.body, accepted("https://example.com/1"));
    QCOMPARE(third.body, accepted("https://example.com/2"));
    // The server repeats Connection: close on the reply to the request that asked for it.
    QCOMPARE(third.header("Connection"), QByteArray("close"));
    QCOMPARE(m_adds.size(), 2);
    QCOMPARE(m_adds[0].link, "https://example.com/1");
    QCOMPARE(m_adds[1].link, "https://example.com/2");
    // "Connection: close" is honoured once the reply is out.
    QVERIFY(waitForDisconnect(socket, 5000));
}

void TestExtensionServer::oversizedBodyFromAClient() {
    // The padding makes the body about 2 MiB, twice the limit that the 413 message states.
    const QByteArray big =
        R"({"url":"https://example.com/a","pad":")" + QByteArray(2 * 1024 * 1024, 'x') + "\"}";
    const Reply reply = send("POST", "/add", big, "application/json");
    QCOMPARE(reply.status, 413);
    QCOMPARE(reply.header("Access-Control-Allow-Origin"), QByteArray("*"));
    QCOMPARE(reply.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    QCOMPARE(reply.body, failed("Request body is larger than 1 MiB."));
    QVERIFY(m_adds.isEmpty());

    // Exactly 1 MiB is still taken.
    QByteArray atLimit = R"({"url":"https://example.com/a","pad":")";
    // The padding fills the body to exactly 1024 * 1024 bytes: the prefix, then x characters, then
    // the two closing bytes.
    atLimit += QByteArray(1024 * 1024 - atLimit.size() - 2, 'x') + "\"}";
    QCOMPARE(atLimit.size(), 1024 * 1024);
    QCOMPARE(send("POST", "/add", atLimit, "application/json").status, 200);
    QCOMPARE(m_adds.size(), 1);
}

void TestExtensionServer::silentAndTruncatedClientsAreDropped() {
    const quint16 port = quint16(m_server->port());
    // Three ways to stall: saying nothing, sending a head without its blank line, and sending a
    // body shorter than its Content-Length.
    const QList<QByteArray> openings = {
        QByteArray(),
        QByteArray("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n"),
        QByteArray("POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n"
                   "{\"url\":"),
    };
    // The sockets are kept in the vector so their connections stay open until the server's idle
    // time-out ends them.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (const QByteArray& opening : openings) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket->waitForConnected(5000));
        socket->write(opening);
        socket->flush();
        held.push_back(std::move(socket));
    }
    // A truncated request whose client gives up is dropped without a reply.
    {
        // The socket is destroyed at the end of this block, closing a connection that sent only 19
        // of its 50 declared body bytes.
        QTcpSocket quitter;
        quitter.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(quitter.waitForConnected(5000));
        quitter.write("POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 50\r\n\r\n"
                      "{\"url\":\"https://exa");
        quitter.flush();
    }
    // Others are served while those hold their connections.
    QCOMPARE(send("GET", "/ping").status, 200);
    // The idle time-out ends every held connection, without a reply.
    for (auto& socket : held) {
        // Each wait may take up to 30 s, so this test runs as long as the server's idle time-out.
        QVERIFY(waitForDisconnect(*socket, 30000));
    }
    QVERIFY(m_adds.isEmpty());
    QCOMPARE(send("GET", "/ping").status, 200);
}

void TestExtensionServer::halfClosedClientsGetTheirReply_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("adds");

    const QByteArray json = R"({"url":"https://example.com/a.zip"})";
    QTest::newRow("post add")
        << "POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
               QByteArray::number(json.size()) + "\r\n\r\n" + json
        << 200 << 1;
    QTest::newRow("ping") << QByteArray("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 200
                          << 0;
    // Content-Length: x is refused, which shows that half-closed clients also get error replies.
    QTest::newRow("bad request")
        << QByteArray("POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: x\r\n\r\n") << 400
        << 0;
}

// A client that shuts down its sending side once the request is out still reads the reply.
void TestExtensionServer::halfClosedClientsGetTheirReply() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(int, adds);

    // Ten clients are served one after another, each on its own connection.
    constexpr int clients = 10;
    int answered = 0;
    for (int i = 0; i < clients; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(m_server->port()));
        QVERIFY(socket.waitForConnected(5000));
        socket.write(request);
        // The request must have left Qt's buffer before the write side is shut, or shutdown could
        // cut it off.
        QVERIFY(socket.waitForBytesWritten(5000));
        // shutdown with SHUT_WR sends the end of the stream but keeps the read side open for the
        // reply.
        QCOMPARE(::shutdown(int(socket.socketDescriptor()), SHUT_WR), 0);
        QByteArray pending;
        const Reply reply = readReply(socket, pending);
        answered += reply.status == status ? 1 : 0;
    }
    QCOMPARE(answered, clients);
    // With adds of 1, the ten clients must yield exactly ten links, neither lost nor doubled.
    QCOMPARE(m_adds.size(), clients * adds);
}

// A head trickled in a byte at a time keeps the connection busy, but not beyond a few seconds.
void TestExtensionServer::slowHeadIsCutOff() {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_server->port()));
    QVERIFY(socket.waitForConnected(5000));
    // The head never gets its blank line, so only a time-out on the head as a whole can end it.
    const QByteArray head =
        "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + QByteArray(200, 'a');
    QElapsedTimer clock;
    clock.start();
    QByteArray received;
    // The loop stops early once the server has closed the connection, so it need not send every
    // byte.
    for (qsizetype i = 0; i < head.size() && socket.state() == QAbstractSocket::ConnectedState;
         ++i) {
        socket.write(head.mid(i, 1));
        socket.flush();
        // One byte every 100 ms is about 10 bytes a second, each well within any per-read idle
        // time-out.
        QTest::qWait(100);
        received += socket.readAll();
    }
    QVERIFY(waitForDisconnect(socket, 10000));
    received += socket.readAll();
    // 200 bytes at 10 a second would take 20 s; the cut comes after about 5.
    QVERIFY2(clock.elapsed() < 15000, QByteArray::number(clock.elapsed()));
    // The connection is not simply dropped: the client must first receive a 408 reply.
    QVERIFY2(received.startsWith("HTTP/1.1 408 "), received);
}

// Clients that open connections and say nothing, or only part of a head, cannot crowd out the
// others: beyond the cap the oldest connection that is owed nothing is closed for a new one.
void TestExtensionServer::connectionsBeyondTheCapReplaceTheOldest() {
    constexpr int held = 300; // more than the 128 the bridge keeps at most
    const quint16 port = quint16(m_server->port());
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < held; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket->waitForConnected(5000));
        // Every other connection sends part of a head while the rest stay silent, so both kinds of
        // idle connection count toward the cap.
        if (i % 2 == 0)
            socket->write("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        sockets.push_back(std::move(socket));
        // Every 50 connections, the event loop runs briefly so the server can accept what is
        // queued.
        if (i % 50 == 49)
            QTest::qWait(20); // let the server accept
    }
    QTest::qWait(200);
    // A new client is still served while 300 connections are held open.
    QCOMPARE(send("GET", "/ping").status, 200);
    QTest::qWait(200);
    int open = 0;
    for (auto& socket : sockets) {
        socket->readAll();
        open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    }
    // At most 128 connections remain open after the new client was served.
    QVERIFY2(open <= 128, QByteArray::number(open));
    // The newest ones are those kept.
    QCOMPARE(sockets.back()->state(), QAbstractSocket::ConnectedState);
    // The first connection, the oldest, is among those closed.
    QCOMPARE(sockets.front()->state(), QAbstractSocket::UnconnectedState);
}

// The bridge serves only requests addressed to it by a loopback name: a page that got a name of
// its own to resolve to 127.0.0.1 (DNS rebinding) must not be able to read or add anything.
void TestExtensionServer::hostMustNameTheBridge_data() {
    QTest::addColumn<QByteArray>("request"); // %PORT% stands for the bridge's port
    QTest::addColumn<int>("status");

    // Builds a GET for /add with the given Host value. The refused rows check that a refusal
    // reaches no onAdd.
    const auto get = [](const QByteArray& host) {
        return "GET /add?url=https%3A%2F%2Fexample.com%2Fa HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    };
    // Accepted: the loopback address or localhost, in any case and with or without the bridge's
    // own port, and the IPv6 loopback in brackets.
    QTest::newRow("address and port") << get("127.0.0.1:%PORT%") << 200;
    QTest::newRow("address without a port") << get("127.0.0.1") << 200;
    QTest::newRow("localhost and port") << get("localhost:%PORT%") << 200;
    QTest::newRow("localhost in capitals") << get("LOCALHOST") << 200;
    QTest::newRow("ipv6 loopback and port") << get("[::1]:%PORT%") << 200;
    QTest::newRow("ipv6 loopback") << get("[::1]") << 200;
    QTest::newRow("a page's own name with the port") << get("evil.example:%PORT%") << 403;
    QTest::newRow("a page's own name") << get("evil.example") << 403;
    QTest::newRow("a name that starts like loopback") << get("127.0.0.1.evil.example") << 403;
    QTest::newRow("localhost with a trailing dot") << get("localhost.:%PORT%") << 403;
    QTest::newRow("another loopback address") << get("127.0.0.2:%PORT%") << 403;
    QTest::newRow("another port") << get("127.0.0.1:1") << 403;
    QTest::newRow("port left empty") << get("localhost:") << 403;
    QTest::newRow("user information") << get("user@127.0.0.1:%PORT%") << 403;
    QTest::newRow("empty host") << get("") << 403;
    // Two Host headers are a malformed request and get 400, not 403.
    QTest::newRow("two hosts") << QByteArray("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                             "Host: evil.example\r\n\r\n")
                               << 400;
    // HTTP/1.1 requires a Host header, so its absence is a 400, while HTTP/1.0 without one is
    // served as usual.
    QTest::newRow("no host in HTTP/1.1")
        << QByteArray("GET /add?url=https%3A%2F%2Fexample.com%2Fa HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("no host in HTTP/1.0")
        << QByteArray("GET /add?url=https%3A%2F%2Fexample.com%2Fa HTTP/1.0\r\n\r\n") << 200;
    // A whole link as target names the host itself, whatever the Host header says.
    QTest::newRow("whole link naming another host")
        << QByteArray("GET http://evil.example:%PORT%/add?url=https%3A%2F%2Fexample.com%2Fa "
                      "HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        << 403;
    // When the target is a whole link, its host decides, so this Host header naming another site
    // is ignored.
    QTest::newRow("whole link naming the bridge")
        << QByteArray("GET http://localhost:%PORT%/add?url=https%3A%2F%2Fexample.com%2Fa "
                      "HTTP/1.1\r\nHost: evil.example\r\n\r\n")
        << 200;
    // Preflights and pings are checked as well, so another name cannot even learn that the bridge
    // is running.
    QTest::newRow("preflight from another name")
        << QByteArray("OPTIONS /add HTTP/1.1\r\nHost: evil.example:%PORT%\r\n\r\n") << 403;
    QTest::newRow("health check from another name")
        << QByteArray("GET /ping HTTP/1.1\r\nHost: evil.example:%PORT%\r\n\r\n") << 403;
}

void TestExtensionServer::hostMustNameTheBridge() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    // QByteArray::replace changes request in place and returns it, putting the server's real port
    // wherever %PORT% stands.
    const Reply reply = sendRaw(request.replace("%PORT%", QByteArray::number(m_server->port())));
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("Access-Control-Allow-Origin"), QByteArray("*"));
    if (status == 403) {
        QCOMPARE(reply.body, failed("The bridge answers only requests addressed to 127.0.0.1 "
                                    "or localhost."));
    }
    // Exactly one link reaches onAdd for a 200, and none for any refusal.
    QCOMPARE(m_adds.size(), status == 200 ? 1 : 0);
}

// What a browser adds to its requests tells who asked for the link: the extension, a program, the
// user at the address bar, or a web page (and which).
void TestExtensionServer::whoAskedForALink_data() {
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<LinkSource::Kind>("kind");
    QTest::addColumn<QString>("origin");

    using Kind = LinkSource::Kind;
    // Without Origin, Referer or Sec-Fetch headers, a request comes from a program, with a null
    // origin.
    QTest::newRow("a program sends nothing") << QByteArray() << Kind::program << QString();
    QTest::newRow("chrome extension")
        << QByteArray("Origin: chrome-extension://abcdefghijklmnop\r\n") << Kind::extension
        << "chrome-extension://abcdefghijklmnop";
    QTest::newRow("firefox extension")
        << QByteArray("Origin: moz-extension://0f1e2d3c-4b5a-6978-8a9b-0c1d2e3f4a5b\r\n")
        << Kind::extension << "moz-extension://0f1e2d3c-4b5a-6978-8a9b-0c1d2e3f4a5b";
    // An extension origin decides the kind, even when Sec-Fetch-Site calls the fetch cross-site.
    QTest::newRow("extension whose fetch the browser calls cross-site")
        << QByteArray("Origin: chrome-extension://abc\r\nSec-Fetch-Site: cross-site\r\n")
        << Kind::extension << "chrome-extension://abc";
    QTest::newRow("a page's script")
        << QByteArray("Origin: https://site.example\r\nSec-Fetch-Site: cross-site\r\n")
        << Kind::webPage << "https://site.example";
    // An Origin header alone, without Sec-Fetch headers, is enough to mark a web page, and its
    // port is kept.
    QTest::newRow("a page of an older browser, origin only")
        << QByteArray("Origin: http://site.example:8080\r\n") << Kind::webPage
        << "http://site.example:8080";
    // The literal origin "null" is kept as written and is not replaced by the Referer.
    QTest::newRow("a sandboxed frame or a local file")
        << QByteArray("Origin: null\r\nReferer: https://site.example/page\r\n") << Kind::webPage
        << "null";
    // Without Origin, the Referer gives the origin: only its scheme and host survive, and the path
    // and query are dropped.
    QTest::newRow("an image or a link on a page")
        << QByteArray("Sec-Fetch-Site: cross-site\r\nReferer: https://site.example/a/b?c=d\r\n")
        << Kind::webPage << "https://site.example";
    // A same-site fetch without Origin or Referer is still a web page, and its origin becomes
    // "null".
    QTest::newRow("a page on another port of this machine")
        << QByteArray("Sec-Fetch-Site: same-site\r\n") << Kind::webPage << "null";
    QTest::newRow("same origin is still a page")
        << QByteArray("Sec-Fetch-Site: same-origin\r\nReferer: http://127.0.0.1:1/x\r\n")
        << Kind::webPage << "http://127.0.0.1:1";
    // A link opened from mail, chat or a document keeps "none" through the page's redirect
    // to the bridge: the user opened a page, not a download.
    QTest::newRow("a link opened from elsewhere")
        << QByteArray("Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n"
                      "Sec-Fetch-Dest: document\r\n")
        << Kind::openedLink << QString();
    // A lone Referer also marks a web page, and its non-default port stays in the origin.
    QTest::newRow("a browser that sends only the referrer")
        << QByteArray("Referer: https://old.example:8443/list.html\r\n") << Kind::webPage
        << "https://old.example:8443";
    QTest::newRow("an extension page's referrer")
        << QByteArray("Referer: chrome-extension://abc/popup.html\r\n") << Kind::extension
        << "chrome-extension://abc";
    // A Referer with no scheme and host gives the origin "null" while the kind stays webPage.
    QTest::newRow("a referrer that is no address")
        << QByteArray("Referer: about:blank\r\n") << Kind::webPage << "null";
}

void TestExtensionServer::whoAskedForALink() {
    QFETCH(QByteArray, headers);
    QFETCH(LinkSource::Kind, kind);
    QFETCH(QString, origin);

    const QString link = "https://example.com/a.zip";
    QCOMPARE(addWithHeaders(link, headers).status, 200);
    QCOMPARE(m_adds.size(), 1);
    QCOMPARE(m_adds.first().link, link);
    // Kind and origin are compared together through LinkSource's equality.
    QCOMPARE(m_adds.first().source, (LinkSource{kind, origin}));
}

// The page, the browser's user agent and its cookies come with a link in every form the
// protocol takes, and change nothing in the reply.
void TestExtensionServer::browserContextOfALink_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error"); // for a refusal
    // none when null
    QTest::addColumn<QString>("referer");
    QTest::addColumn<QString>("userAgent");
    QTest::addColumn<QString>("cookies");

    const QByteArray json = "application/json";
    const QByteArray form = "application/x-www-form-urlencoded";
    const QString page = "https://files.example/share/7?from=list";
    const QString agent = "Mozilla/5.0 (X11; Linux x86_64) Chrome/120.0 Safari/537.36";
    const QString cookies = "sid=a1b2; theme=dark; token=x%3Dy";
    // Joins name=value pairs with '&'. Names are pasted as they are, and values are
    // percent-encoded, so the blanks and semicolons in the cookies survive.
    const auto query = [](const QList<std::pair<QByteArray, QString>>& members) {
        QByteArray text;
        for (const auto& [name, value] : members)
            text += (text.isEmpty() ? "" : "&") + name + '=' + QUrl::toPercentEncoding(value);
        return text;
    };
    // The same four members serve as the form body and, after a '?', as the query of a GET.
    const QByteArray all = query({{"url", "https://example.com/a.zip"},
                                  {"referer", page},
                                  {"userAgent", agent},
                                  {"cookies", cookies}});

    QTest::newRow("json") << QByteArray("POST") << "/add" << json
                          << QJsonDocument(QJsonObject{{"url", "https://example.com/a.zip"},
                                                       {"referer", page},
                                                       {"userAgent", agent},
                                                       {"cookies", cookies}})
                                 .toJson(QJsonDocument::Compact)
                          << 200 << QByteArray() << page << agent << cookies;
    QTest::newRow("form") << QByteArray("POST") << "/add" << form << all << 200 << QByteArray()
                          << page << agent << cookies;
    QTest::newRow("query") << QByteArray("GET") << "/add?" + QString::fromLatin1(all)
                           << QByteArray() << QByteArray() << 200 << QByteArray() << page << agent
                           << cookies;
    QTest::newRow("json without them")
        << QByteArray("POST") << "/add" << json
        << QByteArray(R"({"url":"https://example.com/a.zip"})") << 200 << QByteArray() << QString()
        << QString() << QString();
    // Blank members become none, and blanks around cookies are trimmed, giving "sid=1".
    QTest::newRow("blank members are none, blanks around are trimmed")
        << QByteArray("POST") << "/add" << json
        << QByteArray(R"({"url":"https://example.com/a.zip","referer":"  ","userAgent":"",)"
                      R"("cookies":"  sid=1  "})")
        << 200 << QByteArray() << QString() << QString() << "sid=1";
    // Members the protocol does not know are ignored rather than refused.
    QTest::newRow("unknown members are ignored")
        << QByteArray("POST") << "/add" << json
        << QByteArray(R"({"url":"https://example.com/a.zip","tabId":7,"cookieStore":"0"})") << 200
        << QByteArray() << QString() << QString() << QString();

    // A value with a line break would end its header line early; it is refused, not dropped.
    QTest::newRow("line break in the cookies")
        << QByteArray("POST") << "/add" << json
        << QByteArray(R"({"url":"https://example.com/a.zip","cookies":"a=1\r\nX-Evil: 1"})") << 400
        << failed(R"(\"cookies\" contains a control character.)") << QString() << QString()
        << QString();
    // A %0D%0A in form data is decoded first and then refused, just like the raw line break in the
    // JSON row above.
    QTest::newRow("line break in the referer of a form")
        << QByteArray("POST") << "/add" << form
        << QByteArray("url=https%3A%2F%2Fexample.com%2Fa.zip&referer=https%3A%2F%2Fp%0D%0AX%3A+1")
        << 400 << failed(R"(\"referer\" contains a control character.)") << QString() << QString()
        << QString();
    // Each is kept to what a browser itself sends: a page must not make the saved list grow
    // by megabytes a link.
    const auto withSizes = [&](qsizetype refererBytes, qsizetype agentBytes,
                               qsizetype cookieBytes) {
        // Sizes each field to an exact byte count. The referer prefix is 18 characters and the
        // cookie's "c=" is 2, and all fill characters are ASCII, so characters equal bytes. For
        // example, 2048 gives 18 + 2030 bytes.
        return QJsonDocument(
                   QJsonObject{{"url", "https://example.com/a.zip"},
                               {"referer", "https://p.example/" + QString(refererBytes - 18, 'r')},
                               {"userAgent", QString(agentBytes, 'u')},
                               {"cookies", "c=" + QString(cookieBytes - 2, 'k')}})
            .toJson(QJsonDocument::Compact);
    };
    // Each field exactly at its limit (2048, 512 and 8192 bytes) is accepted and passed on whole.
    QTest::newRow("each at its limit")
        << QByteArray("POST") << "/add" << json << withSizes(2048, 512, 8192) << 200 << QByteArray()
        << "https://p.example/" + QString(2048 - 18, 'r') << QString(512, 'u')
        << "c=" + QString(8192 - 2, 'k');
    // One byte over a limit gives 413, not 400, with a message that names the field and its limit.
    QTest::newRow("referer a byte over 2 KiB")
        << QByteArray("POST") << "/add" << json << withSizes(2049, 10, 10) << 413
        << failed(R"(\"referer\" is longer than 2 KiB.)") << QString() << QString() << QString();
    QTest::newRow("user agent a byte over 512")
        << QByteArray("POST") << "/add" << json << withSizes(100, 513, 10) << 413
        << failed(R"(\"userAgent\" is longer than 512 bytes.)") << QString() << QString()
        << QString();
    QTest::newRow("cookies a byte over 8 KiB")
        << QByteArray("POST") << "/add" << json << withSizes(100, 10, 8193) << 413
        << failed(R"(\"cookies\" is longer than 8 KiB.)") << QString() << QString() << QString();
    // Counted in bytes as they go on the wire: 300 two-byte letters are 600 bytes.
    QTest::newRow("user agent of wide letters")
        << QByteArray("GET")
        << "/add?url=https%3A%2F%2Fexample.com%2Fa.zip&userAgent=" +
               encoded(QString(300, QChar(0xE9)))
        << QByteArray() << QByteArray() << 413
        << failed(R"(\"userAgent\" is longer than 512 bytes.)") << QString() << QString()
        << QString();
    // A referer of about a megabyte inside a form stays under the 1 MiB body limit, so the
    // per-field limit is what refuses it.
    QTest::newRow("a referer of a megabyte in a form")
        << QByteArray("POST") << "/add" << form
        << "url=https%3A%2F%2Fexample.com%2Fa.zip&referer=https%3A%2F%2Fp.example%2F" +
               QByteArray(1000 * 1000, 'r')
        << 413 << failed(R"(\"referer\" is longer than 2 KiB.)") << QString() << QString()
        << QString();
    // A tab is also a control character, and it is refused even in a query.
    QTest::newRow("tab in the user agent of a query")
        << QByteArray("GET") << "/add?url=https%3A%2F%2Fexample.com%2Fa.zip&userAgent=a%09b"
        << QByteArray() << QByteArray() << 400
        << failed(R"(\"userAgent\" contains a control character.)") << QString() << QString()
        << QString();
}

void TestExtensionServer::checksumOfALink_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("body"); // JSON, for a POST
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error"); // for a refusal
    QTest::addColumn<QString>("checksum"); // as written, "sha256:<hex>"; none when empty

    // 64 lowercase a's fit SHA-256, and 40 uppercase B's fit SHA-1, so the rows below also show
    // uppercase digits being lowered.
    const QString sha256 = QString(64, 'a');
    const QString sha1 = QString(40, 'B');
    const auto json = [](const QJsonValue& checksum) {
        return QJsonDocument(
                   QJsonObject{{"url", "https://example.com/a.iso"}, {"checksum", checksum}})
            .toJson(QJsonDocument::Compact);
    };
    QTest::newRow("prefixed") << QByteArray("POST") << "/add" << json("sha256:" + sha256) << 200
                              << QByteArray() << "sha256:" + sha256;
    // The algorithm name is lowered too, so MD5: is queued as md5:.
    QTest::newRow("prefix in capitals")
        << QByteArray("POST") << "/add" << json("MD5:" + QString(32, 'f')) << 200 << QByteArray()
        << "md5:" + QString(32, 'f');
    // Without a prefix, the number of digits picks the algorithm: 40 means sha1, and the digits
    // are lowered.
    QTest::newRow("bare hex, told by its length")
        << QByteArray("POST") << "/add" << json(sha1) << 200 << QByteArray()
        << "sha1:" + sha1.toLower();
    QTest::newRow("in the query of a GET")
        << QByteArray("GET")
        << "/add?url=https%3A%2F%2Fexample.com%2Fa.iso&checksum=sha512%3A" + QString(128, '0')
        << QByteArray() << 200 << QByteArray() << "sha512:" + QString(128, '0');
    // A checksum of blanks only counts as none, and the link is still queued.
    QTest::newRow("blank is none")
        << QByteArray("POST") << "/add" << json("  ") << 200 << QByteArray() << QString();
    // Every checksum error starts with the field name, and a wrong length names both the expected
    // and the actual digit counts.
    QTest::newRow("too short for its hash")
        << QByteArray("POST") << "/add" << json("sha256:" + sha256.left(60)) << 400
        << failed("\\\"checksum\\\": A SHA-256 checksum has 64 hexadecimal digits, not 60.")
        << QString();
    QTest::newRow("not hexadecimal")
        << QByteArray("POST") << "/add" << json(QString(63, 'a') + "z") << 400
        << failed("\\\"checksum\\\": A checksum holds only hexadecimal digits (0-9 and a-f).")
        << QString();
    // An unknown name before the colon is refused, and the message lists the four supported names.
    QTest::newRow("an unknown hash")
        << QByteArray("POST") << "/add" << json("crc32:deadbeef") << 400
        << failed("\\\"checksum\\\": Unknown checksum type \\\"crc32\\\": use sha256, sha1, sha512 "
                  "or md5.")
        << QString();
    // A JSON number is taken in its text form, "12345", so it is refused as a bare checksum of 5
    // digits.
    QTest::newRow("a number") << QByteArray("POST") << "/add" << json(12345) << 400
                              << failed("\\\"checksum\\\": A checksum has 32 (MD5), 40 (SHA-1), 64 "
                                        "(SHA-256) or 128 (SHA-512) hexadecimal digits, not 5.")
                              << QString();
}

void TestExtensionServer::checksumOfALink() {
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    QFETCH(QString, checksum);

    // Only POST rows carry a JSON body and need the content type; GET rows put everything in the
    // query.
    const Reply answer = send(method, target, body,
                              method == "POST" ? QByteArray("application/json") : QByteArray());
    QCOMPARE(answer.status, status);
    if (status != 200) {
        QCOMPARE(answer.body, error);
        QVERIFY(m_adds.isEmpty());
    } else {
        QCOMPARE(m_adds.size(), 1);
        // The checksum is compared through text(), in the normalized algorithm:hex form the column
        // holds.
        QCOMPARE(m_adds.first().checksum.has_value(), !checksum.isEmpty());
        if (!checksum.isEmpty())
            QCOMPARE(m_adds.first().checksum->text(), checksum);
    }
    // The bridge goes on serving after a refusal.
    QCOMPARE(send("GET", "/ping").status, 200);
    // After a refusal, both a ping and an ordinary add must still succeed, and the add must arrive
    // last in m_adds.
    QCOMPARE(send("POST", "/add", "{\"url\":\"https://example.com/next.iso\"}", "application/json")
                 .status,
             200);
    QCOMPARE(m_adds.last().link, QStringLiteral("https://example.com/next.iso"));
}

void TestExtensionServer::browserContextOfALink() {
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, error);
    QFETCH(QString, referer);
    QFETCH(QString, userAgent);
    QFETCH(QString, cookies);

    const Reply reply = send(method, target, body, contentType);
    QCOMPARE(reply.status, status);
    if (status != 200) {
        QCOMPARE(reply.body, error);
        QVERIFY(m_adds.isEmpty());
        return;
    }
    QCOMPARE(reply.body, accepted("https://example.com/a.zip"));
    QCOMPARE(m_adds.size(), 1);
    // Turns a null column into nullopt, so rows can expect no value at all rather than an empty
    // string.
    const auto given = [](const QString& text) {
        return text.isNull() ? std::nullopt : std::optional<QString>(text);
    };
    QCOMPARE(m_adds.first().referer, given(referer));
    QCOMPARE(m_adds.first().userAgent, given(userAgent));
    QCOMPARE(m_adds.first().cookies, given(cookies));
}

// A link of up to 64 KiB is taken in every form; a longer one gets 414, also in a query, where
// the request line holding it is longer still.
void TestExtensionServer::longLinks_data() {
    QTest::addColumn<bool>("inQuery");
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("status");

    const QString start = "https://example.com/";
    // Builds a link of the given UTF-8 size. width is bytes per fill letter, and start is 20
    // bytes. So 65536 with 'a' gives 20 + 65516 bytes, and 65546 with é gives (65546 - 20) / 2 =
    // 32763 letters, 65546 bytes in all.
    const auto ofBytes = [&](qsizetype bytes, QChar fill) {
        const qsizetype width = QString(fill).toUtf8().size();
        return start + QString((bytes - start.size()) / width, fill);
    };
    // Each length is tried once in a JSON body and once in a GET query; addRow puts the form into
    // the row name.
    for (const bool inQuery : {false, true}) {
        const char* where = inQuery ? "query" : "json";
        QTest::addRow("%s: 64 KiB", where) << inQuery << ofBytes(64 * 1024, 'a') << 200;
        QTest::addRow("%s: a byte more", where) << inQuery << ofBytes(64 * 1024 + 1, 'a') << 414;
        // Counted in bytes: these two-byte letters are about half as many characters.
        QTest::addRow("%s: wide letters beyond 64 KiB", where)
            << inQuery << ofBytes(64 * 1024 + 10, QChar(0xE9)) << 414;
    }
}

void TestExtensionServer::longLinks() {
    QFETCH(bool, inQuery);
    QFETCH(QString, link);
    QFETCH(int, status);

    // In the query, each é travels as six bytes, so 32763 of them make a line of about 196 KB,
    // still below the 512 KiB request-line limit that would give 414 on its own.
    const Reply reply =
        inQuery ? send("GET", "/add?url=" + encoded(link))
                : send("POST", "/add",
                       QJsonDocument(QJsonObject{{"url", link}}).toJson(QJsonDocument::Compact),
                       "application/json");
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("Access-Control-Allow-Origin"), QByteArray("*"));
    if (status == 200) {
        QCOMPARE(m_adds.size(), 1);
        QCOMPARE(m_adds.first().link, link);
    } else {
        // Both forms are refused with the same message about the link, showing that the link check
        // itself gives the 414.
        QCOMPARE(reply.body, failed("The link is longer than 64 KiB."));
        QVERIFY(m_adds.isEmpty());
    }
    QCOMPARE(send("GET", "/ping").status, 200);
}

// A web page gets 20 links a minute; the 21st is refused with 429 (and when it may try again)
// while other sites, programs and the extension go on, and a minute later the page has room.
void TestExtensionServer::webPagesHaveAShareOfLinksAMinute() {
    const QByteArray page = "Origin: https://site.example\r\n";
    // All these requests come at the same m_now from one Origin, and each is accepted up to the
    // per-site share.
    for (int i = 0; i < ExtensionServer::webPageLinksPerSite; ++i)
        QCOMPARE(addWithHeaders(QStringLiteral("https://example.com/%1").arg(i), page).status, 200);

    Reply refused = addWithHeaders("https://example.com/over", page);
    QCOMPARE(refused.status, 429);
    QCOMPARE(refused.body,
             failed("Too many links from https://site.example; try again in a minute."));
    // Retry-After tells the page when to try again; at the same instant as the accepted links it
    // is the whole 60 seconds.
    QCOMPARE(refused.header("Retry-After"), QByteArray("60"));
    QCOMPARE(refused.header("Access-Control-Allow-Origin"), QByteArray("*"));
    QCOMPARE(refused.header("Access-Control-Allow-Methods"), QByteArray("GET, POST, OPTIONS"));
    QCOMPARE(refused.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    // The same site from an image or a link (no Origin) is the same site.
    QCOMPARE(addWithHeaders("https://example.com/img",
                            "Sec-Fetch-Site: cross-site\r\nReferer: https://site.example/p\r\n")
                 .status,
             429);
    // Refused requests reach no onAdd, so the count stays at the per-site share.
    QCOMPARE(m_adds.size(), ExtensionServer::webPageLinksPerSite);

    // Another site, a program and an extension each still get 200, so the share applies to one
    // site alone.
    QCOMPARE(
        addWithHeaders("https://example.com/other", "Origin: https://other.example\r\n").status,
        200);
    QCOMPARE(addWithHeaders("https://example.com/program", {}).status, 200);
    QCOMPARE(addWithHeaders("https://example.com/ext", "Origin: chrome-extension://abc\r\n").status,
             200);
    QCOMPARE(send("GET", "/ping").status, 200);

    // m_now started at one hour; 30 s after the accepted links, the site is still over its share.
    m_now += 30s;
    refused = addWithHeaders("https://example.com/later", page);
    QCOMPARE(refused.status, 429);
    // The wait shrinks as the clock moves, 60 - 30 = 30 seconds.
    QCOMPARE(refused.header("Retry-After"), QByteArray("30"));
    // A full 60 s after the accepted links, the site is served again.
    m_now += 30s;
    QCOMPARE(addWithHeaders("https://example.com/next-minute", page).status, 200);
    QCOMPARE(m_adds.last().link, "https://example.com/next-minute");
}

// Frames of many subdomains are many origins; together they still get no more than the share of
// all web pages.
void TestExtensionServer::subdomainsShareTheCapOfAllWebPages() {
    // Each request comes from a different subdomain, so no single origin reaches its own share
    // before all web pages together reach webPageLinksInAll.
    for (int i = 0; i < ExtensionServer::webPageLinksInAll; ++i) {
        const QByteArray origin = "Origin: https://s" + QByteArray::number(i) + ".evil.example\r\n";
        QCOMPARE(addWithHeaders("https://example.com/x", origin).status, 200);
    }
    // An origin never seen before is still refused once the shared count is full.
    const Reply refused =
        addWithHeaders("https://example.com/x", "Origin: https://fresh.example\r\n");
    QCOMPARE(refused.status, 429);
    QCOMPARE(m_adds.size(), ExtensionServer::webPageLinksInAll);
    // Programs are not web pages.
    QCOMPARE(addWithHeaders("https://example.com/program", {}).status, 200);
    // After 60 s the shared count has room again for web pages.
    m_now += 60s;
    QCOMPARE(addWithHeaders("https://example.com/x", "Origin: https://fresh.example\r\n").status,
             200);
}

// Links the browser opened itself carry no page to count them under: they share one count, and
// it is never the count of all web pages together.
void TestExtensionServer::openedLinksShareOneCount() {
    // These two headers make the request an opened link, the kind found in the whoAskedForALink
    // rows.
    const QByteArray opened = "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n";
    for (int i = 0; i < ExtensionServer::webPageLinksPerSite; ++i)
        QCOMPARE(addWithHeaders(QStringLiteral("https://example.com/%1").arg(i), opened).status,
                 200);
    // The refusal names "opened links" where a web page's refusal names its origin.
    const Reply refused = addWithHeaders("https://example.com/over", opened);
    QCOMPARE(refused.status, 429);
    QCOMPARE(refused.body, failed("Too many links from opened links; try again in a minute."));
    QCOMPARE(m_adds.size(), ExtensionServer::webPageLinksPerSite);
    // The share of all web pages together still has room for a site.
    QCOMPARE(addWithHeaders("https://example.com/x", "Origin: https://site.example\r\n").status,
             200);
}

// The requests that wait for the user are counted from the downloads list: at 20, a web page's
// or an opened link's next one gets 429 until the user answers some; programs and the extension
// go on.
void TestExtensionServer::atMostTwentyRequestsWait_data() {
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<bool>("limited");
    QTest::newRow("web page") << QByteArray("Origin: https://site.example\r\n") << true;
    QTest::newRow("opened link") << QByteArray("Sec-Fetch-Site: none\r\n") << true;
    QTest::newRow("program") << QByteArray() << false;
    QTest::newRow("extension") << QByteArray("Origin: chrome-extension://abc\r\n") << false;
}

void TestExtensionServer::atMostTwentyRequestsWait() {
    QFETCH(QByteArray, headers);
    QFETCH(bool, limited);

    // Stands in for the downloads list: every request that would wait is added to it.
    int waiting = 0;
    // Replaces init's server, destroying the old one. This onAdd counts only the links whose
    // source waits for the user, as the downloads list would.
    m_server = std::make_unique<ExtensionServer>(
        [&](const OfferedLink& offered) {
            m_adds.append(offered);
            if (offered.source.waitsForUser())
                ++waiting;
        },
        nullptr, [this] { return m_now; });
    // The count is passed in as a callable, and the single decrement near the end is honoured on
    // the very next request.
    m_server->setWaitingRequests([&] { return waiting; });
    QVERIFY(QCoro::waitFor(m_server->start(0)));

    // Each from a site of its own, so the per-site share is no limit here.
    for (int i = 0; i < ExtensionServer::maxWaitingRequests; ++i) {
        const QByteArray origin = "Origin: https://s" + QByteArray::number(i) + ".example\r\n";
        QCOMPARE(addWithHeaders("https://example.com/w", origin).status, 200);
    }
    // Each web-page link counted as waiting, so the count now stands exactly at
    // maxWaitingRequests.
    QCOMPARE(waiting, ExtensionServer::maxWaitingRequests);

    const Reply reply = addWithHeaders("https://example.com/next", headers);
    QCOMPARE(reply.status, limited ? 429 : 200);
    QCOMPARE(m_adds.size(), ExtensionServer::maxWaitingRequests + (limited ? 0 : 1));
    if (!limited)
        return;
    // The refusal explains the wait for the user, not a per-minute limit, and gives no fixed
    // delay.
    QCOMPARE(reply.body, failed("20 requests from web pages already wait for an answer in KVT; "
                                "try again once some are started or removed."));
    QVERIFY(reply.hasHeader("Retry-After"));
    // The user answers one: there is room again, at once.
    --waiting;
    // With one request fewer waiting, the same kind of request is accepted at once, without moving
    // the clock.
    QCOMPARE(addWithHeaders("https://example.com/after", headers).status, 200);
    QCOMPARE(m_adds.last().link, "https://example.com/after");
}

void TestExtensionServer::startBindsLoopbackOnly() {
    ExtensionServer server([](const QString&, const std::optional<QString>&) {});
    // Before any start, port reports defaultPort and the server is not running.
    QCOMPARE(server.port(), ExtensionServer::defaultPort);
    QVERIFY(!server.isRunning());
    QSignalSpy changed(&server, &ExtensionServer::changed);

    QVERIFY(QCoro::waitFor(server.start(0)));
    QCOMPARE(changed.size(), 1);
    QVERIFY(server.isRunning());
    QVERIFY(server.port() > 0);
    QVERIFY(!server.lastError());
    QCOMPARE(server.baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    QVERIFY(acceptsConnections(quint16(server.port())));

    // Another loopback address can take the same port, so the server holds 127.0.0.1 alone,
    // not the wildcard address.
    QTcpServer neighbour;
    QVERIFY2(neighbour.listen(QHostAddress("127.0.0.2"), quint16(server.port())),
             qPrintable(neighbour.errorString()));
    // Nothing answers on the IPv6 loopback.
    QTcpSocket ipv6;
    // The server must not be reachable on the IPv6 loopback; the connect attempt must fail within
    // 2 s.
    ipv6.connectToHost(QHostAddress::LocalHostIPv6, quint16(server.port()));
    QVERIFY(!ipv6.waitForConnected(2000));
}

void TestExtensionServer::startOnTheSamePortAnnouncesNothing() {
    // Starting again on the port already in use keeps the socket and emits no changed.
    QSignalSpy changed(m_server.get(), &ExtensionServer::changed);
    const int port = m_server->port();
    QVERIFY(QCoro::waitFor(m_server->start(port)));
    QCOMPARE(changed.size(), 0);
    QCOMPARE(m_server->port(), port);
    QVERIFY(m_server->isRunning());
}

void TestExtensionServer::stopTakesTheSocketAtOnceAndAnnounces() {
    const quint16 port = quint16(m_server->port());
    // An idle connection is held open, to show that stop drops it as well.
    QTcpSocket open;
    open.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(open.waitForConnected(5000));
    QCOMPARE(send("GET", "/ping").status, 200);

    QSignalSpy changed(m_server.get(), &ExtensionServer::changed);
    // isRunning turns false as soon as stop is called, before its coroutine has been awaited.
    auto stopping = m_server->stop();
    QVERIFY(!m_server->isRunning());
    QCoro::waitFor(stopping);
    QCOMPARE(changed.size(), 1);
    QVERIFY(!acceptsConnections(port));
    QVERIFY(waitForDisconnect(open, 5000)); // open connections are dropped
    // After a stop the port is still reported, so a later start without a port argument has one to
    // show.
    QCOMPARE(m_server->port(), int(port));

    // Stopping a stopped server still announces.
    QCoro::waitFor(m_server->stop());
    // Unlike a repeated start on the same port, a repeated stop still emits changed.
    QCOMPARE(changed.size(), 2);
}

void TestExtensionServer::portInUse() {
    QTcpServer holder;
    // The holder takes a free port and keeps it for the rest of the test.
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 port = holder.serverPort();
    // The system's own wording for this failure, as any other program binding the port sees it.
    QTcpServer probe;
    // A second listen on the held port fails, which supplies the system's error text for the
    // expected message.
    QVERIFY(!probe.listen(QHostAddress::LocalHost, port));
    const QString expected =
        QStringLiteral("Port %1 is unavailable (%2).").arg(port).arg(probe.errorString());

    ExtensionServer server([](const QString&, const std::optional<QString>&) {});
    QSignalSpy changed(&server, &ExtensionServer::changed);
    // A failed start returns false, keeps the requested port, records the error and still emits
    // changed once.
    QVERIFY(!QCoro::waitFor(server.start(port)));
    QVERIFY(!server.isRunning());
    QCOMPARE(server.port(), int(port));
    QCOMPARE(server.lastError(), std::optional<QString>(expected));
    QCOMPARE(server.lastErrorText(), expected);
    QCOMPARE(changed.size(), 1);

    // The same port is tried again, not taken from memory.
    QVERIFY(!QCoro::waitFor(server.start(port)));
    // Each failed attempt emits changed again; two attempts make two signals.
    QCOMPARE(changed.size(), 2);
    holder.close();
    // Once the holder closes, a start on the same port succeeds and clears lastError.
    QVERIFY(QCoro::waitFor(server.start(port)));
    QVERIFY(!server.lastError());
    QCOMPARE(changed.size(), 3);

    // A port that cannot exist fails the same way, and a stop keeps the error.
    QVERIFY(!QCoro::waitFor(server.start(70000)));
    QVERIFY(!server.isRunning());
    // 70000 is beyond the 16-bit range of TCP ports, yet the failure has the same message shape as
    // a port in use.
    QVERIFY(server.lastErrorText().startsWith(QStringLiteral("Port 70000 is unavailable (")));
    // A stop after a failed start leaves lastError in place.
    QCoro::waitFor(server.stop());
    QVERIFY(server.lastError());
}

void TestExtensionServer::restartOnAnotherPort() {
    const quint16 first = quint16(m_server->port());
    // freeLoopbackPort returns a port that was free when asked; a 0 or the current port would
    // invalidate the test.
    const quint16 second = freeLoopbackPort();
    QVERIFY(second != 0 && second != first);

    QList<QPair<bool, int>> announced;
    // Records isRunning and port at each changed signal, so the order of states can be compared.
    connect(m_server.get(), &ExtensionServer::changed, this, [&] {
        announced.append({m_server->isRunning(), m_server->port()});
    });
    QVERIFY(QCoro::waitFor(m_server->start(second)));
    // Through "not listening" to listening on the new port.
    const QList<QPair<bool, int>> expected = {{false, int(second)}, {true, int(second)}};
    // Moving to another port goes through two states: first not running with the new port already
    // set, then running on it.
    QCOMPARE(announced, expected);
    // The old port must be released as part of the move.
    QVERIFY(!acceptsConnections(first));
    QCOMPARE(send("GET", "/ping").status, 200);
    QCOMPARE(m_server->baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(second));
}

void TestExtensionServer::overlappingStarts_data() {
    QTest::addColumn<bool>("listeningBefore");
    QTest::newRow("from stopped") << false;
    QTest::newRow("while listening") << true;
}

void TestExtensionServer::overlappingStarts() {
    QFETCH(bool, listeningBefore);
    if (!listeningBefore)
        QCoro::waitFor(m_server->stop());
    const quint16 earlier = freeLoopbackPort();
    // Asks again until the two ports differ, since freeLoopbackPort may return the same port
    // twice.
    quint16 later = freeLoopbackPort();
    while (later == earlier)
        later = freeLoopbackPort();

    // Both starts are issued before either is awaited, so they overlap.
    auto first = m_server->start(earlier);
    auto second = m_server->start(later);
    const bool firstResult = QCoro::waitFor(first);
    const bool secondResult = QCoro::waitFor(second);
    QVERIFY(secondResult);
    QVERIFY(firstResult); // the server is listening once both are done
    // The later start wins: its port is the one listening, and the earlier one is left unbound.
    QCOMPARE(m_server->port(), int(later));
    QVERIFY(!acceptsConnections(earlier));
    QCOMPARE(send("GET", "/ping").status, 200);
    // Exactly one listening socket: a third start on the same port changes nothing.
    QSignalSpy changed(m_server.get(), &ExtensionServer::changed);
    // A third start on the winning port emits no changed, showing that only one listening socket
    // is open.
    QVERIFY(QCoro::waitFor(m_server->start(later)));
    QCOMPARE(changed.size(), 0);
}

void TestExtensionServer::stopCancelsAStartWaitingForItsBind() {
    QCoro::waitFor(m_server->stop());
    const quint16 port = freeLoopbackPort();
    // The start is pending when stop is called. Awaiting the stop first shows that the start then
    // completes as a failure.
    auto starting = m_server->start(port);
    auto stopping = m_server->stop();
    QCoro::waitFor(stopping);
    // The cancelled start returns false, and nothing listens on its port.
    QVERIFY(!QCoro::waitFor(starting));
    QVERIFY(!m_server->isRunning());
    QVERIFY(!acceptsConnections(port));
}

void TestExtensionServer::disposeRefusesStart() {
    const quint16 port = quint16(m_server->port());
    QSignalSpy changed(m_server.get(), &ExtensionServer::changed);
    // dispose closes the socket without emitting changed.
    m_server->dispose();
    QVERIFY(!m_server->isRunning());
    QVERIFY(!acceptsConnections(port));

    const quint16 other = freeLoopbackPort();
    // After dispose, start fails, binds nothing and leaves port unchanged.
    QVERIFY(!QCoro::waitFor(m_server->start(other)));
    QVERIFY(!acceptsConnections(other));
    QCOMPARE(m_server->port(), int(port));
    QCoro::waitFor(m_server->stop());
    // Neither dispose nor the start and stop after it emit changed, unlike a stop on a server that
    // is merely stopped.
    QCOMPARE(changed.size(), 0);
}

// QTEST_GUILESS_MAIN makes a QCoreApplication, which the event loops and sockets need. The moc
// include supplies the Q_OBJECT code for a class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestExtensionServer)
#include "tst_extension_server.moc"
