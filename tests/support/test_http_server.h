#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class QTcpServer;
class QSslCertificate;
class QSslKey;

namespace kvt::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as it reached the server, kept so that a test can assert what its client sent.
struct RecordedRequest {
    QByteArray method;
    QString path;       // percent-decoded, without the query; what routes are matched on
    QByteArray target;  // the request target exactly as sent, query included
    HeaderList headers; // names in lower case, values trimmed, in arrival order
    QByteArray body;
    // Requests with the same id came over the same TCP connection (keep-alive reuse).
    quint64 connectionId = 0;

    // First value of the header (name in any case); empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

class TestHttpConnection;

// A real HTTP/1.1 server on 127.0.0.1 for transfer tests. It runs on the test's own event loop,
// keeps connections alive between responses, and misbehaves on request: it ignores ranges, drops
// or stalls a body part-way, trickles it slowly, or ends it by closing the connection.
class TestHttpServer : public QObject {
    Q_OBJECT

public:
    // How one path answers. A connection takes a copy of the route when its request arrives,
    // so changing a route affects later requests only. Every field has a default, so a route
    // reads as designated initializers: setRoute("/f", {.body = data, .honourRange = false}).
    struct Route {
        QByteArray body{};
        int status = 200;
        // Answer "Range: bytes=N-", "bytes=N-M" and "bytes=-S" with 206 and Content-Range, and a
        // range that starts at or past the end with 416. When false, Range is ignored (200, whole
        // body). Ranges apply to 200 routes only. An If-Range that is not the route's strong
        // ETag nor its Last-Modified (from `headers`) makes the answer the whole body (200).
        bool honourRange = true;
        // When false, If-Range is not looked at: a range is served from the body as it is now,
        // whatever version the client holds (hand-written handlers and some object stores).
        bool honourIfRange = true;
        // Extra response headers (Content-Disposition, Content-Type ...). A name given here
        // replaces the server's own header of that name.
        HeaderList headers{};
        // When false, no Content-Length is sent and the body ends by closing the connection.
        bool sendContentLength = true;
        // Answer with a redirect to this path (or absolute URL): 302, or the route's status when
        // that is a 3xx code. A route that redirects to itself makes a loop.
        QString redirectTo{};
        // The body is written in chunks of this size with chunkDelayMs between them.
        qint64 chunkSize = 64 * 1024;
        int chunkDelayMs = 0;
        // Close the connection after this many body bytes of the response while the headers
        // promise more. Counted from the first byte of this response, ranges included.
        qint64 dropAfterBytes = -1;
        // Hold the body after this many bytes of the response until releaseStalled().
        qint64 stallAfterBytes = -1;
        // Hold the whole response, its head too, until releaseStalled(): the client waits for
        // an answer. Counted as stalled.
        bool holdHead = false;
        // A request that carries Range gets this status, these headers and this body instead,
        // whatever the range asks (0: answered as above). Shows servers that get ranges wrong.
        int rangedStatus = 0;
        HeaderList rangedHeaders{};
        QByteArray rangedBody{};
        // Each response is sent at no more than this many bytes per second (0: no limit), as a
        // server that gives every connection a fixed rate does.
        qint64 bytesPerSecond = 0;
        // The first `failRanges` requests whose Range starts past byte 0 fail: they are answered
        // with failRangeStatus, or, when that is 0, their connection is closed after
        // failRangeAfterBytes body bytes. Counted from setRoute().
        int failRanges = 0;
        int failRangeStatus = 0;
        qint64 failRangeAfterBytes = 0;
        // Once this many body bytes were sent for the path (over all connections, counted from
        // setRoute()), the path answers with `changedTo` instead: the file changes on the server
        // while it is fetched. Responses under way go on with what they were sending.
        qint64 changeAfterBytes = -1;
        std::shared_ptr<const Route> changedTo{};
        // Answer 403 unless the request carries each of these headers with exactly this value
        // (a file behind a sign-in: the right Cookie, Referer and User-Agent).
        HeaderList requiredHeaders{};
        // At most this many responses of the path at once (0: no limit); a request beyond them
        // gets refusedStatus with refusedHeaders, as a file host that allows each client two
        // connections does, or, for refusedStatus 0, its connection closed without an answer.
        // Refusals are not counted among the path's responses.
        int maxResponses = 0;
        int refusedStatus = 403;
        HeaderList refusedHeaders{};
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    // Binds 127.0.0.1 on a free port.
    bool listen();
    // The same over TLS with this certificate and key: url() then answers https addresses.
    bool listenTls(const QSslCertificate& certificate, const QSslKey& key);
    quint16 port() const;
    // "http://127.0.0.1:<port>" (https once listening over TLS) followed by the path and query (a
    // leading slash is added).
    QUrl url(const QString& pathAndQuery) const;

    void setRoute(const QString& path, const Route& route);
    void removeRoute(const QString& path);

    // Lets every stalled response go on to the end of its body (or to its drop point).
    void releaseStalled();
    int stalledCount() const;
    int openConnectionCount() const;
    // Responses for the path being sent now, and the most at once since its route was set.
    int activeResponses(const QString& path) const;
    int peakResponses(const QString& path) const;
    // Requests of the path turned away because maxResponses were under way.
    int refusedResponses(const QString& path) const;
    // Body bytes sent for the path since its route was set.
    qint64 bytesSent(const QString& path) const;

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requestsFor(const QString& path) const;
    void clearRequests() { m_requests.clear(); }

    // Deterministic pseudo-random bytes: the same size and seed always give the same body, and
    // neighbouring positions differ, so a misplaced or repeated block changes a checksum.
    static QByteArray makeBody(qint64 size, quint32 seed = 1);

signals:
    void requestReceived(const kvt::test::RecordedRequest& request);
    // A response reached its stallAfterBytes point (the bytes before it are written).
    void stalled(const QString& path);

private:
    friend class TestHttpConnection;

    void acceptConnections();
    const Route* routeFor(const QString& path) const;
    void record(const RecordedRequest& request);
    void forget(TestHttpConnection* connection);
    // What a connection tells of the responses it sends.
    void responseStarted(const QString& path);
    void responseEnded(const QString& path);
    void bodySent(const QString& path, qint64 bytes);
    void refuse(const QString& path);
    // Whether a request of the path with this Range fails (and counts it when so).
    bool takeRangeFailure(const QString& path, QByteArrayView range);

    struct PathState {
        int active = 0;
        int peak = 0;
        qint64 sent = 0;
        int rangeFailuresLeft = 0;
        int refused = 0;
    };
    QTcpServer* m_server;
    QHash<QString, Route> m_routes;
    QHash<QString, PathState> m_paths;
    QList<RecordedRequest> m_requests;
    QList<TestHttpConnection*> m_connections;
    quint64 m_nextConnectionId = 1;
    bool m_tls = false;
};

} // namespace kvt::test

Q_DECLARE_METATYPE(kvt::test::RecordedRequest)
Q_DECLARE_METATYPE(kvt::test::TestHttpServer::Route)
