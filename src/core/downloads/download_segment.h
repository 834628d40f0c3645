#pragma once

#include <QList>
#include <QtGlobal>

namespace kvt {

// One byte range of a download that is fetched over several connections: the bytes from
// `start` up to, not including, `end`, of which the first `received` are written to the file.
struct DownloadSegment {
    qint64 start = 0;
    qint64 end = 0;
    qint64 received = 0;

    // The first byte still to fetch.
    qint64 next() const { return start + received; }
    qint64 remaining() const { return end - next(); }
    bool isDone() const { return next() >= end; }

    bool operator==(const DownloadSegment&) const = default;
};

using DownloadSegments = QList<DownloadSegment>;

} // namespace kvt
