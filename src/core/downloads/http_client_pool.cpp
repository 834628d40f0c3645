#include "core/downloads/http_client_pool.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <algorithm>

namespace kvt {

HttpClientPool::HttpClientPool(QObject* owner, int transfersPerClient,
                               std::optional<QNetworkProxy> proxy)
    : m_owner(owner), m_perClient(std::max(transfersPerClient, 1)), m_proxy(std::move(proxy)) {}

HttpClientPool::~HttpClientPool() {
    for (const Entry& entry : m_entries)
        delete entry.client;
}

QNetworkAccessManager* HttpClientPool::acquire() {
    for (Entry& entry : m_entries) {
        if (entry.load < m_perClient) {
            ++entry.load;
            return entry.client;
        }
    }
    auto* client = new QNetworkAccessManager(m_owner);
    // Redirects are followed by the run, which checks where each one leads and which
    // headers may go there.
    client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Links are fetched directly; a proxy from the environment would also catch loopback.
    client->setProxy(m_proxy.value_or(QNetworkProxy(QNetworkProxy::NoProxy)));
    m_entries.push_back({client, 1});
    return client;
}

void HttpClientPool::release(QNetworkAccessManager* client) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [client](const Entry& e) { return e.client == client; });
    if (it == m_entries.end())
        return;
    if (--it->load > 0 || m_entries.size() == 1)
        return;
    it->client->deleteLater(); // its aborted replies may still be inside their signals
    m_entries.erase(it);
}

} // namespace kvt
