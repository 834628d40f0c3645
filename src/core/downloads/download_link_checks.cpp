// Where a link and its redirects may lead.
#include "core/downloads/download_manager.h"

#include "core/downloads/completion.h"
#include "core/util/links.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QPointer>

namespace kvt {

namespace {

// The addresses of a host name, by the system's resolver; none when it has none.
QCoro::Task<QList<QHostAddress>> lookUpHost(QString host) {
    auto done = std::make_shared<Completion>();
    auto found = std::make_shared<QList<QHostAddress>>();
    QHostInfo::lookupHost(host, QCoreApplication::instance(), [done, found](const QHostInfo& info) {
        *found = info.addresses();
        done->complete();
    });
    co_await *done;
    co_return *found;
}

} // namespace

std::optional<QString> DownloadManager::refusalOf(const QUrl& url) const {
    // A link that leads back to the bridge would add itself again and again.
    if (m_settings && m_settings->extensionEnabled() &&
        pointsAtLocalPort(url, m_settings->extensionPort()))
        return QStringLiteral("The link leads to KVT's own browser bridge.");
    return std::nullopt;
}

QCoro::Task<AddressScope> DownloadManager::scopeOfHost(QString host) {
    if (const std::optional<AddressScope> literal = literalScope(host))
        co_return *literal;
    QList<QHostAddress> addresses;
    if (m_options.resolve)
        addresses = co_await m_options.resolve(host);
    else
        addresses = co_await lookUpHost(host);
    // A name that does not resolve leads nowhere local.
    AddressScope scope = AddressScope::Public;
    for (const QHostAddress& address : std::as_const(addresses)) {
        const AddressScope found = scopeOf(address);
        if (found == AddressScope::Loopback)
            co_return found;
        if (found == AddressScope::Private)
            scope = found;
    }
    co_return scope;
}

QCoro::Task<std::optional<QString>> DownloadManager::refusalOfRedirect(QUrl from, QUrl to) {
    const QString scheme = to.scheme().toLower();
    if (!to.isValid() || (scheme != u"http" && scheme != u"https") || to.host().isEmpty())
        co_return QStringLiteral("Redirect to a link that is not http or https refused.");
    if (from.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && scheme == u"http")
        co_return QStringLiteral("Redirect from https to http refused.");
    if (std::optional<QString> refusal = refusalOf(to))
        co_return refusal;
    // A page elsewhere must not make KVT fetch the user's router or a service of this machine;
    // links given directly to such places, and their own redirects, are the user's choice.
    QPointer<DownloadManager> self(this);
    const AddressScope fromScope = co_await scopeOfHost(from.host());
    if (fromScope == AddressScope::Loopback || !self)
        co_return std::nullopt; // (a run of a manager that is gone ends at its stale check)
    const AddressScope toScope = co_await scopeOfHost(to.host());
    const bool intoLocal = fromScope == AddressScope::Public ? toScope != AddressScope::Public
                                                             : toScope == AddressScope::Loopback;
    if (intoLocal)
        co_return QStringLiteral("Redirect to a local address refused.");
    co_return std::nullopt;
}

} // namespace kvt
