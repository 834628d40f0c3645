// One run of a download, its steps in order: wait for the previous run's file, measure the
// partial file, ask for the link, open the file, receive the body (or the ranges), complete or
// fail.
#include "core/downloads/download_manager.h"

#include "core/downloads/download_task.h"
#include "core/downloads/http_response.h"
#include "core/downloads/segmented_transfer.h"
#include "core/util/format.h"
#include "core/util/links.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>

namespace kvt {

namespace {

// Error texts are cut to this many characters: a message is for reading, not for carrying
// whatever a server or a link put into it.
constexpr qsizetype maxErrorLength = 1000;

} // namespace

bool DownloadManager::isStale(const Run& run) {
    const DownloadManager* self = run.self.data();
    return !self || self->m_disposed || run.id != run.task->runId ||
           !self->m_items.contains(run.task->item);
}

void DownloadManager::interrupt(Task& task, Interruption why) {
    ++task.runId;
    task.interruption = why;
    releaseSlot(task);
    if (task.throttleTimer) {
        task.throttleTimer->stop();
        task.throttleTimer->deleteLater();
        task.throttleTimer = nullptr;
    }
    const std::shared_ptr<Completion> done = std::exchange(task.doneSignal, {});
    task.hash.reset();
    if (const HashStop stop = std::exchange(task.hashStop, {}))
        stop->store(true);
    // At the end the event loop may not run again to delete the replies: abort them now.
    cancelReading(task, why == Interruption::Dispose);
    if (const std::shared_ptr<SegmentedTransfer> ranges = std::exchange(task.ranges, {}))
        ranges->cancel(why == Interruption::Dispose);
    if (done && !done->isDone())
        done->complete();
}

QCoro::Task<> DownloadManager::download(TaskPtr task, quint64 runId) {
    Run run;
    run.task = task;
    run.id = runId;
    run.self = this;
    run.item = task->item;
    run.link = task->item->url();
    bool goOn = co_await awaitPreviousClose(run);
    if (!goOn)
        co_return;
    goOn = co_await measurePartialFile(run);
    if (!goOn)
        co_return;
    begin(run);
    // Ranges saved by an earlier run go on from the file; anything else begins with a request.
    if (!run.item->segments().isEmpty()) {
        run.appendToFile = true;
        goOn = admitLink(run);
    } else {
        run.probeRanges = m_settings && m_settings->downloadConnections() > 1 &&
                          task->rangeRestarts < maxRangeRestarts;
        goOn = co_await requestHead(run);
        if (goOn && !run.alreadyComplete)
            goOn = co_await settleExistingFile(run);
        if (run.settledByExistingFile)
            co_return;
    }
    if (goOn && !run.alreadyComplete) {
        planRanges(run);
        goOn = co_await openFile(run);
    }
    if (goOn && !run.alreadyComplete) {
        if (run.item->segments().isEmpty())
            goOn = co_await receiveBody(run);
        else
            goOn = co_await receiveRanges(run);
    }
    if (goOn)
        co_await complete(run);
    else if (run.failure)
        co_await fail(run);
}

QCoro::Task<bool> DownloadManager::awaitPreviousClose(Run& run) {
    // Never reopen a file while the previous run's close or deletion is under way.
    if (std::shared_ptr<Completion> pending = run.task->pendingClose) {
        co_await *pending;
        if (run.task->pendingClose == pending)
            run.task->pendingClose.reset();
    }
    co_return !isStale(run);
}

namespace {

// The bytes written over one connection before ranges were planned (the leading finished range,
// or none), when no range has received anything yet; none once one has.
std::optional<qint64> heldBeforeRanges(const DownloadSegments& segments) {
    qint64 held = 0;
    for (const DownloadSegment& segment : segments) {
        if (segment.start == 0 && segment.isDone() && held == 0)
            held = segment.end;
        else if (segment.received != 0)
            return std::nullopt;
    }
    return held;
}

} // namespace

QCoro::Task<bool> DownloadManager::measurePartialFile(Run& run) {
    DownloadItem* item = run.item;
    if (!item->partialPath()) {
        if (!item->segments().isEmpty()) {
            // Ranges of no file: what they counted is nowhere.
            item->setSegments({});
            item->setReceivedBytes(0);
        }
        co_return true;
    }
    const QString path = *item->partialPath();
    const std::optional<FileIdentity> now = co_await m_options.storage.identify(path);
    if (isStale(run))
        co_return false;
    const std::optional<FileIdentity>& recorded = item->fileIdentity();
    // Without a recorded identity (a list saved by an earlier release), only a file of exactly
    // the size the download counted can be its own: another file that took the name since is
    // neither appended to nor truncated.
    // A file fetched in ranges has its full size from the start.
    const qint64 counted = item->segments().isEmpty() ? item->receivedBytes() : item->totalBytes();
    const bool foreign =
        !now || (recorded && !isSameFile(*recorded, now)) || (!recorded && now->size != counted);
    if (foreign) {
        // Gone, or another file has taken the name: start a new file of our own (and ask
        // again what to do with a file of its name).
        item->setPartialPath(std::nullopt);
        item->setReplaces(std::nullopt);
        item->setFileIdentity(std::nullopt);
        item->setValidators(std::nullopt, std::nullopt);
        item->setSegments({});
        item->setReceivedBytes(0);
    } else if (!item->segments().isEmpty()) {
        if (segmentsCover(item->segments(), item->totalBytes()) &&
            now->size == item->totalBytes()) {
            // Each range goes on from what it holds in the file.
            item->setReceivedBytes(receivedIn(item->segments()));
        } else if (const std::optional<qint64> held = heldBeforeRanges(item->segments());
                   held && now->size == *held) {
            // Ranges planned, but the run stopped (a pause, a file that would not open) before
            // the file grew for them: it holds what the one connection wrote, and goes on
            // from there.
            item->setSegments({});
            item->setReceivedBytes(now->size);
        } else {
            // Ranges that do not describe the file are not trusted. The file is emptied before
            // they are forgotten, so that no saved list reads its holes as data; a file that
            // cannot be emptied is left alone and a new one is started.
            if (!QFile::resize(path, 0)) {
                item->setPartialPath(std::nullopt);
                item->setFileIdentity(std::nullopt);
            }
            item->setSegments({});
            item->setValidators(std::nullopt, std::nullopt);
            item->setReceivedBytes(0);
        }
    } else {
        // Resume from the partial file's actual size; an empty one is rewritten in place.
        item->setReceivedBytes(now->size);
    }
    co_return true;
}

void DownloadManager::begin(Run& run) {
    DownloadItem* item = run.item;
    run.task->interruption = Interruption::None;
    run.startBytes = item->receivedBytes();
    run.task->hash.reset();
    item->setError(std::nullopt);
    item->setNameOutcome(DownloadItem::NoOutcome);
    // What an earlier run's file hashed to says nothing of the file this run finishes.
    item->setComputedChecksum(std::nullopt);
    item->setStatus(Status::Downloading);
    item->markRunStarted();
    ensureTicker();
    notifyItem(item);
}

void DownloadManager::restartFromZero(Run& run) {
    DownloadItem* item = run.item;
    item->setReceivedBytes(0);
    item->setValidators(std::nullopt, std::nullopt);
    item->resetSpeed();
    run.appendToFile = false;
}

DownloadManager::HeadVerdict DownloadManager::adoptResponse(Run& run, QNetworkReply* reply) {
    DownloadItem* item = run.item;
    const qint64 received = item->receivedBytes();
    const bool resumed = received > 0; // the request asked for the rest only
    const qint64 knownTotal = item->totalBytes();
    const int status = run.status;
    const std::optional<ContentRange> range = parseContentRange(reply->rawHeader("Content-Range"));
    const bool hasRange = reply->hasRawHeader("Content-Range");

    bool hasLength = false;
    const qint64 length =
        reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&hasLength);
    run.length = hasLength && length >= 0 ? length : -1;

    if (status == 416 && resumed) {
        // Nothing left past the partial file: done when it holds the whole known file.
        const bool agrees = !hasRange || (range && range->first < 0 && range->total == knownTotal);
        if (knownTotal > 0 && received == knownTotal && agrees) {
            run.alreadyComplete = true;
            return HeadVerdict::Accept;
        }
        return HeadVerdict::AskForWhole;
    }
    if (status == 416 && run.probeRanges) {
        // An empty file has no first byte to ask for: ask for it plainly.
        run.probeRanges = false;
        return HeadVerdict::AskForWhole;
    }
    if (status != 200 && status != 206) {
        std::optional<std::chrono::milliseconds> retryAfter;
        if (reply->hasRawHeader("Retry-After"))
            retryAfter =
                parseRetryAfter(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
        QString message = QStringLiteral("Server returned HTTP %1, uri=%2")
                              .arg(status)
                              .arg(displayLink(run.link));
        // The browser's sign-in went with cookies that a restart did not keep.
        if ((status == 401 || status == 403) && item->hadCookies() && !item->cookies())
            message = QStringLiteral("The server refused the download: sign in again in the "
                                     "browser and send the link to KVT again.");
        run.failure = TransferFailure::http(message, status, retryAfter);
        return HeadVerdict::Fail;
    }

    // --- Whether a pause can go on later: the server serves ranges. ---
    const QByteArray ranges = reply->rawHeader("Accept-Ranges").trimmed().toLower();
    item->setResumable(status == 206 || ranges == "bytes");

    if (status == 206 && resumed) {
        // Append only the rest of the very file the partial one holds the start of: the same
        // rule as every range of a download in ranges.
        if (!continuesVersion(*reply, received,
                              FileVersion{knownTotal, item->etag(), item->lastModified()}))
            return HeadVerdict::AskForWhole;
        run.appendToFile = true;
        if (range->total > 0)
            item->setTotalBytes(range->total);
        else if (run.length > 0)
            item->setTotalBytes(received + run.length);
        return HeadVerdict::Accept;
    }
    if (status == 206) {
        // A part when the whole was asked for: usable only when that part is the whole file.
        const bool whole =
            range && range->first == 0 && range->total > 0 && range->last == range->total - 1;
        if (!whole && run.probeRanges) {
            // Less than the whole file to "bytes=0-": ask for it plainly.
            run.probeRanges = false;
            return HeadVerdict::AskForWhole;
        }
        if (!whole) {
            run.failure =
                QStringLiteral("The server sent part of the file when the whole file was asked "
                               "for, uri=%1")
                    .arg(displayLink(run.link));
            return HeadVerdict::Fail;
        }
    }

    // The whole file from its first byte: the server ignored the range, or the file changed
    // since the partial one was written (If-Range no longer matched).
    if (resumed)
        restartFromZero(run);
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    const QByteArray lastModified = reply->rawHeader("Last-Modified").trimmed();
    std::optional<QString> strongTag;
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        strongTag = QString::fromLatin1(etag);
    std::optional<QString> date;
    if (!lastModified.isEmpty())
        date = QString::fromLatin1(lastModified);
    item->setValidators(strongTag, date);
    if (run.length > 0)
        item->setTotalBytes(run.length);
    return HeadVerdict::Accept;
}

bool DownloadManager::admitLink(Run& run) {
    const LinkCheck link = checkLink(run.link);
    if (!link.isFetchable()) {
        run.failure =
            QStringLiteral("Invalid link: %1 (%2)").arg(link.error, displayLink(run.link));
        return false;
    }
    if (std::optional<QString> refusal = refusalOf(link.url)) {
        run.failure = *refusal;
        return false;
    }
    run.target = link.url;
    return true;
}

QCoro::Task<bool> DownloadManager::requestHead(Run& run) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    if (!admitLink(run))
        co_return false;
    const QUrl link = run.target;
    if (const std::optional<QString> page = item->linkedFrom()) {
        const std::optional<QString> refusal = co_await refusalOfWebPageLink(*page, link);
        if (isStale(run))
            co_return false;
        if (refusal) {
            run.failure = *refusal;
            co_return false;
        }
    }

    // A response that cannot continue the partial file is asked for again, whole; the second
    // request asks for no range, so its answer is never refused that way.
    for (;;) {
        QUrl target = link;
        QNetworkReply* reply = nullptr;
        for (int redirects = 0;; ++redirects) {
            reply = sendRequest(run, target, item->receivedBytes() > 0);
            // Wait for the head of the response, or its end.
            for (;;) {
                auto head = std::make_shared<Completion>();
                task->doneSignal = head;
                const auto wake = [head] { head->complete(); };
                const auto c1 = connect(reply, &QNetworkReply::metaDataChanged, this, wake);
                const auto c2 = connect(reply, &QNetworkReply::readyRead, this, wake);
                const auto c3 = connect(reply, &QNetworkReply::finished, this, wake);
                if (!reply->isFinished())
                    co_await *head;
                if (isStale(run))
                    co_return false;
                disconnect(c1);
                disconnect(c2);
                disconnect(c3);
                run.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (reply->isFinished() || run.status != 0)
                    break;
            }
            task->doneSignal.reset();
            // No response: the connection failed or stalled.
            if (run.status == 0) {
                run.failure = failureOf(*task, reply);
                co_return false;
            }
            const QByteArray location = reply->rawHeader("Location").trimmed();
            if (!isRedirect(run.status) || location.isEmpty())
                break;
            // Followed here rather than by the client, to check where each one leads and to
            // keep the browser's cookies from other sites.
            if (redirects == maxRedirects) {
                run.failure = QStringLiteral("Too many redirects (more than %1), uri=%2")
                                  .arg(maxRedirects)
                                  .arg(displayLink(run.link));
                co_return false;
            }
            const QUrl next = target.resolved(QUrl(QString::fromUtf8(location)));
            cancelReading(*task);
            const std::optional<QString> refusal = co_await refusalOfRedirect(target, next);
            if (isStale(run))
                co_return false;
            if (refusal) {
                run.failure = *refusal;
                co_return false;
            }
            target = next;
        }
        run.target = target;
        const HeadVerdict verdict = adoptResponse(run, reply);
        if (verdict == HeadVerdict::Fail)
            co_return false;
        if (verdict == HeadVerdict::Accept)
            break;
        // Another version of the file, or an answer that does not fit it: start over.
        cancelReading(*task);
        restartFromZero(run);
    }

    if (run.alreadyComplete) {
        cancelReading(*task);
        co_return true;
    }
    // A partial file being continued or rewritten keeps its name; a new file is named from
    // the answer.
    if (!item->partialPath()) {
        const auto header = [reply =
                                 task->reply.data()](const char* name) -> std::optional<QString> {
            if (!reply->hasRawHeader(name))
                return std::nullopt;
            return QString::fromUtf8(reply->rawHeader(name));
        };
        const QString name =
            sanitize(resolveDownloadFileName(header("Content-Disposition"), header("Content-Type"),
                                             item->customName(), item->fileName(), run.link));
        if (name != item->fileName())
            item->setFileName(name);
    }
    notifyItem(item);
    co_return true;
}

QCoro::Task<bool> DownloadManager::openFile(Run& run) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    // Arguments are named locals: g++ 12 destroys a conditional's temporary inside a
    // co_await expression twice.
    QString name = item->fileName();
    std::optional<QString> directory;
    if (m_settings)
        directory = m_settings->downloadDirectory();
    std::optional<QString> partialPath = item->partialPath();
    const bool append = run.appendToFile;

    // A run that starts while this one opens its file waits until the file is settled.
    auto settled = std::make_shared<Completion>();
    chainPending(*task, [settled]() -> QCoro::Task<> { co_await waitFor(settled); });
    const std::shared_ptr<Completion> opening = task->pendingClose;
    std::shared_ptr<DownloadSink> sink =
        co_await m_options.storage.openSink(name, directory, partialPath, append);
    if (isStale(run)) {
        // Interrupted meanwhile: a stop or remove discards the file, a pause keeps it as
        // the download's partial file, so the next start resumes it under the same name.
        if (sink && !sink->error()) {
            const Interruption why = task->interruption;
            if (why == Interruption::Stop || why == Interruption::Remove) {
                co_await sink->abort();
            } else {
                const QString path = co_await sink->close();
                if (why == Interruption::Pause && run.self && !m_disposed && contains(item) &&
                    item->status() == Status::Paused && !item->partialPath()) {
                    item->setPartialPath(path);
                    item->setFileName(QFileInfo(path).fileName());
                    co_await recordIdentity(item, path);
                }
            }
        }
        settled->complete();
        co_return false;
    }
    settled->complete();
    if (task->pendingClose == opening)
        task->pendingClose.reset();

    if (!sink)
        co_return true; // no folder: the data is counted, not stored
    if (sink->error()) {
        run.failure = *sink->error(); // a file that could not be opened has no path to keep
        co_return false;
    }
    task->sink = sink;
    const QString path = sink->path();
    item->setPartialPath(path);
    // The name shown is the file's own as the folder has it ("report (1).pdf", "_CON.txt"), or,
    // while it is written beside a file it is to replace, the name it will have.
    item->setFileName(QFileInfo(item->replaces().value_or(path)).fileName());
    persist();
    notifyItem(item);
    // The file's id, so that a later start or delete knows it is still this file.
    const std::optional<FileIdentity> identity = co_await m_options.storage.identify(path);
    if (isStale(run))
        co_return false;
    if (identity) {
        FileIdentity opened = *identity;
        opened.size = -1; // being written
        opened.modifiedMs = -1;
        item->setFileIdentity(opened);
        persist();
    }
    co_return true;
}

QCoro::Task<bool> DownloadManager::startHash(Run& run) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    task->hash.reset();
    const std::optional<Checksum>& expected = item->expectedChecksum();
    if (!expected)
        co_return true;
    auto hash = std::make_shared<QCryptographicHash>(expected->algorithm);
    const qint64 held = item->receivedBytes();
    if (held > 0 && task->sink) {
        // Going on from the partial file: its bytes so far are read once, on a thread of the
        // pool, so that the hash covers the whole file. The response waits meanwhile (its
        // buffer is bounded), and so does its stall watch.
        holdStallTimer(*task);
        const QString path = task->sink->path();
        const HashStop stop = task->hashStop = std::make_shared<std::atomic_bool>(false);
        const std::optional<QString> error = co_await addFileTo(hash, path, held, stop);
        if (isStale(run))
            co_return false;
        if (task->hashStop == stop)
            task->hashStop.reset();
        if (error) {
            run.failure =
                QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), *error);
            co_return false;
        }
        armStallTimer(task);
    }
    task->hash = std::move(hash);
    co_return true;
}

QCoro::Task<bool> DownloadManager::receiveBody(Run& run) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    if (!co_await startHash(run))
        co_return false;
    QNetworkReply* reply = task->reply;
    const qint64 expectedEnd = run.length >= 0 ? item->receivedBytes() + run.length : -1;
    auto done = std::make_shared<Completion>();
    task->doneSignal = done;
    const auto onData = [this, task, reply] {
        if (task->reply == reply)
            readBody(task);
    };
    connect(reply, &QNetworkReply::readyRead, this, onData);
    connect(reply, &QNetworkReply::finished, this, onData);
    readBody(task);
    co_await *done;
    if (task->doneSignal == done)
        task->doneSignal.reset();
    if (isStale(run))
        co_return false;
    if (done->error()) {
        run.failure = done->error();
        co_return false;
    }
    cancelReading(*task);
    const bool short_ = (expectedEnd >= 0 && item->receivedBytes() < expectedEnd) ||
                        (run.appendToFile && item->receivedBytes() < item->totalBytes());
    if (short_) {
        run.failure = TransferFailure::shortBody(
            QStringLiteral("The connection closed after %1 of %2 bytes, uri=%3")
                .arg(item->receivedBytes())
                .arg(item->totalBytes())
                .arg(displayLink(run.link)));
        co_return false;
    }
    co_return true;
}

QCoro::Task<> DownloadManager::complete(Run& run) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    std::optional<QString> savedPath;
    std::optional<QString> writeError;
    std::optional<FileIdentity> identity;
    const bool wroteFile = task->sink != nullptr;
    if (std::shared_ptr<DownloadSink> sink = std::exchange(task->sink, {})) {
        // While the file closes, a stop or remove deletes it after the close.
        auto closing = std::make_shared<Completion>();
        task->pendingClose = closing;
        task->closingPath = sink->path();
        const QString closedPath = co_await sink->close();
        savedPath = closedPath;
        writeError = sink->error();
        // The manager may be gone by now (its owner destroyed it while the file closed).
        if (run.self)
            identity = co_await m_options.storage.identify(closedPath);
        task->closingPath.reset();
        closing->complete();
        if (task->pendingClose == closing)
            task->pendingClose.reset();
    } else if (run.alreadyComplete && item->partialPath()) {
        const QString path = *item->partialPath();
        identity = co_await m_options.storage.identify(path);
    }
    if (isStale(run))
        co_return;
    if (writeError) {
        run.failure = writeError;
        co_await fail(run);
        co_return;
    }
    // The file must still be there, whole and the same file: deleted while it was written (or
    // its folder), the download would otherwise end completed with nothing on disk, and a file
    // put in its place is somebody else's.
    const std::optional<FileIdentity>& opened = item->fileIdentity();
    const bool intact = identity && (!opened || isSameFile(*opened, identity)) &&
                        (wroteFile ? identity->size == item->receivedBytes()
                                   : identity->size == item->totalBytes());
    if ((wroteFile || run.alreadyComplete) && !intact) {
        item->setPartialPath(std::nullopt);
        item->setFileIdentity(std::nullopt);
        item->setValidators(std::nullopt, std::nullopt);
        item->setReceivedBytes(0);
        run.failure = QStringLiteral("The file was removed while downloading.");
        co_await fail(run);
        co_return;
    }
    if (!savedPath)
        savedPath = item->partialPath();
    if (identity)
        item->setFileIdentity(identity);
    // A file that fails its checksum takes the place of no other.
    if (item->expectedChecksum()) {
        const bool goOn = co_await verifyChecksum(run, savedPath);
        if (!goOn) {
            if (run.failure)
                co_await fail(run);
            co_return;
        }
    }
    if (savedPath && item->replaces())
        savedPath = replaceExisting(item, *savedPath);
    item->setReplaces(std::nullopt);
    if (savedPath)
        item->setSavedPath(savedPath);
    item->setPartialPath(std::nullopt);
    item->setStatus(Status::Completed);
    item->markRunStopped();
    item->resetSpeed();
    task->attempt = 0;
    releaseSlot(*task);
    persist();
    notifyItem(item);
    if (m_onCompleted)
        m_onCompleted(item);
}

QCoro::Task<bool> DownloadManager::verifyChecksum(Run& run, std::optional<QString> path) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    const Checksum expected = *item->expectedChecksum();
    QString computed;
    if (const std::shared_ptr<QCryptographicHash> hash = std::exchange(task->hash, {})) {
        // Fed with every byte as it was written.
        computed = QString::fromLatin1(hash->result().toHex());
    } else if (path) {
        // Written in ranges, or found whole: the file is read once now, on a thread of the pool.
        const HashStop stop = task->hashStop = std::make_shared<std::atomic_bool>(false);
        const FileHash hashed = co_await hashFile(*path, expected.algorithm, -1, stop);
        if (isStale(run))
            co_return false;
        if (task->hashStop == stop)
            task->hashStop.reset();
        if (hashed.error) {
            run.failure = QStringLiteral("Cannot read %1: %2")
                              .arg(QDir::toNativeSeparators(*path), *hashed.error);
            co_return false;
        }
        computed = hashed.hex;
    } else {
        co_return true; // nothing was kept to check
    }
    item->setComputedChecksum(computed);
    if (computed != expected.hex) {
        // The file stays, whole, as the download's partial file: the user may look into it, and
        // a stop and start fetches it anew.
        run.failure = QStringLiteral("The file's checksum does not match: expected %1, got %2")
                          .arg(expected.hex, computed);
        co_return false;
    }
    co_return true;
}

QCoro::Task<> DownloadManager::fail(Run& run) {
    // An interrupted run ends silently: the interruption has already set the record.
    if (isStale(run))
        co_return;
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    task->doneSignal.reset();
    cancelReading(*task);
    std::optional<FileIdentity> identity;
    if (std::shared_ptr<DownloadSink> sink = std::exchange(task->sink, {})) {
        // The partial file stays for a later resume; a stop meanwhile deletes it after.
        auto closing = std::make_shared<Completion>();
        task->pendingClose = closing;
        task->closingPath = sink->path();
        const QString path = co_await sink->close();
        if (run.self)
            identity = co_await m_options.storage.identify(path);
        task->closingPath.reset();
        closing->complete();
        if (task->pendingClose == closing)
            task->pendingClose.reset();
        if (isStale(run))
            co_return;
    }
    if (identity)
        item->setFileIdentity(identity);
    // Nothing a server or a link put into the message reaches the screens unchecked: no
    // credentials, and no more than a readable length.
    QString message = withoutCredentials(describeError(run.failure->message));
    if (message.size() > maxErrorLength)
        message = message.left(maxErrorLength - 1) + QChar(0x2026); // …
    item->markRunStopped();
    item->resetSpeed();
    releaseSlot(*task);
    if (!retryAfterFailure(run, message, item->receivedBytes() > run.startBytes)) {
        task->attempt = 0;
        item->setError(message);
        item->setStatus(Status::Failed);
    }
    persist();
    notifyItem(item);
}

} // namespace kvt
