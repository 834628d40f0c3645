#pragma once

// What the units of the download manager share: the manager's hold on one download (Task),
// what the steps of one run share (Run), and the limits they apply alike.

#include "core/downloads/completion.h"
#include "core/downloads/download_manager.h"
#include "core/downloads/download_storage_io.h"
#include "core/util/checksum.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>

namespace kvt {

class SegmentedTransfer;

inline constexpr qint64 largestChunk = 128 * 1024; // bytes handed to the handlers at once
inline constexpr int maxRedirects = 5;
// After this many times that its ranges met another version of the file, a download is
// fetched over one connection, so a server that keeps changing cannot keep it starting over.
inline constexpr int maxRangeRestarts = 2;

// Under a cap, smaller chunks keep each pause short and the rate even.
inline qint64 chunkSizeFor(qint64 limit) {
    return limit > 0 ? std::clamp<qint64>(limit / 32, 4096, largestChunk) : largestChunk;
}

struct DownloadManager::Task {
    DownloadItem* item = nullptr;
    quint64 runId = 0;
    Interruption interruption = Interruption::None;
    QPointer<QNetworkReply> reply;           // the response being read
    QNetworkAccessManager* client = nullptr; // the client that carries it
    bool readingPaused = false;              // the reading of the body is held
    QTimer* stallTimer = nullptr;            // fails the transfer when nothing arrives
    QElapsedTimer lastData;                  // when the transfer last showed it is alive
    std::optional<QString> stallFailure;     // set when it did
    std::shared_ptr<Completion> doneSignal;
    std::shared_ptr<DownloadSink> sink;
    // The file the run is closing at its end, while the close is under way.
    std::optional<QString> closingPath;
    QTimer* throttleTimer = nullptr;
    // The download's own cap's budget, drawn on together with the global one. It starts with
    // no second's worth to spend, so that the cap holds from the first byte.
    RateLimiter ownLimiter{RateLimiter::Start::Reserve};
    // The previous run's close, deletion or late open; the next run waits for it.
    std::shared_ptr<Completion> pendingClose;
    // The connections of a download fetched in ranges, while they run.
    std::shared_ptr<SegmentedTransfer> ranges;
    // Times its ranges found another version of the file on the server and started over.
    int rangeRestarts = 0;
    // The hash of the bytes written so far, while a download with a checksum is written from
    // its start on over one connection; fed with each chunk as it goes into the file.
    std::shared_ptr<QCryptographicHash> hash;
    // Stops a hash of the file under way (the partial file's start, the finished file).
    HashStop hashStop;
    // Where the download stands with the scheduler. What follows holds in its phase only, and
    // changes only by transition(): the place a run holds, the count of those waiting, the
    // timer of the next attempt, and what the item shows of them (waitingForSlot, retryDueAt).
    Phase phase = Phase::Idle;
    // WaitingToRetry: the next attempt after a failure for a passing reason.
    QTimer* retryTimer = nullptr;
    // How many such attempts in a row have moved nothing forward.
    int attempt = 0;
    // WaitingToRetry: the server named the time of that next attempt (Retry-After).
    bool retryAsked = false;
    // The user asked for a second copy of a file the folder already holds: the next run keeps
    // both whatever the settings say.
    bool keepBoth = false;
};

// One run of a download: what its steps share.
struct DownloadManager::Run {
    TaskPtr task;
    quint64 id = 0;
    QPointer<DownloadManager> self;
    DownloadItem* item = nullptr;
    QString link;
    int status = 0;
    qint64 length = -1;           // the response's content length; -1 when not given
    bool appendToFile = false;    // the body continues the partial file
    bool alreadyComplete = false; // the partial file already holds the whole file
    bool probeRanges = false;     // the first request asks for "bytes=0-" to learn of ranges
    // The saved list already names the partial file without ranges, so it must hear of the
    // ranges before the file has holes that would read as data.
    bool listedWithoutRanges = false;
    qint64 startBytes = 0; // bytes on disk when the run began
    // Where the link's answer came from, after its redirects: where the ranges are asked for.
    QUrl target;
    std::optional<TransferFailure> failure;
    // The user's answer for a file of the download's name, and the file it was given for: a
    // second answer from the server that names the same file is not asked about again.
    std::optional<std::pair<QString, ExistingFileQuestions::Choice>> answered;
    // The run ended at the file already in the folder (skipped, or already downloaded).
    bool settledByExistingFile = false;
};

} // namespace kvt
