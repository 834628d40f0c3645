#include "core/network/link_source.h"

#include "core/network/http_request_reader.h"

#include <QUrl>

namespace kvt {

QString LinkSource::asker() const {
    switch (kind) {
    case Kind::webPage:
        return origin.isEmpty() ? QStringLiteral("null") : origin;
    case Kind::openedLink:
        return openedLinkAsker;
    case Kind::program:
    case Kind::extension:
        break;
    }
    return {};
}

QString LinkSource::site() const {
    if (kind == Kind::openedLink)
        return openedLinkAsker;
    // A web page's links are counted under its host ("null" for pages the browser keeps to
    // itself), so that the ports and schemes of one site share one count.
    const QString host = QUrl(origin).host().toLower();
    if (!host.isEmpty())
        return host;
    return origin.isEmpty() ? QStringLiteral("null") : origin;
}

namespace bridge {
namespace {

// The origin of a page address ("https://site.example:8443/a/b" gives
// "https://site.example:8443"); "null" when it has none.
QString originOf(const QByteArray& address) {
    const QUrl url(QString::fromUtf8(address.trimmed()), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return QStringLiteral("null");
    return url
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

bool isExtensionAddress(QByteArrayView address) {
    return address.startsWith("chrome-extension://") || address.startsWith("moz-extension://");
}

bool given(const std::optional<QByteArray>& header) {
    return header && !header->trimmed().isEmpty();
}

bool is(const std::optional<QByteArray>& header, QByteArrayView value) {
    return header && QByteArrayView(*header).trimmed().compare(value, Qt::CaseInsensitive) == 0;
}

// The browser loads a page or a frame from the bridge: a link followed, a bookmark, a form
// sent, a page sent on by a redirect.
bool isNavigation(const HttpRequest& request) {
    return is(request.fetchMode, "navigate") || is(request.fetchDest, "document") ||
           is(request.fetchDest, "iframe") || is(request.fetchDest, "frame");
}

} // namespace

LinkSource classify(const HttpRequest& request) {
    using Kind = LinkSource::Kind;
    if (given(request.origin)) {
        const QByteArray origin = request.origin->trimmed();
        // A browser sets an extension's origin only on the extension's own requests.
        if (isExtensionAddress(origin.toLower()))
            return {Kind::extension, QString::fromUtf8(origin)};
        // "null" is a page whose origin the browser keeps to itself.
        return {Kind::webPage, QString::fromUtf8(origin)};
    }
    const bool hasReferer = given(request.referer);
    if (hasReferer && isExtensionAddress(request.referer->trimmed().toLower()))
        return {Kind::extension, originOf(*request.referer)};
    const QString pageOrigin = hasReferer ? originOf(*request.referer) : QStringLiteral("null");
    // "none" is the browser's own start: a link opened from another program, a bookmark, an
    // address typed in, and it stays "none" when the page it loads redirects here. The user
    // asked for a page, not for this download.
    if (is(request.fetchSite, "none"))
        return {Kind::openedLink, {}};
    if (isNavigation(request)) {
        // A link on a page that names itself is that page's request; one without a page to
        // name was opened from somewhere the browser does not tell.
        if (pageOrigin != u"null")
            return {Kind::webPage, pageOrigin};
        return {Kind::openedLink, {}};
    }
    if (given(request.fetchSite) || hasReferer)
        return {Kind::webPage, pageOrigin};
    return {Kind::program, {}};
}

} // namespace bridge
} // namespace kvt
