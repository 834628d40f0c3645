#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kvt {

// The Referer a browser sends from a page to a link under its default policy
// (strict-origin-when-cross-origin): the page's address, without its fragment and credentials,
// to the page's own origin; the page's origin alone ("https://site.example/") to any other
// origin; nothing from an https page to an http link, nor from a page that is no http or https
// address. Applied to each request of a download, redirects included, so a site the download is
// sent on to sees no more of the page than the browser would have shown it.
std::optional<QString> refererFor(const QString& page, const QUrl& target);

} // namespace kvt
