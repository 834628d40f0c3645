#include "support/test_http_server.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace kvt::test {

namespace {

// A request head larger than this is refused rather than buffered without end.
constexpr qsizetype maxHeadBytes = 64 * 1024;
// The body is handed to the socket in slices of at most this size, and only while the socket
// holds less than highWater unsent bytes. A client that stops reading thus leaves the rest of
// the body in the route instead of in the socket's write buffer.
constexpr qint64 sliceBytes = 64 * 1024;
constexpr qint64 highWater = 128 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 410:
        return "Gone";
    case 416:
        return "Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Digits only: "+5", " 5" or "" are not byte positions.
std::optional<qint64> parsePosition(QByteArrayView text) {
    if (text.isEmpty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

enum class RangeKind { Ignored, Satisfiable, Unsatisfiable };

struct ByteRange {
    RangeKind kind = RangeKind::Ignored;
    qint64 first = 0;
    qint64 last = -1;
};

// A single byte range against a body of `total` bytes. Forms the server does not serve (several
// ranges, other units, malformed text) are ignored, which a server may do: the answer is then
// the whole body with 200.
ByteRange parseRange(QByteArrayView value, qint64 total) {
    value = value.trimmed();
    constexpr QByteArrayView unit = "bytes=";
    if (value.size() < unit.size() ||
        value.first(unit.size()).compare(unit, Qt::CaseInsensitive) != 0)
        return {};
    const QByteArrayView set = value.sliced(unit.size()).trimmed();
    const qsizetype dash = set.indexOf('-');
    if (dash < 0 || set.contains(','))
        return {};
    const QByteArrayView startText = set.first(dash).trimmed();
    const QByteArrayView endText = set.sliced(dash + 1).trimmed();

    if (startText.isEmpty()) { // "bytes=-S": the last S bytes
        const auto suffix = parsePosition(endText);
        if (!suffix)
            return {};
        if (*suffix == 0 || total == 0)
            return {RangeKind::Unsatisfiable};
        return {RangeKind::Satisfiable, std::max<qint64>(0, total - *suffix), total - 1};
    }
    const auto start = parsePosition(startText);
    if (!start)
        return {};
    qint64 last = total - 1;
    if (!endText.isEmpty()) {
        const auto end = parsePosition(endText);
        if (!end || *end < *start)
            return {};
        last = std::min(*end, total - 1);
    }
    if (*start >= total)
        return {RangeKind::Unsatisfiable};
    return {RangeKind::Satisfiable, *start, last};
}

bool sameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray routeHeader(const TestHttpServer::Route& route, QByteArrayView name) {
    for (const auto& [key, value] : route.headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

// If-Range holds a strong entity tag, compared strongly, or a date compared exactly.
bool ifRangeMatches(const QByteArray& ifRange, const TestHttpServer::Route& route) {
    if (ifRange.startsWith("W/"))
        return false;
    if (ifRange.startsWith('"')) {
        const QByteArray etag = routeHeader(route, "etag");
        return !etag.startsWith("W/") && etag == ifRange;
    }
    const QByteArray date = routeHeader(route, "last-modified");
    return !date.isEmpty() && date == ifRange;
}

} // namespace

QByteArray RecordedRequest::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(QByteArrayView name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [name](const auto& header) { return sameName(header.first, name); });
}

// One accepted TCP connection: reads requests one after the other and writes each response
// before it parses the next, so pipelined requests are answered in order.
class TestHttpConnection : public QObject {
public:
    TestHttpConnection(TestHttpServer* server, QTcpSocket* socket, quint64 id)
        : QObject(server), m_server(server), m_socket(socket), m_id(id) {
        m_socket->setParent(this);
        m_delay.setSingleShot(true);
        connect(&m_delay, &QTimer::timeout, this, [this] { pump(); });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { readInput(); });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { closed(); });
        // Not every socket error is followed by disconnected(); an unconnected socket is done.
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
            if (m_socket->state() == QAbstractSocket::UnconnectedState)
                closed();
        });
    }

    // Data may have arrived before the signals were connected.
    void start() {
        if (m_socket->bytesAvailable() > 0)
            readInput();
    }

    bool isStalled() const { return m_stalled; }

    void release() {
        if (!m_stalled)
            return;
        m_stalled = false;
        if (!m_heldHead.isEmpty() && m_socket->write(std::exchange(m_heldHead, {})) < 0)
            return;
        pump();
    }

private:
    enum class State { Idle, Sending, Closing, Closed };
    enum class Parse { NeedMore, Complete, Malformed, TooLarge };

    void readInput() {
        if (m_state == State::Closing || m_state == State::Closed) {
            m_socket->readAll(); // nothing more is answered on this connection
            return;
        }
        m_input += m_socket->readAll();
        processInput();
    }

    void processInput() {
        // A response that ends at once comes back here through finishResponse(); the loop
        // below then carries on instead of recursing once per pipelined request.
        if (m_processing)
            return;
        m_processing = true;
        while (m_state == State::Idle) {
            RecordedRequest request;
            const Parse parsed = parseRequest(request);
            if (parsed == Parse::NeedMore)
                break;
            if (parsed != Parse::Complete) {
                m_input.clear();
                m_closeAfter = true;
                sendStatus(parsed == Parse::TooLarge ? 431 : 400);
                break;
            }
            respond(request);
        }
        m_processing = false;
    }

    Parse parseRequest(RecordedRequest& request) {
        m_head = false;
        // Empty lines before a request line are allowed and skipped.
        qsizetype skip = 0;
        while (m_input.size() >= skip + 2 && m_input[skip] == '\r' && m_input[skip + 1] == '\n')
            skip += 2;
        m_input.remove(0, skip);

        const qsizetype headEnd = m_input.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return m_input.size() > maxHeadBytes ? Parse::TooLarge : Parse::NeedMore;
        if (headEnd > maxHeadBytes)
            return Parse::TooLarge;

        const QList<QByteArray> lines = m_input.first(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
            return Parse::Malformed;
        request.method = requestLine[0];
        request.target = requestLine[1];
        request.connectionId = m_id;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return Parse::Malformed;
            request.headers.append(
                {line.first(colon).trimmed().toLower(), line.sliced(colon + 1).trimmed()});
        }

        if (request.hasHeader("transfer-encoding"))
            return Parse::Malformed; // request bodies are sent with Content-Length or not at all
        qint64 bodyLength = 0;
        if (request.hasHeader("content-length")) {
            const auto length = parsePosition(request.header("content-length"));
            if (!length)
                return Parse::Malformed;
            bodyLength = *length;
        }
        const qint64 bodyStart = headEnd + 4;
        if (m_input.size() - bodyStart < bodyLength)
            return Parse::NeedMore;
        request.body = m_input.sliced(bodyStart, bodyLength);
        m_input.remove(0, bodyStart + bodyLength);

        if (request.target.startsWith('/')) {
            const qsizetype query = request.target.indexOf('?');
            request.path =
                QUrl::fromPercentEncoding(query < 0 ? request.target : request.target.first(query));
        } else {
            request.path = QUrl::fromEncoded(request.target).path(); // absolute form
        }

        // HTTP/1.0 clients get one answer per connection; 1.1 keeps it unless asked not to.
        m_closeAfter = requestLine[2] == "HTTP/1.0" ||
                       request.header("connection").toLower().contains("close");
        return Parse::Complete;
    }

    void respond(const RecordedRequest& request) {
        m_path = request.path;
        m_server->record(request);
        // A test's slot ran in between; it may have spun an event loop that closed us.
        if (m_state != State::Idle)
            return;

        m_head = request.method == "HEAD";
        if (request.method != "GET" && !m_head) {
            sendStatus(405, {{"Allow", "GET, HEAD"}});
            return;
        }
        const TestHttpServer::Route* found = m_server->routeFor(request.path);
        if (!found) {
            sendStatus(404);
            return;
        }
        const TestHttpServer::Route route = *found;
        for (const auto& [name, value] : route.requiredHeaders) {
            if (!request.hasHeader(name) || request.header(name) != value) {
                sendStatus(403);
                return;
            }
        }
        if (route.maxResponses > 0 &&
            m_server->activeResponses(request.path) >= route.maxResponses) {
            m_server->refuse(request.path);
            if (route.refusedStatus == 0) {
                // Turned away without a word: the connection ends before any answer.
                m_state = State::Closing;
                m_socket->disconnectFromHost();
                return;
            }
            m_path.clear(); // a refusal is not one of the path's responses under way
            sendStatus(route.refusedStatus, route.refusedHeaders);
            return;
        }

        if (!route.redirectTo.isEmpty()) {
            const QUrl target(route.redirectTo);
            const QByteArray location =
                (target.isRelative() ? m_server->url(route.redirectTo) : target).toEncoded();
            const int status = route.status >= 300 && route.status < 400 ? route.status : 302;
            HeaderList headers{{"Location", location}};
            headers += route.headers;
            startResponse(status, headers, route, {}, 0, 0);
            return;
        }

        if (request.hasHeader("range") &&
            m_server->takeRangeFailure(request.path, request.header("range"))) {
            if (route.failRangeStatus != 0) {
                sendStatus(route.failRangeStatus);
                return;
            }
            TestHttpServer::Route failing = route;
            failing.dropAfterBytes = route.failRangeAfterBytes;
            respondWith(request, failing);
            return;
        }
        respondWith(request, route);
    }

    void respondWith(const RecordedRequest& request, const TestHttpServer::Route& route) {
        if (route.rangedStatus != 0 && request.hasHeader("range")) {
            startResponse(route.rangedStatus, route.rangedHeaders, route, route.rangedBody, 0,
                          route.rangedBody.size());
            return;
        }

        const qint64 total = route.body.size();
        int status = route.status;
        qint64 first = 0;
        qint64 count = total;
        HeaderList headers;
        if (status == 200 && route.honourRange) {
            headers.emplaceBack("Accept-Ranges", "bytes");
            const bool sameVersion = !route.honourIfRange || !request.hasHeader("if-range") ||
                                     ifRangeMatches(request.header("if-range"), route);
            const ByteRange range = request.hasHeader("range") && sameVersion
                                        ? parseRange(request.header("range"), total)
                                        : ByteRange{};
            if (range.kind == RangeKind::Satisfiable) {
                status = 206;
                first = range.first;
                count = range.last - range.first + 1;
                headers.emplaceBack("Content-Range", "bytes " + QByteArray::number(range.first) +
                                                         '-' + QByteArray::number(range.last) +
                                                         '/' + QByteArray::number(total));
            } else if (range.kind == RangeKind::Unsatisfiable) {
                status = 416;
                count = 0;
                headers.emplaceBack("Content-Range", "bytes */" + QByteArray::number(total));
            }
        }
        if (status < 200 || status == 204 || status == 304)
            count = 0; // these answers never carry a body
        headers += route.headers;
        startResponse(status, headers, route, route.body, first, count);
    }

    // A short text answer of the server's own (404, 405, 400 ...).
    void sendStatus(int status, const HeaderList& headers = {}) {
        TestHttpServer::Route route;
        route.status = status;
        const QByteArray body = QByteArray::number(status) + ' ' + reasonPhrase(status) + '\n';
        HeaderList all{{"Content-Type", "text/plain"}};
        all += headers;
        startResponse(status, all, route, body, 0, body.size());
    }

    // Writes the head and starts the body: `count` bytes of `body` from `first`. `headers` may
    // replace the server's own Content-Length or Connection.
    void startResponse(int status, const HeaderList& headers, const TestHttpServer::Route& route,
                       const QByteArray& body, qint64 first, qint64 count) {
        if (!route.sendContentLength)
            m_closeAfter = true;
        HeaderList own;
        if (route.sendContentLength && status >= 200 && status != 204)
            own.emplaceBack("Content-Length", QByteArray::number(count));
        if (m_closeAfter)
            own.emplaceBack("Connection", "close");

        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status);
        head += "\r\n";
        for (const auto& [name, value] : own) {
            const bool replaced = std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
                return sameName(h.first, name);
            });
            if (!replaced)
                head += name + ": " + value + "\r\n";
        }
        for (const auto& [name, value] : headers)
            head += name + ": " + value + "\r\n";
        head += "\r\n";

        m_body = body; // shared, not copied: the socket copies each slice as it is written
        m_pos = first;
        m_end = m_head ? first : first + count;
        m_sent = 0;
        m_sentInChunk = 0;
        m_chunkSize = route.chunkSize > 0 ? route.chunkSize : std::max<qint64>(count, 1);
        m_delayMs = std::max(route.chunkDelayMs, 0);
        const bool sendsBody = !m_head;
        m_dropAt = sendsBody && route.dropAfterBytes >= 0 && route.dropAfterBytes < count
                       ? route.dropAfterBytes
                       : -1;
        m_stallAt = sendsBody && route.stallAfterBytes >= 0 && route.stallAfterBytes <= count
                        ? route.stallAfterBytes
                        : -1;
        m_rate = m_head ? 0 : route.bytesPerSecond;
        m_rateSlice = std::max<qint64>(1, m_rate / 20); // 50 ms worth at a time
        m_rateClock.start();
        m_state = State::Sending;
        m_responding = true;
        m_server->responseStarted(m_path);
        if (route.holdHead && status >= 200) {
            m_heldHead = head;
            m_stalled = true;
            emit m_server->stalled(m_path);
            return; // release() sends it
        }
        if (m_socket->write(head) < 0)
            return;
        pump();
    }

    // Moves the body on as far as back-pressure, the chunk delay and a stall or drop point allow.
    void pump() {
        if (m_state != State::Sending || m_stalled || m_delay.isActive())
            return;
        for (;;) {
            if (m_sent == m_stallAt) {
                m_stallAt = -1;
                m_stalled = true;
                emit m_server->stalled(m_path);
                return; // release() resumes, possibly from inside that signal
            }
            if (m_sent == m_dropAt) {
                // The kernel still delivers what was written, then the end of the stream: the
                // client sees fewer bytes than Content-Length promised.
                m_state = State::Closing;
                m_socket->disconnectFromHost();
                return;
            }
            if (m_pos == m_end) {
                finishResponse();
                return;
            }
            if (m_socket->bytesToWrite() >= highWater)
                return; // bytesWritten() brings us back

            qint64 slice = std::min({m_chunkSize - m_sentInChunk, sliceBytes, m_end - m_pos});
            if (m_rate > 0) {
                // Ahead of the rate: wait until the time the bytes sent so far are due.
                const qint64 allowed = m_rate * m_rateClock.elapsed() / 1000 + m_rateSlice;
                if (m_sent >= allowed) {
                    const qint64 dueMs = (m_sent - m_rateSlice + 1) * 1000 / m_rate + 1;
                    m_delay.start(
                        static_cast<int>(std::max<qint64>(1, dueMs - m_rateClock.elapsed())));
                    return;
                }
                slice = std::min({slice, m_rateSlice, allowed - m_sent});
            }
            if (m_stallAt >= 0)
                slice = std::min(slice, m_stallAt - m_sent);
            if (m_dropAt >= 0)
                slice = std::min(slice, m_dropAt - m_sent);
            if (m_socket->write(m_body.constData() + m_pos, slice) != slice)
                return; // the socket is gone; disconnected() cleans up
            m_pos += slice;
            m_sent += slice;
            m_sentInChunk += slice;
            m_server->bodySent(m_path, slice);
            if (m_sentInChunk == m_chunkSize) {
                m_sentInChunk = 0;
                if (m_delayMs > 0 && m_pos < m_end) {
                    m_delay.start(m_delayMs);
                    return;
                }
            }
        }
    }

    void endResponse() {
        if (std::exchange(m_responding, false))
            m_server->responseEnded(m_path);
    }

    void finishResponse() {
        endResponse();
        m_body = {};
        if (m_closeAfter) {
            m_state = State::Closing;
            m_socket->disconnectFromHost(); // sends what is buffered first
            return;
        }
        m_state = State::Idle;
        processInput(); // a pipelined request may be waiting
    }

    void closed() {
        if (m_state == State::Closed)
            return;
        m_state = State::Closed;
        m_stalled = false;
        m_heldHead.clear();
        m_delay.stop();
        m_body = {};
        endResponse();
        m_server->forget(this);
        deleteLater(); // the socket is our child and may still be inside its own signal
    }

    TestHttpServer* m_server;
    QTcpSocket* m_socket;
    const quint64 m_id;
    QTimer m_delay;
    QByteArray m_input;
    State m_state = State::Idle;
    bool m_processing = false;
    bool m_closeAfter = false;
    bool m_head = false;

    // The response being sent.
    QString m_path;
    QByteArray m_body;
    qint64 m_pos = 0;
    qint64 m_end = 0;
    qint64 m_sent = 0;
    qint64 m_sentInChunk = 0;
    qint64 m_chunkSize = 1;
    int m_delayMs = 0;
    qint64 m_dropAt = -1;
    qint64 m_stallAt = -1;
    bool m_stalled = false;
    qint64 m_rate = 0;
    qint64 m_rateSlice = 1;
    QElapsedTimer m_rateClock;
    bool m_responding = false; // counted among the path's responses under way
    QByteArray m_heldHead;     // a head that waits for releaseStalled()
};

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &TestHttpServer::acceptConnections);
}

TestHttpServer::~TestHttpServer() {
    // Connections first, while the server they report to is still whole.
    qDeleteAll(std::exchange(m_connections, {}));
}

bool TestHttpServer::listen() {
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool TestHttpServer::listenTls(const QSslCertificate& certificate, const QSslKey& key) {
    auto* server = new QSslServer(this);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    server->setSslConfiguration(configuration);
    // Connections are handed over once their handshake is done.
    connect(server, &QTcpServer::pendingConnectionAvailable, this,
            &TestHttpServer::acceptConnections);
    delete std::exchange(m_server, server);
    m_tls = true;
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 TestHttpServer::port() const {
    return m_server->serverPort();
}

QUrl TestHttpServer::url(const QString& pathAndQuery) const {
    const QString path = pathAndQuery.startsWith(u'/') ? pathAndQuery : u'/' + pathAndQuery;
    return QUrl(
        (m_tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:")) +
        QString::number(port()) + path);
}

void TestHttpServer::setRoute(const QString& path, const Route& route) {
    m_routes.insert(path, route);
    PathState& state = m_paths[path];
    state.peak = state.active;
    state.sent = 0;
    state.rangeFailuresLeft = route.failRanges;
    state.refused = 0;
}

void TestHttpServer::removeRoute(const QString& path) {
    m_routes.remove(path);
}

void TestHttpServer::releaseStalled() {
    // release() may close a connection at once (a drop point right after the stall), which
    // takes it out of m_connections; it is only deleted later, so the copy stays valid.
    const QList<TestHttpConnection*> connections = m_connections;
    for (TestHttpConnection* connection : connections)
        connection->release();
}

int TestHttpServer::stalledCount() const {
    return static_cast<int>(std::count_if(m_connections.begin(), m_connections.end(),
                                          [](const auto* c) { return c->isStalled(); }));
}

int TestHttpServer::openConnectionCount() const {
    return static_cast<int>(m_connections.size());
}

QList<RecordedRequest> TestHttpServer::requestsFor(const QString& path) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

QByteArray TestHttpServer::makeBody(qint64 size, quint32 seed) {
    QByteArray body(size, Qt::Uninitialized);
    char* out = body.data();
    // splitmix64: cheap enough for bodies of tens of MiB, and every byte depends on its position.
    quint64 state = seed;
    for (qint64 i = 0; i < size; i += 8) {
        state += 0x9E3779B97F4A7C15ull;
        quint64 z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z = qToLittleEndian(z ^ (z >> 31));
        std::memcpy(out + i, &z, static_cast<size_t>(std::min<qint64>(8, size - i)));
    }
    return body;
}

void TestHttpServer::acceptConnections() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto* connection = new TestHttpConnection(this, socket, m_nextConnectionId++);
        m_connections.append(connection);
        connection->start();
    }
}

const TestHttpServer::Route* TestHttpServer::routeFor(const QString& path) const {
    const auto it = m_routes.constFind(path);
    return it == m_routes.cend() ? nullptr : &*it;
}

void TestHttpServer::record(const RecordedRequest& request) {
    m_requests.append(request);
    emit requestReceived(request);
}

void TestHttpServer::forget(TestHttpConnection* connection) {
    m_connections.removeOne(connection);
}

int TestHttpServer::activeResponses(const QString& path) const {
    return m_paths.value(path).active;
}

int TestHttpServer::peakResponses(const QString& path) const {
    return m_paths.value(path).peak;
}

int TestHttpServer::refusedResponses(const QString& path) const {
    return m_paths.value(path).refused;
}

void TestHttpServer::refuse(const QString& path) {
    ++m_paths[path].refused;
}

qint64 TestHttpServer::bytesSent(const QString& path) const {
    return m_paths.value(path).sent;
}

void TestHttpServer::responseStarted(const QString& path) {
    PathState& state = m_paths[path];
    state.peak = std::max(state.peak, ++state.active);
}

void TestHttpServer::responseEnded(const QString& path) {
    --m_paths[path].active;
}

void TestHttpServer::bodySent(const QString& path, qint64 bytes) {
    PathState& state = m_paths[path];
    const qint64 before = state.sent;
    state.sent += bytes;
    const auto route = m_routes.constFind(path);
    if (route == m_routes.cend() || !route->changedTo || route->changeAfterBytes < 0 ||
        before >= route->changeAfterBytes || state.sent < route->changeAfterBytes)
        return;
    const Route changed = *route->changedTo; // the route that holds it is replaced here
    m_routes.insert(path, changed);
    state.rangeFailuresLeft = changed.failRanges;
}

bool TestHttpServer::takeRangeFailure(const QString& path, QByteArrayView range) {
    PathState& state = m_paths[path];
    if (state.rangeFailuresLeft <= 0)
        return false;
    // "bytes=0-..." asks for the start of the file: only later ranges fail.
    const QByteArrayView set =
        range.trimmed().sliced(std::min<qsizetype>(6, range.trimmed().size()));
    if (set.startsWith("0-") || set.startsWith('-'))
        return false;
    --state.rangeFailuresLeft;
    return true;
}

} // namespace kvt::test
