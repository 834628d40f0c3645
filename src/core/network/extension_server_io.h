#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTcpServer;

namespace kvt {

namespace bridge {
struct HttpRequest;
struct HttpReply;
class StartGate;
} // namespace bridge

// The loopback HTTP server through which a browser extension hands links over.
class ExtensionServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(int port READ port NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY changed)
    Q_PROPERTY(QString baseUrl READ baseUrl NOTIFY changed)

public:
    static constexpr int defaultPort = 8765;
    using AddCallback =
        std::function<void(const QString& link, const std::optional<QString>& fileName)>;

    explicit ExtensionServer(AddCallback onAdd, QObject* parent = nullptr);
    ~ExtensionServer() override;

    // True when listening afterwards; false when the bind failed or after dispose().
    QCoro::Task<bool> start(int port);
    QCoro::Task<> stop();
    void dispose();

    bool isRunning() const;
    int port() const;
    const std::optional<QString>& lastError() const;
    QString lastErrorText() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

signals:
    void changed();

private:
    // Closes the listening socket (if any), drops its connections and announces.
    QCoro::Task<> shutDown();
    // A start overtaken by a later start or stop reports what that one leaves behind.
    QCoro::Task<bool> outcomeOfLatestRequest();
    void settleStart(quint64 ticket);
    void supersedePendingStarts();
    void acceptConnections(QTcpServer* listener);

    bridge::HttpReply handle(const bridge::HttpRequest& request);

    AddCallback m_onAdd;
    int m_port = defaultPort;
    QTcpServer* m_listener = nullptr;
    std::optional<QString> m_lastError;
    bool m_disposed = false;
    // Every start takes a ticket; only the newest one may bind. A stop or dispose
    // also takes one, so a start still waiting for its bind does not outlive them.
    quint64 m_latestTicket = 0;
    quint64 m_settledTicket = 0;
    bridge::StartGate* m_gate = nullptr;
    // Connections held at once; a new one beyond it replaces the oldest idle one.
    int m_connectionCap = 128;
};

} // namespace kvt
