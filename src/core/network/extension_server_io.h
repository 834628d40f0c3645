#pragma once

#include "core/network/offered_link.h"
#include "core/util/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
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
    // Links a web page may hand over in a minute: from one site, and from all of them together
    // (a page can open frames of as many subdomains as it likes).
    static constexpr int webPageLinksPerSite = 20;
    static constexpr int webPageLinksInAll = 60;
    // Requests from web pages that may wait for the user's answer at once; more get 429.
    static constexpr int maxWaitingRequests = 20;

    using LinkCallback = std::function<void(const OfferedLink& offered)>;
    // For a caller that wants only the link and its file name.
    using AddCallback =
        std::function<void(const QString& link, const std::optional<QString>& fileName)>;

    explicit ExtensionServer(LinkCallback onLink, QObject* parent = nullptr,
                             Clock clock = systemNow);
    explicit ExtensionServer(AddCallback onAdd, QObject* parent = nullptr);
    ~ExtensionServer() override;

    // True when listening afterwards; false when the bind failed or after dispose().
    QCoro::Task<bool> start(int port);
    QCoro::Task<> stop();
    void dispose();

    // How many requests from web pages wait for the user now (the downloads list's count).
    void setWaitingRequests(std::function<int()> count);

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
    bridge::HttpReply dispatch(const OfferedLink& offered);
    // Counts a waiting source's link against the last minute's shares (its site's, and all
    // sites' together); when a share is used up it counts nothing and answers the seconds
    // until there is room again.
    std::optional<int> countWebPageLink(const QString& site);

    LinkCallback m_onLink;
    std::function<int()> m_waitingRequests;
    Clock m_clock;
    // When each web page's link of the last minute came, by site ("" for all of them together).
    QHash<QString, QList<TimePoint>> m_webPageLinks;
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
