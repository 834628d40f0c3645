#include "core/network/extension_server_io.h"

#include "core/network/http_request_reader.h"
#include "core/network/offered_link.h"
#include "core/util/async.h"
#include "core/util/json_text.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonValue>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <initializer_list>
#include <utility>
#include <variant>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace kvt {
namespace bridge {

using namespace std::chrono_literals;

// A connection is read in pieces of this size, so a flood is slowed down by TCP instead of
// growing our memory.
constexpr qsizetype readChunkBytes = 64 * 1024;
// A client that does not read its replies stops being read from (TCP then slows it down).
constexpr qint64 writeHighWater = 1024 * 1024;
constexpr qint64 writeLowWater = 64 * 1024;
constexpr auto idleTimeout = 10s;
// A client gets this long to send a whole request head, and this long for the whole request.
constexpr auto headDeadline = 5s;
constexpr auto requestDeadline = 30s;
// After an error reply the rest of the request is read and thrown away for a while,
// so the client sees the reply instead of a reset connection.
constexpr auto lingerTime = 2s;
// When accepting fails for want of file descriptors, accepting pauses this long.
constexpr auto acceptRetryDelay = 100ms;

struct HttpReply {
    int status = 200;
    QByteArray body;         // JSON text; empty for 204
    QByteArray extraHeaders; // whole lines, each ending in "\r\n"
};

// Wakes starts that were overtaken, once the newest start, stop or dispose is done.
class StartGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void settled();
};

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

// The cross-origin headers go first on every reply, errors and preflights included.
void applyCors(QByteArray& head) {
    head += "Access-Control-Allow-Origin: *\r\n"
            "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
            "Access-Control-Allow-Headers: Content-Type\r\n";
}

// Replies hold texts and booleans only. QJsonObject sorts its keys, so members are written
// one by one to keep their order.
QByteArray encodeJsonValue(const QJsonValue& value) {
    if (value.isBool())
        return value.toBool() ? "true" : "false";
    return jsonString(value.toString());
}

using Members = std::initializer_list<std::pair<QLatin1StringView, QJsonValue>>;

HttpReply writeJson(int status, Members members) {
    QByteArray body = "{";
    for (const auto& [name, value] : members) {
        if (body.size() > 1)
            body += ',';
        body += encodeJsonValue(QString(name));
        body += ':';
        body += encodeJsonValue(value);
    }
    body += '}';
    return {status, body, {}};
}

HttpReply errorReply(int status, const QString& message) {
    return writeJson(status,
                     {{QLatin1StringView("ok"), false}, {QLatin1StringView("error"), message}});
}

// Whether a request was addressed to the bridge by one of the loopback names, with its port or
// none. Any other name means a page reached us through a name of its own that resolves to this
// machine (DNS rebinding); it must not be served.
bool isAddressedToBridge(const std::optional<QByteArray>& host, int port) {
    if (!host)
        return true; // an HTTP/1.0 request; a browser always names the host
    QByteArrayView name = *host;
    std::optional<QByteArrayView> portText;
    const qsizetype colon = name.lastIndexOf(':');
    // "[::1]" holds colons of its own: its port, if any, follows the bracket.
    if (colon >= 0 && colon > name.lastIndexOf(']')) {
        portText = name.sliced(colon + 1);
        name = name.first(colon);
    }
    const bool loopbackName = name.compare("127.0.0.1", Qt::CaseInsensitive) == 0 ||
                              name.compare("localhost", Qt::CaseInsensitive) == 0 ||
                              name.compare("[::1]", Qt::CaseInsensitive) == 0;
    if (!loopbackName)
        return false;
    if (!portText)
        return true;
    if (portText->isEmpty() || portText->size() > 5 ||
        !std::all_of(portText->begin(), portText->end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return portText->toInt() == port;
}

const QString connectionName = QStringLiteral("bridgeConnection");

// Reads HTTP/1.1 requests from one socket and writes the replies the handler gives.
// Requests on one connection are answered in order; a malformed one ends the connection.
class HttpConnection : public QObject {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    HttpConnection(QTcpSocket* socket, Handler handler)
        : QObject(socket), m_socket(socket), m_handler(std::move(handler)) {
        setObjectName(connectionName);
        // Bounded, so a client that floods us is slowed down by TCP instead of our memory.
        m_socket->setReadBufferSize(readChunkBytes);
        m_idle.setSingleShot(true);
        m_idle.callOnTimeout(m_socket, &QTcpSocket::abort);
        m_idle.start(idleTimeout);
        m_headDeadline.setSingleShot(true);
        m_headDeadline.callOnTimeout(this, [this] {
            if (m_reader.idle() || m_reader.readingHead())
                fail(408, QStringLiteral("Request timed out."));
        });
        m_headDeadline.start(headDeadline);
        m_linger.setSingleShot(true);
        m_linger.callOnTimeout(m_socket, &QTcpSocket::disconnectFromHost);
        connect(m_socket, &QTcpSocket::readyRead, this, [this] {
            m_idle.start(idleTimeout);
            pump();
        });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            m_idle.start(idleTimeout);
            if (m_waitingForDrain && m_socket->bytesToWrite() < writeLowWater) {
                m_waitingForDrain = false;
                pump();
            }
        });
        connect(m_socket, &QTcpSocket::disconnected, m_socket, &QObject::deleteLater);
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            m_socket->deleteLater();
            return;
        }
        pump();
    }

    // Reads and answers what the client has sent so far, without waiting for more.
    void serveWaitingInput() {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        QPointer<HttpConnection> self = this;
        // Takes in what the system holds for the socket; readyRead then pumps it.
        if (!m_socket->waitForReadyRead(0) && self)
            pump();
    }

private:
    void pump() {
        while (m_socket->state() == QAbstractSocket::ConnectedState) {
            if (m_discarding) {
                discardInput();
                return;
            }
            if (m_socket->bytesToWrite() > writeHighWater) {
                m_waitingForDrain = true;
                return;
            }
            if (m_requestClock.isValid() &&
                std::chrono::milliseconds(m_requestClock.elapsed()) > requestDeadline) {
                fail(408, QStringLiteral("Request timed out."));
                return;
            }
            switch (m_reader.next()) {
            case HttpRequestReader::Result::request:
                if (!answer())
                    return;
                continue;
            case HttpRequestReader::Result::sendContinue:
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                m_socket->flush();
                continue;
            case HttpRequestReader::Result::failed: {
                const HttpRequestReader::Failure& failure = m_reader.failure();
                fail(failure.status, failure.message);
                if (failure.bodyStillComing >= 0) {
                    m_discardRemaining = failure.bodyStillComing;
                    if (m_discardRemaining == 0)
                        m_socket->disconnectFromHost();
                }
                return;
            }
            case HttpRequestReader::Result::needMore:
                break;
            }
            if (m_socket->bytesAvailable() <= 0)
                return;
            m_reader.append(m_socket->read(readChunkBytes));
            if (!m_reader.idle() && !m_requestClock.isValid()) {
                m_requestClock.start();
                if (!m_headDeadline.isActive())
                    m_headDeadline.start(headDeadline);
            }
        }
    }

    // Answers the request the reader holds; false when the connection is done with.
    bool answer() {
        m_requestClock.invalidate();
        m_headDeadline.stop();
        const bool keepAlive = m_reader.keepAlive();
        const bool headOnly = m_reader.request().method == "HEAD";

        QPointer<HttpConnection> self = this;
        const HttpReply reply = m_handler(m_reader.request());
        // The handler may have stopped the server, which drops this connection.
        if (!self || m_socket->state() != QAbstractSocket::ConnectedState)
            return false;
        send(reply, keepAlive, headOnly);
        if (!keepAlive) {
            m_discarding = true;
            m_socket->disconnectFromHost();
            return false;
        }
        return true;
    }

    void send(const HttpReply& reply, bool keepAlive, bool headOnly) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                          reasonPhrase(reply.status) + "\r\n";
        applyCors(head);
        if (reply.status != 204) {
            head += "Content-Type: application/json; charset=utf-8\r\n"
                    "Content-Length: " +
                    QByteArray::number(reply.body.size()) + "\r\n";
        }
        head += reply.extraHeaders;
        if (!keepAlive)
            head += "Connection: close\r\n";
        else if (m_reader.announceKeepAlive())
            head += "Connection: keep-alive\r\n";
        head += "\r\n";
        if (!headOnly)
            head += reply.body;
        m_socket->write(head);
        // Handed to the system at once: a client that has half-closed its side is dropped as
        // soon as that end is read, and whatever is still in our buffer then is lost.
        m_socket->flush();
    }

    // Answers with an error and ends the connection once the client has had time to read it.
    void fail(int status, const QString& message) {
        m_headDeadline.stop();
        m_requestClock.invalidate();
        if (m_discarding)
            return;
        send(errorReply(status, message), false, false);
        m_discarding = true;
        m_discardRemaining = -1;
        m_linger.start(lingerTime);
    }

    // What the client still sends after an error is skipped without keeping it (up to the
    // declared length when there is one).
    void discardInput() {
        while (m_socket->bytesAvailable() > 0) {
            const qint64 skipped = m_socket->skip(m_socket->bytesAvailable());
            if (skipped <= 0)
                break;
            if (m_discardRemaining >= 0) {
                m_discardRemaining -= skipped;
                if (m_discardRemaining <= 0) {
                    m_discardRemaining = -1;
                    m_socket->disconnectFromHost();
                }
            }
        }
    }

    QTcpSocket* m_socket;
    Handler m_handler;
    HttpRequestReader m_reader;
    qint64 m_discardRemaining = -1;
    bool m_discarding = false;
    bool m_waitingForDrain = false;
    QTimer m_idle;
    QTimer m_headDeadline;
    QTimer m_linger;
    QElapsedTimer m_requestClock;
};

// Keeps the connections the server holds at once under `cap`: a new one makes room by closing
// the oldest connection that owes its client nothing, and is refused when none does. What the
// oldest has sent already is answered first, so a client whose request is on its way is not
// cut off by a flood of connections arriving behind it. The sockets are the listener's
// children, oldest first.
bool makeRoom(QTcpServer* listener, QTcpSocket* newcomer, int cap) {
    QList<QPointer<QTcpSocket>> open;
    for (QTcpSocket* socket : listener->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly)) {
        if (socket != newcomer && socket->state() != QAbstractSocket::UnconnectedState)
            open.append(socket);
    }
    if (open.size() < cap)
        return true;
    for (const QPointer<QTcpSocket>& socket : std::as_const(open)) {
        if (!socket || socket->state() == QAbstractSocket::UnconnectedState)
            return true; // it went meanwhile
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        if (QObject* connection =
                socket->findChild<QObject*>(connectionName, Qt::FindDirectChildrenOnly))
            static_cast<HttpConnection*>(connection)->serveWaitingInput();
        if (!socket || socket->state() == QAbstractSocket::UnconnectedState)
            return true; // answered and closed
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0) {
            socket->abort();
            return true;
        }
    }
    return false;
}

// At most 128 connections, and never more than a quarter of the descriptors the process may
// open: the downloads need sockets and files too.
int connectionCap() {
    int cap = 128;
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        cap = int(std::clamp<rlim_t>(limit.rlim_cur / 4, 8, rlim_t(cap)));
#endif
    return cap;
}

void closeListener(QTcpServer* listener) {
    listener->close();
    // Open connections are dropped, not finished.
    for (QTcpSocket* socket : listener->findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
        socket->abort();
    listener->deleteLater();
}

} // namespace
} // namespace bridge

using bridge::HttpReply;
using bridge::HttpRequest;

ExtensionServer::ExtensionServer(LinkCallback onLink, QObject* parent, Clock clock)
    : QObject(parent), m_onLink(std::move(onLink)), m_clock(std::move(clock)),
      m_gate(new bridge::StartGate(this)), m_connectionCap(bridge::connectionCap()) {}

ExtensionServer::ExtensionServer(AddCallback onAdd, QObject* parent)
    : ExtensionServer([onAdd = std::move(onAdd)](
                          const OfferedLink& offered) { onAdd(offered.link, offered.fileName); },
                      parent) {}

ExtensionServer::~ExtensionServer() = default;

QCoro::Task<bool> ExtensionServer::start(int port) {
    if (m_disposed)
        co_return false;
    QPointer<ExtensionServer> self = this;
    const quint64 ticket = ++m_latestTicket;
    auto settle = qScopeGuard([self, ticket] {
        if (self)
            self->settleStart(ticket);
    });

    if (port != m_port) {
        m_port = port;
        if (m_listener) {
            co_await shutDown();
            if (!self)
                co_return false;
        }
    }
    if (ticket != m_latestTicket)
        co_return co_await outcomeOfLatestRequest();
    if (m_disposed)
        co_return false;
    if (m_listener)
        co_return true;

    // Binding is a wait: a start or stop that arrives meanwhile takes over from this one.
    co_await nextTick();
    if (!self)
        co_return false;
    if (ticket != m_latestTicket)
        co_return co_await outcomeOfLatestRequest();
    if (m_disposed)
        co_return false;

    auto* listener = new QTcpServer(this);
    const bool bound = m_port >= 0 && m_port <= 65535 &&
                       listener->listen(QHostAddress(QHostAddress::LocalHost), quint16(m_port));
    if (!bound) {
        const QString reason = m_port >= 0 && m_port <= 65535
                                   ? listener->errorString()
                                   : QStringLiteral("port numbers run from 0 to 65535");
        delete listener;
        m_lastError = QStringLiteral("Port %1 is unavailable (%2).").arg(m_port).arg(reason);
        emit changed();
        co_return false;
    }

    m_listener = listener;
    m_lastError.reset();
    m_port = listener->serverPort();
    connect(listener, &QTcpServer::newConnection, this,
            [this, listener] { acceptConnections(listener); });
    connect(listener, &QTcpServer::acceptError, this, [this, listener] {
        if (listener != m_listener || m_disposed)
            return;
        // Accepting pauses after such an error (out of file descriptors, say); it goes on
        // once some are free again.
        QTimer::singleShot(bridge::acceptRetryDelay, listener, &QTcpServer::resumeAccepting);
        m_lastError = listener->errorString();
        emit changed();
    });
    emit changed();
    co_return true;
}

QCoro::Task<> ExtensionServer::stop() {
    // The newest request wins: a start still waiting for its bind gives up.
    supersedePendingStarts();
    co_await shutDown();
}

void ExtensionServer::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    supersedePendingStarts();
    if (QTcpServer* listener = std::exchange(m_listener, nullptr))
        bridge::closeListener(listener);
    disconnect(this, &ExtensionServer::changed, nullptr, nullptr);
}

QCoro::Task<> ExtensionServer::shutDown() {
    QPointer<ExtensionServer> self = this;
    if (QTcpServer* listener = std::exchange(m_listener, nullptr)) {
        bridge::closeListener(listener);
        // The socket is released on the event loop.
        co_await nextTick();
        if (!self)
            co_return;
    }
    if (!m_disposed)
        emit changed();
}

QCoro::Task<bool> ExtensionServer::outcomeOfLatestRequest() {
    QPointer<ExtensionServer> self = this;
    QPointer<bridge::StartGate> gate = m_gate;
    while (self && m_settledTicket != m_latestTicket)
        co_await qCoro(gate.data(), &bridge::StartGate::settled);
    co_return self && !m_disposed && isRunning();
}

void ExtensionServer::settleStart(quint64 ticket) {
    if (ticket != m_latestTicket)
        return;
    m_settledTicket = ticket;
    emit m_gate->settled();
}

void ExtensionServer::supersedePendingStarts() {
    if (m_settledTicket == m_latestTicket)
        return;
    m_settledTicket = ++m_latestTicket;
    emit m_gate->settled();
}

void ExtensionServer::acceptConnections(QTcpServer* listener) {
    while (listener->hasPendingConnections()) {
        QTcpSocket* socket = listener->nextPendingConnection();
        const bool room = bridge::makeRoom(listener, socket, m_connectionCap);
        // Answering what waited may have stopped the server.
        if (listener != m_listener) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        if (!room) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new bridge::HttpConnection(socket,
                                   [this](const HttpRequest& request) { return handle(request); });
    }
}

bool ExtensionServer::isRunning() const {
    return m_listener != nullptr;
}

int ExtensionServer::port() const {
    return m_port;
}

const std::optional<QString>& ExtensionServer::lastError() const {
    return m_lastError;
}

QString ExtensionServer::lastErrorText() const {
    return m_lastError.value_or(QString());
}

QString ExtensionServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

HttpReply ExtensionServer::handle(const HttpRequest& request) {
    using bridge::errorReply;
    if (!bridge::isAddressedToBridge(request.host, m_port))
        return errorReply(403, QStringLiteral("The bridge answers only requests addressed to "
                                              "127.0.0.1 or localhost."));
    if (request.method == "OPTIONS")
        return {204, {}, {}};
    if (request.method == "GET" && request.path == "/ping") {
        return bridge::writeJson(200, {{QLatin1StringView("app"), QStringLiteral("kvt")},
                                       {QLatin1StringView("version"), QStringLiteral("1.0.0")},
                                       {QLatin1StringView("status"), QStringLiteral("ready")}});
    }
    if (request.path == "/add" && (request.method == "POST" || request.method == "GET")) {
        auto offer = bridge::readOfferedLink(request);
        if (const auto* refusal = std::get_if<OfferRefusal>(&offer))
            return errorReply(refusal->status, refusal->message);
        return dispatch(std::get<OfferedLink>(offer));
    }
    return errorReply(404, QStringLiteral("Unknown route ") + QString::fromLatin1(request.path));
}

// A link that passed its checks: a waiting one within the shares, then handed over.
HttpReply ExtensionServer::dispatch(const OfferedLink& offered) {
    using bridge::errorReply;
    if (offered.source.waitsForUser()) {
        // Each waiting request is a card the user has to answer; past a screenful the page is
        // told to wait until some are answered.
        if (m_waitingRequests && m_waitingRequests() >= maxWaitingRequests) {
            HttpReply reply = errorReply(
                429, QStringLiteral("%1 requests from web pages already wait for an answer in "
                                    "KVT; try again once some are started or removed.")
                         .arg(maxWaitingRequests));
            reply.extraHeaders = "Retry-After: 60\r\n";
            return reply;
        }
        if (const std::optional<int> wait = countWebPageLink(offered.source.site())) {
            const QString who = offered.source.kind == LinkSource::Kind::openedLink
                                    ? QStringLiteral("opened links")
                                    : offered.source.origin;
            HttpReply reply = errorReply(
                429, QStringLiteral("Too many links from %1; try again in a minute.").arg(who));
            reply.extraHeaders = "Retry-After: " + QByteArray::number(*wait) + "\r\n";
            return reply;
        }
    }
    try {
        m_onLink(offered);
    } catch (const std::exception& error) {
        return errorReply(400, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        return errorReply(400, QStringLiteral("The link could not be queued."));
    }
    return bridge::writeJson(
        200, {{QLatin1StringView("ok"), true}, {QLatin1StringView("queued"), offered.link}});
}

void ExtensionServer::setWaitingRequests(std::function<int()> count) {
    m_waitingRequests = std::move(count);
}

std::optional<int> ExtensionServer::countWebPageLink(const QString& site) {
    using namespace std::chrono_literals;
    constexpr auto window = 60s;
    const TimePoint now = m_clock();
    // What is older than a minute no longer counts; sites without a recent link are forgotten,
    // so the table holds at most a minute's worth of links.
    for (auto it = m_webPageLinks.begin(); it != m_webPageLinks.end();) {
        QList<TimePoint>& times = it.value();
        times.erase(times.begin(), std::find_if(times.begin(), times.end(),
                                                [&](TimePoint t) { return now - t < window; }));
        it = times.isEmpty() ? m_webPageLinks.erase(it) : std::next(it);
    }
    const QString all; // every web page together (a site is never empty)
    for (const auto& [key, share] :
         {std::pair{site, webPageLinksPerSite}, std::pair{all, webPageLinksInAll}}) {
        const QList<TimePoint> times = m_webPageLinks.value(key);
        if (times.size() >= share) {
            const auto untilFree = std::chrono::ceil<std::chrono::seconds>(
                times.at(times.size() - share) + window - now);
            return int(std::max<qint64>(1, untilFree.count()));
        }
    }
    m_webPageLinks[site].append(now);
    m_webPageLinks[all].append(now);
    return std::nullopt;
}

} // namespace kvt

#include "extension_server_io.moc"
