#pragma once

#include <QString>

namespace kvt {

namespace bridge {
struct HttpRequest;
} // namespace bridge

// Who asked for a link, as far as its request tells.
struct LinkSource {
    enum class Kind {
        // No browser behind it: a program that sends none of a browser's headers.
        program,
        // A browser extension, from its own origin ("chrome-extension://...").
        extension,
        // A web page: a script, a form, a link, an image or a frame of some site.
        webPage,
        // The browser opened the link itself, with no page to name: a link in mail, chat or a
        // document, a bookmark, an address typed in, or a page that hid where it came from
        // while it navigated here.
        openedLink,
    };
    Kind kind = Kind::program;
    // The web page's origin ("https://site.example"); "null" when the browser did not tell it
    // (a sandboxed frame, a local file, a page that sends no referrer). The extension's origin
    // for an extension; empty otherwise.
    QString origin;

    // A web page's link and a link the browser opened wait for the user's Start; a program's
    // and the extension's start at once.
    bool waitsForUser() const { return kind == Kind::webPage || kind == Kind::openedLink; }
    // The name the waiting download keeps of who asked (DownloadRequest::askedBy); empty for
    // a source that does not wait.
    QString asker() const;
    // The key a waiting source's links are counted under in the per-site share.
    QString site() const;

    friend bool operator==(const LinkSource&, const LinkSource&) = default;
};

// What a download that waits keeps as its asker when the browser opened the link itself.
// Never an origin ("scheme://host" or "null").
inline constexpr QLatin1StringView openedLinkAsker{"opened-link"};

namespace bridge {

// Who asked, from what the browser adds to its requests. A page cannot set these headers
// itself, but it can make the browser send a request without Origin (a link, an image, a
// navigation to /add?url=...), and a link opened from outside the browser comes as a
// navigation with Sec-Fetch-Site "none". Only a request that carries none of them comes from
// a program.
LinkSource classify(const HttpRequest& request);

} // namespace bridge
} // namespace kvt
