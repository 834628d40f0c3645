#pragma once

#include <QNetworkProxy>

#include <optional>
#include <vector>

class QNetworkAccessManager;
class QObject;

namespace kvt {

// HTTP clients for the transfers, each carrying at most a fixed number at once. A client
// queues requests beyond its connections per server, and a queued request neither moves nor
// should be timed, so a transfer that would wait gets a client of its own instead. Each
// client runs one network thread; idle clients beyond the first are let go.
class HttpClientPool {
public:
    HttpClientPool(QObject* owner, int transfersPerClient, std::optional<QNetworkProxy> proxy);
    ~HttpClientPool();
    HttpClientPool(const HttpClientPool&) = delete;
    HttpClientPool& operator=(const HttpClientPool&) = delete;

    QNetworkAccessManager* acquire();
    void release(QNetworkAccessManager* client);

    int size() const { return static_cast<int>(m_entries.size()); }

private:
    struct Entry {
        QNetworkAccessManager* client;
        int load;
    };
    QObject* m_owner;
    int m_perClient;
    std::optional<QNetworkProxy> m_proxy;
    std::vector<Entry> m_entries;
};

} // namespace kvt
