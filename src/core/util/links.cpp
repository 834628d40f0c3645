#include "core/util/links.h"

#include <algorithm>

namespace kvt {

LinkCheck checkLink(const QString& link) {
    const QString text = link.trimmed();
    if (text.isEmpty())
        return {{}, QStringLiteral("The link is empty.")};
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

} // namespace kvt
