#pragma once

// The short texts and rules that every row, card and the details panel share, read from one
// download at the moment of the call.

#include "core/downloads/download_item.h"

#include <QString>

#include <chrono>

namespace kvt {

// "150 MB / 1.0 GB" with a known size, only the received amount without one, "--" before
// anything arrived.
QString sizeLabel(const DownloadItem& item);
// The live speed while downloading; "--" in every other state, whatever the monitor still holds.
QString speedText(const DownloadItem& item);
// "--" unless the download runs with a known size and a measured speed.
QString timeLeftText(const DownloadItem& item);
// "--" while the size is unknown.
QString progressText(const DownloadItem& item);

// A failure as a person reads it: the reason alone, without the link the engine appends for its
// log (", uri=..."), on one line. Empty stays empty.
QString readableError(const QString& error);

// The state a download reads as. The stored status stays what the engine keeps; where one status
// covers situations a person must tell apart, the label says which: a queued download the user
// stopped, one that waits to try again, a web page's request that never started, and one left
// out because its folder already had a file of its name.
// The first five values are DownloadStatus's own.
enum class ShownState {
    Queued,
    Downloading,
    Paused,
    Completed,
    Failed,
    Stopped,
    WaitingToRetry,
    NeedsApproval,
    Skipped,
};
ShownState shownState(const DownloadItem& item);
// "Queued", "Stopped", "Waiting to retry", "Needs approval" ...
QString stateLabel(ShownState state);
inline QString stateLabel(const DownloadItem& item) {
    return stateLabel(shownState(item));
}

// A failure's reason in the fewest words: readableError, with the engine's stall message
// ("No data received for 30 seconds") read as "No data for 30 s".
QString shortReason(const QString& error);

// Why a download waits or gets nothing, and what comes next, on one line; empty otherwise:
//   "Connection refused — retrying in 7 s (attempt 3 of 5)"   a retry wait
//   "No data for 30 s — reconnecting (attempt 2 of 5)"        the retry's run, before data came
//   "No data for 12 s"                                        a running download gone quiet
QString waitLine(const DownloadItem& item);
// How long a running download may go without data before its line says so.
inline constexpr std::chrono::seconds quietNoticeAfter{5};

// Who asked for a download that waits for the user's answer: "Asked by site.example". Empty
// for every other download.
QString askedByLine(const DownloadItem& item);
// What a file of the download's name in its folder made of it: "A file with that name exists —
// waiting for your answer", "Already downloaded", or empty.
QString existingFileLine(const DownloadItem& item);
// A host cut from the left to at most `maxChars`, so that the part that names the site stays:
// "…files.cdn.site.example" keeps "site.example" whole.
QString hostFromLeft(const QString& host, int maxChars = 32);
// Where a request's link points: its host, and "http" when the link is not secure
// ("files.example · http").
QString linkHostText(const QString& url);

// The details panel's figures.
QString downloadedText(const DownloadItem& item);
QString remainingText(const DownloadItem& item);
QString totalSizeText(const DownloadItem& item);
QString timeSpentText(const DownloadItem& item);
// The download's own speed cap ("512 KB/s"); empty while it has none.
QString speedLimitText(const DownloadItem& item);

} // namespace kvt
