#pragma once

#include "core/network/extension_server_io.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace kvt {

// What one message of the extension's own channel asks for, and the answer it gets.
struct NativeRequest {
    // The link to add, for an "add" that is sound; none for a ping or a refused message.
    std::optional<OfferedLink> link;
    // {"ok": true, ...} or {"ok": false, "error": "..."}
    QJsonObject answer;
};

// Reads one message. `caller` is the origin of the extension the browser started the host for
// ("chrome-extension://<id>/"), as the host was told it.
//   {"type":"ping"}  ->  {"ok":true,"app":"kvt","version":"..."}
//   {"type":"add","url":...,"fileName":...,"referer":...,"userAgent":...,"cookies":...,
//    "origin":...,"checksum":...}  ->  {"ok":true} or {"ok":false,"error":"..."}
NativeRequest readNativeRequest(const QByteArray& message);

// The local server through which the extension's native messaging host hands links to KVT: a
// socket in the user's private folder that only this user can open, so unlike the loopback
// bridge no other account can stand in for KVT, and the site's cookies may travel over it. A
// link that comes this way is the extension's and starts at once.
class NativeChannel : public QObject {
    Q_OBJECT

public:
    // Connections held at once; one beyond it is refused.
    static constexpr int maxConnections = 32;

    explicit NativeChannel(ExtensionServer::LinkCallback onLink, QObject* parent = nullptr);
    ~NativeChannel() override;

    // Listens under the name (a socket path on Linux, a pipe name on Windows). A name that
    // another live channel answers on is left to it. False, with errorString(), when it fails.
    bool listen(const QString& name);
    void close();
    bool isListening() const;
    QString serverName() const;
    const QString& errorString() const { return m_error; }

private:
    void accept();

    ExtensionServer::LinkCallback m_onLink;
    QLocalServer* m_server;
    QString m_error;
    int m_connections = 0;
};

} // namespace kvt
