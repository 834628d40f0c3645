#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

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

} // namespace kvt
