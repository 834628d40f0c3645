#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

namespace kvt::test {

// A small proxy on a free loopback port, for tests that must see every request go through it.
//  - Http: a forwarding HTTP proxy ("GET http://host:port/path", each request on a client
//    connection forwarded in origin form to its server) that also tunnels CONNECT.
//  - Socks5: a SOCKS5 proxy (RFC 1928) with CONNECT only, without authentication or with the
//    user and password of RFC 1929 when a user is set.
// It records every request line (Http) or every connection's target (Socks5).
class TestProxy : public QObject {
    Q_OBJECT
public:
    enum class Kind { Http, Socks5 };

    explicit TestProxy(Kind kind, QObject* parent = nullptr);
    ~TestProxy() override;

    bool start();
    quint16 port() const { return m_server.serverPort(); }
    // Asked of every SOCKS5 client (RFC 1929); none by default.
    void requireLogin(const QString& user, const QString& password);

    // Http: the request lines as received ("GET http://127.0.0.1:1234/a HTTP/1.1");
    // Socks5: "CONNECT host:port" for each connection.
    const QStringList& requests() const { return m_requests; }
    // SOCKS5 logins refused for a wrong user or password.
    int refusedLogins() const { return m_refusedLogins; }

signals:
    void requestSeen(const QString& line);

private:
    struct Client;
    void accept();
    void readClient(Client* client);
    void readHttp(Client* client);
    void readSocks(Client* client);
    void openUpstream(Client* client, const QString& host, quint16 port);
    void drop(Client* client);

    Kind m_kind;
    QTcpServer m_server;
    QString m_user;
    QString m_password;
    QStringList m_requests;
    int m_refusedLogins = 0;
    QHash<QTcpSocket*, Client*> m_clients;
};

} // namespace kvt::test
