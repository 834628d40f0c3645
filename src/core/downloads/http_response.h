#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

class QNetworkReply;

namespace kvt {

// What a run reads from a response head, shared by the run, its ranges and the link probe.

// Whether a status code redirects to its Location.
bool isRedirect(int status);

// "Content-Range: bytes first-last/total" (total may be "*") or "bytes */total".
struct ContentRange {
    qint64 first = -1; // -1 for the "*/total" form
    qint64 last = -1;
    qint64 total = -1; // -1 when "*"
};

std::optional<ContentRange> parseContentRange(const QByteArray& header);

// The version of the file a partial file was written from, as its server named it.
struct FileVersion {
    qint64 total = 0;            // 0 when not known
    std::optional<QString> etag; // strong tags only: a weak one does not name the bytes
    std::optional<QString> lastModified;
};

// Whether a 206 answer to a request for the bytes from `first` holds the next bytes of the file
// `stored` describes: its range starts at `first`, it names the same total (when one is known),
// and it is the same version: the same strong ETag when both name one, else the same
// Last-Modified when both name one. If-Range alone cannot be trusted with this: a server that
// ignores it answers a range of another version with 206 as well, but names that version.
// The one rule of the single connection's resume and of every range.
bool continuesVersion(const QNetworkReply& reply, qint64 first, const FileVersion& stored);

} // namespace kvt
