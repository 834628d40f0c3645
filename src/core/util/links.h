#pragma once

#include <QString>
#include <QUrl>

namespace kvt {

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
// character (a NUL, a line break ...) inside the link is refused.
LinkCheck checkLink(const QString& link);

} // namespace kvt
