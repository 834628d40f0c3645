#pragma once

// Small helpers for tests that bind or probe ports on 127.0.0.1.

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace kvt::test {

// A port nobody listens on right now (0 when none could be found).
inline quint16 freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Whether something on 127.0.0.1 accepts a connection on the port within the wait.
inline bool acceptsConnections(quint16 port, int waitMs = 5000) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(waitMs);
}

} // namespace kvt::test
