#pragma once

#include <QString>
#include <QUrl>

namespace kvt {

// Longer links are refused: no real link comes near it, and a megabyte of link would be kept,
// saved and shown again and again.
constexpr qsizetype maxLinkLength = 64 * 1024;

// What a link fetches: the request URL when it can be fetched, or why not. The bridge, the add
// dialog and the download engine all ask this, so a link one of them takes the others fetch.
struct LinkCheck {
    QUrl url;      // valid exactly when error is empty
    QString error; // a sentence for the user

    bool isFetchable() const { return error.isEmpty(); }
};

// Reads a link the way a browser's address bar does: surrounding blanks are dropped, and
// characters that a URL cannot carry as they are (a blank, "|", "^", "{" ...) are
// percent-encoded in the request. Only http and https links with a host are fetched; a control
// character (a NUL, a line break ...) inside the link, or a link over maxLinkLength, is refused.
LinkCheck checkLink(const QString& link);

// Same scheme, host and port.
bool sameOrigin(const QUrl& a, const QUrl& b);
// Whether the cookies a browser handed over with `link` go with a request to `target`: the
// link's own origin, or its host reached over https from an http link (the usual upgrade, where
// the browser sends them as well). Never to another host, and never from https down to http.
bool cookiesGoTo(const QUrl& link, const QUrl& target);

// The link as it may be shown: without the user name and password it may carry, and cut to
// a readable length.
QString displayLink(const QString& link);
// Text with the credentials of every link in it removed ("http://bob:pw@host" becomes
// "http://host"), so that a message can be shown, saved or logged.
QString withoutCredentials(QString text);

} // namespace kvt
