/*
 * Runs a loopback proxy that either forwards HTTP requests in origin form or walks each client
 * through the SOCKS5 handshake, then relays bytes between the client's socket and one upstream
 * socket. accept() creates a Client for each incoming socket and keys it by that socket in
 * m_clients. readClient() gathers the client's bytes and either passes them straight on (tunnel)
 * or hands them to readHttp() or readSocks(), which consume only complete messages and call
 * openUpstream(). Bytes meant for a server that is not connected yet wait in pendingUp until the
 * upstream's connected handler flushes them. Every upstream handler first checks that its Client
 * is still registered and still owns that upstream, because drop() or a later openUpstream() may
 * have retired it.
 */
#include "support/test_proxy.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>

namespace kvt::test {

// Per-connection state, owned through m_clients and freed by drop() or by the destructor; the
// signal lambdas hold a raw pointer to it.
struct TestProxy::Client {
    // QPointer fields read as null once their socket is deleted, which drop() and the destructor
    // test before touching them.
    QPointer<QTcpSocket> socket;
    QPointer<QTcpSocket> upstream;
    // Client bytes not yet consumed; partial heads or handshake messages stay here until a later
    // read completes them.
    QByteArray buffer;
    // Http: the server the client's requests go to; Socks5: the handshake's step.
    QString upstreamKey;
    // Http clients start and stay at Request, since only readSocks() reads the stage; Socks5
    // clients go Greeting, Login (only when a user is set), Request, then Relay.
    enum class Stage { Greeting, Login, Request, Relay } stage = Stage::Greeting;
    bool tunnel = false;  // bytes go through untouched (CONNECT, or SOCKS5 once connected)
    QByteArray pendingUp; // written once the upstream connection is up
};

// Only wires up acceptance; nothing listens until start() is called.
TestProxy::TestProxy(Kind kind, QObject* parent) : QObject(parent), m_kind(kind) {
    connect(&m_server, &QTcpServer::newConnection, this, &TestProxy::accept);
}

TestProxy::~TestProxy() {
    // The sockets go with the server and this object; none may report to a client freed here.
    for (Client* client : std::as_const(m_clients)) {
        if (client->socket)
            client->socket->disconnect(this);
        if (client->upstream)
            client->upstream->disconnect(this);
        delete client;
    }
    m_clients.clear();
}

// Port 0 lets the system choose a free port, which port() reads back after a successful listen.
bool TestProxy::start() {
    return m_server.listen(QHostAddress::LocalHost, 0);
}

// An empty user keeps the SOCKS5 handshake without login; the choice is read at each client's
// greeting, so it applies to clients that greet after this call. The Http kind never reads these
// values.
void TestProxy::requireLogin(const QString& user, const QString& password) {
    m_user = user;
    m_password = password;
}

void TestProxy::accept() {
    // Drains every pending socket, since one newConnection signal can stand for several
    // connections.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto* client = new Client;
        client->socket = socket;
        client->stage = m_kind == Kind::Http ? Client::Stage::Request : Client::Stage::Greeting;
        m_clients.insert(socket, client);
        // These lambdas capture the raw Client pointer; drop() and the destructor disconnect them
        // before the Client is freed.
        connect(socket, &QTcpSocket::readyRead, this, [this, client] { readClient(client); });
        connect(socket, &QTcpSocket::disconnected, this, [this, client] { drop(client); });
    }
}

void TestProxy::drop(Client* client) {
    // Only a Client still registered under its socket is torn down, so the teardown below runs at
    // most once.
    if (!m_clients.contains(client->socket))
        return;
    m_clients.remove(client->socket);
    if (client->upstream) {
        client->upstream->disconnect(this);
        // Signals are cut before closing so the upstream's disconnected handler cannot write to a
        // client that is going away.
        client->upstream->disconnectFromHost();
        client->upstream->deleteLater();
    }
    if (client->socket) {
        client->socket->disconnect(this);
        // deleteLater rather than delete, because drop() runs from this socket's own disconnected
        // signal.
        client->socket->deleteLater();
    }
    delete client;
}

void TestProxy::readClient(Client* client) {
    // Appending first lets a head or handshake message split across reads be parsed once it is
    // whole.
    client->buffer += client->socket->readAll();
    // In tunnel mode nothing is parsed: bytes go to a connected upstream at once, or queue behind
    // earlier ones in pendingUp for the connected handler to send in order.
    if (client->tunnel) {
        if (client->upstream && client->upstream->state() == QAbstractSocket::ConnectedState)
            client->upstream->write(std::exchange(client->buffer, {}));
        else
            client->pendingUp += std::exchange(client->buffer, {});
        return;
    }
    if (m_kind == Kind::Http)
        readHttp(client);
    else
        readSocks(client);
}

void TestProxy::openUpstream(Client* client, const QString& host, quint16 port) {
    const QString key = host + QLatin1Char(':') + QString::number(port);
    // A further request to the same host and port keeps the existing connection, which lets the
    // Http kind carry several requests over one upstream.
    if (client->upstream && client->upstreamKey == key)
        return;
    // A request for another server replaces the upstream; its handlers are cut first so the old
    // socket can no longer write to this client.
    if (client->upstream) {
        client->upstream->disconnect(this);
        client->upstream->deleteLater();
    }
    client->upstreamKey = key;
    // Parented to the proxy, so the destructor's teardown of this object also takes any upstream
    // still open.
    auto* upstream = new QTcpSocket(this);
    client->upstream = upstream;
    connect(upstream, &QTcpSocket::connected, this, [this, client, upstream] {
        // The client may have been dropped, or its upstream replaced, before this connection came
        // up; then nothing is written.
        if (!m_clients.contains(client->socket) || client->upstream != upstream)
            return;
        if (m_kind == Kind::Socks5) {
            // Succeeded, bound to 0.0.0.0:0.
            client->socket->write(QByteArray::fromHex("05000001000000000000"));
        } else if (client->tunnel) {
            client->socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
        }
        // Queued bytes (forwarded heads, or tunnel data that arrived early) go to the server in
        // the order they were received.
        upstream->write(std::exchange(client->pendingUp, {}));
    });
    connect(upstream, &QTcpSocket::readyRead, this, [this, client, upstream] {
        // Server bytes are passed to the client unchanged, for tunnels and forwarded responses
        // alike.
        if (m_clients.contains(client->socket) && client->socket)
            client->socket->write(upstream->readAll());
    });
    connect(upstream, &QTcpSocket::disconnected, this, [this, client, upstream] {
        if (!m_clients.contains(client->socket) || client->upstream != upstream)
            return;
        // The server's last bytes are relayed before the client is closed, so a response that ends
        // by closing still ends by closing for the client.
        client->socket->write(upstream->readAll());
        client->socket->disconnectFromHost();
    });
    connect(upstream, &QTcpSocket::errorOccurred, this, [this, client, upstream] {
        if (!m_clients.contains(client->socket) || client->upstream != upstream)
            return;
        // Refused before the server was reached: the SOCKS5 answer says so.
        if (m_kind == Kind::Socks5 && upstream->state() != QAbstractSocket::ConnectedState)
            client->socket->write(QByteArray::fromHex("05050001000000000000"));
        // An error on a connection that was established is left to the disconnected handler; only
        // a failed connect closes the client here.
        if (upstream->state() != QAbstractSocket::ConnectedState)
            client->socket->disconnectFromHost();
    });
    upstream->connectToHost(host, port);
}

void TestProxy::readHttp(Client* client) {
    // The requests of a download carry no body: the stream is a series of heads.
    for (;;) {
        const qsizetype end = client->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // end + 4 takes the blank line too: a head whose blank line starts at index 40 takes 44
        // bytes.
        const QByteArray head = client->buffer.left(end + 4);
        client->buffer.remove(0, end + 4);
        const qsizetype lineEnd = head.indexOf("\r\n");
        const QByteArray line = head.left(lineEnd);
        // The line is recorded and announced before it is checked, so malformed lines show up in
        // requests() as well.
        m_requests.append(QString::fromLatin1(line));
        emit requestSeen(QString::fromLatin1(line));
        const QList<QByteArray> parts = line.split(' ');
        // Exactly three space-separated parts (method, target, version) are accepted; anything
        // else gets 400 and the connection is closed.
        if (parts.size() != 3) {
            client->socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            client->socket->disconnectFromHost();
            return;
        }
        if (parts[0] == "CONNECT") {
            // A target without a colon gives an empty second part, so the port becomes 0.
            const QList<QByteArray> target = parts[1].split(':');
            client->tunnel = true;
            // Bytes after the CONNECT head already belong to the tunnel and are queued for the
            // server.
            client->pendingUp += std::exchange(client->buffer, {});
            openUpstream(client, QString::fromLatin1(target.value(0)),
                         quint16(target.value(1).toUInt()));
            // Returns instead of looping, because everything after this head is tunnel data for
            // readClient() to pass on.
            return;
        }
        const QUrl url(QString::fromLatin1(parts[1]));
        QByteArray forwarded = parts[0] + ' ' + url.path(QUrl::FullyEncoded).toLatin1();
        if (url.hasQuery())
            forwarded += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        forwarded += ' ' + parts[2] + "\r\n";
        // The proxy's own headers stay here.
        for (const QByteArray& header : head.mid(lineEnd + 2).split('\n')) {
            // Splitting on LF and trimming removes each CR; the empty pieces of the closing blank
            // line are skipped and the blank line is added again below.
            const QByteArray trimmed = header.trimmed();
            // The proxy- prefix is matched in lower case, so any casing of such a header is
            // dropped.
            if (trimmed.isEmpty() || trimmed.toLower().startsWith("proxy-"))
                continue;
            forwarded += trimmed + "\r\n";
        }
        forwarded += "\r\n";
        const QString host = url.host();
        // A target without a port goes to port 80.
        const quint16 port = quint16(url.port(80));
        openUpstream(client, host, port);
        // Written at once on a live connection, else queued behind earlier heads for the connected
        // handler.
        if (client->upstream->state() == QAbstractSocket::ConnectedState)
            client->upstream->write(forwarded);
        else
            client->pendingUp += forwarded;
    }
}

void TestProxy::readSocks(Client* client) {
    // The stages are plain ifs that fall through, so a greeting, login and request arriving in one
    // read are handled in a single call.
    QByteArray& in = client->buffer;
    if (client->stage == Client::Stage::Greeting) {
        // A greeting is a version byte, a count byte, then that many method bytes, so it is whole
        // once 2 + count bytes are in; the version byte is not read.
        if (in.size() < 2 || in.size() < 2 + quint8(in[1]))
            return;
        const QByteArray methods = in.mid(2, quint8(in[1]));
        in.remove(0, 2 + quint8(in[1]));
        // Picks the no-login method when no user is set and the user-and-password method
        // otherwise.
        const char wanted = m_user.isEmpty() ? '\x00' : '\x02';
        // A client that does not offer the picked method gets the refusal reply and is closed.
        if (!methods.contains(wanted)) {
            client->socket->write(QByteArray::fromHex("05ff"));
            client->socket->disconnectFromHost();
            return;
        }
        client->socket->write(QByteArray("\x05", 1) + wanted);
        client->stage = m_user.isEmpty() ? Client::Stage::Request : Client::Stage::Login;
    }
    if (client->stage == Client::Stage::Login) {
        // The login is a version byte, the user's length byte and bytes, then the password's
        // length byte and bytes; each check waits until enough has arrived. User "u" and password
        // "pw" take 3 + 1 + 2 = 6 bytes.
        if (in.size() < 2)
            return;
        const int userLength = quint8(in[1]);
        if (in.size() < 3 + userLength)
            return;
        const int passwordLength = quint8(in[2 + userLength]);
        if (in.size() < 3 + userLength + passwordLength)
            return;
        const QString user = QString::fromUtf8(in.mid(2, userLength));
        const QString password = QString::fromUtf8(in.mid(3 + userLength, passwordLength));
        in.remove(0, 3 + userLength + passwordLength);
        if (user != m_user || password != m_password) {
            // A wrong user or password is counted for refusedLogins() before the failure reply and
            // the close.
            ++m_refusedLogins;
            client->socket->write(QByteArray::fromHex("0101"));
            client->socket->disconnectFromHost();
            return;
        }
        client->socket->write(QByteArray::fromHex("0100"));
        client->stage = Client::Stage::Request;
    }
    if (client->stage == Client::Stage::Request) {
        // The request is version, command, reserved byte, address type, address and a two-byte
        // big-endian port; the command byte is not read, so every request is handled as a connect.
        if (in.size() < 5)
            return;
        const char type = in[3];
        QString host;
        int at = 4;
        // A four-byte address at offset 4, so the port sits at 8 and the request needs 10 bytes.
        if (type == '\x01') {
            if (in.size() < 10)
                return;
            host = QHostAddress(qFromBigEndian<quint32>(in.constData() + 4)).toString();
            at = 8;
        } else if (type == '\x03') {
            // A domain name of 9 bytes needs 5 + 9 + 2 = 16 bytes before it is handled.
            const int length = quint8(in[4]);
            if (in.size() < 5 + length + 2)
                return;
            host = QString::fromLatin1(in.mid(5, length));
            at = 5 + length;
        } else {
            client->socket->write(QByteArray::fromHex("05080001000000000000"));
            client->socket->disconnectFromHost();
            return;
        }
        // The port follows the address, at offset 8 for an IPv4 address or 5 + length for a name.
        const quint16 port = qFromBigEndian<quint16>(in.constData() + at);
        in.remove(0, at + 2);
        const QString line = QStringLiteral("CONNECT %1:%2").arg(host).arg(port);
        m_requests.append(line);
        emit requestSeen(line);
        // Relay ends the handshake parsing; from here readClient() sends each byte through the
        // tunnel.
        client->stage = Client::Stage::Relay;
        // What follows is the client's own stream, sent on once the server is reached.
        client->tunnel = true;
        client->pendingUp += std::exchange(in, {});
        openUpstream(client, host, port);
    }
}

} // namespace kvt::test
