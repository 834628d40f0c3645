#include "core/downloads/http_client_pool.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkRequest>

#include <algorithm>

namespace kvt {

namespace {

// A jar that keeps nothing: a download sends exactly the cookies the browser handed over with it,
// never one that a server set on an earlier answer (Qt's own jar would put those in the place
// of the browser's, on this download and on every other one to that site).
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

} // namespace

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
    client->setCookieJar(new NoCookieJar(client));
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

void HttpClientPool::setProxy(std::optional<QNetworkProxy> proxy) {
    m_proxy = std::move(proxy);
    for (const Entry& entry : m_entries)
        entry.client->setProxy(m_proxy.value_or(QNetworkProxy(QNetworkProxy::NoProxy)));
}

} // namespace kvt
