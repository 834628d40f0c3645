#include "core/network/referrer_policy.h"

#include "core/util/links.h"

namespace kvt {

std::optional<QString> refererFor(const QString& page, const QUrl& target) {
    const QUrl from(page.trimmed());
    const QString scheme = from.scheme().toLower();
    if (!from.isValid() || from.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    if (scheme == u"https" && target.scheme().compare(u"https", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QUrl address = from.adjusted(QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    if (address.port() == (scheme == u"https" ? 443 : 80))
        address.setPort(-1); // written as a browser writes it
    if (sameOrigin(from, target))
        return address.toString(QUrl::FullyEncoded);
    // An origin is sent as a URL with an empty path.
    return address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toString(QUrl::FullyEncoded) +
           u'/';
}

} // namespace kvt
