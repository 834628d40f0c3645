#include "core/util/links.h"

#include <QRegularExpression>

#include <algorithm>

namespace kvt {

namespace {

// Links in messages are cut to this many characters.
constexpr qsizetype shownLinkLength = 300;

} // namespace

LinkCheck checkLink(const QString& link) {
    const QString text = link.trimmed();
    if (text.isEmpty())
        return {{}, QStringLiteral("The link is empty.")};
    if (text.size() > maxLinkLength)
        return {{}, QStringLiteral("The link is longer than 64 KiB.")};
    // Tolerant parsing would quietly drop or encode these; a link that holds one is not
    // what the user meant to fetch.
    const bool hasControl = std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
    if (hasControl)
        return {{}, QStringLiteral("The link contains a control character.")};
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return {{}, QStringLiteral("Only http and https URLs are supported.")};
    return {url, {}};
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    const auto port = [](const QUrl& url) {
        return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

bool cookiesGoTo(const QUrl& link, const QUrl& target) {
    if (sameOrigin(link, target))
        return true;
    return link.scheme().compare(u"http", Qt::CaseInsensitive) == 0 &&
           target.scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
           link.host().compare(target.host(), Qt::CaseInsensitive) == 0;
}

QString displayLink(const QString& link) {
    QString shown = withoutCredentials(link);
    if (shown.size() > shownLinkLength)
        shown = shown.left(shownLinkLength - 1) + QChar(0x2026); // …
    return shown;
}

QString withoutCredentials(QString text) {
    // The user information ends at the last "@" before the host's end ("/", "?", "#", a blank).
    static const QRegularExpression userInfo(QStringLiteral("\\b([a-z][a-z0-9+.-]*://)[^/?#\\s]*@"),
                                             QRegularExpression::CaseInsensitiveOption);
    return text.replace(userInfo, QStringLiteral("\\1"));
}

} // namespace kvt
