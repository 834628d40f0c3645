// One request of a run and the reading of its response: the request's headers, the stall
// watch, and each chunk of the body on its way to the file.
#include "core/downloads/download_manager.h"

#include "core/downloads/download_task.h"
#include "core/downloads/http_client_pool.h"
#include "core/network/referrer_policy.h"
#include "core/util/links.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace kvt {

void DownloadManager::cancelReading(Task& task, bool abortNow) {
    task.readingPaused = false;
    if (QTimer* timer = std::exchange(task.stallTimer, nullptr)) {
        timer->stop();
        timer->deleteLater();
    }
    if (QNetworkReply* reply = std::exchange(task.reply, {}).data()) {
        disconnect(reply, nullptr, this, nullptr);
        // Deleting the reply ends its request. No abort() first unless the manager is going:
        // when the request has already failed on the network thread (a refused connection) and
        // that failure is still on its way, abort() makes Qt report a second error with a warning.
        if (abortNow)
            reply->abort();
        reply->deleteLater();
    }
    if (QNetworkAccessManager* client = std::exchange(task.client, nullptr); client && m_clients)
        m_clients->release(client);
}

void DownloadManager::armStallTimer(const TaskPtr& task) {
    task->lastData.start();
    if (task->stallTimer && !task->readingPaused)
        task->stallTimer->start(transferTimeout());
}

void DownloadManager::holdStallTimer(Task& task) {
    if (task.stallTimer)
        task.stallTimer->stop();
}

TransferFailure DownloadManager::failureOf(const Task& task, QNetworkReply* reply) const {
    if (task.stallFailure)
        return TransferFailure::stalled(*task.stallFailure);
    return TransferFailure::network(reply->errorString(), reply->error());
}

std::chrono::milliseconds DownloadManager::transferTimeout() const {
    if (m_options.transferTimeout)
        return *m_options.transferTimeout;
    const int seconds =
        m_settings ? m_settings->stallTimeoutSeconds() : SettingsStore::defaultStallTimeoutSeconds;
    return std::chrono::seconds(seconds);
}

QNetworkRequest DownloadManager::buildRequest(const DownloadItem& item, const QUrl& target) const {
    QNetworkRequest request(target);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "*/*");
    // Ask for the bytes as stored: a compressed transfer would break byte counts,
    // progress and ranges.
    request.setRawHeader("Accept-Encoding", "identity");
    // What the browser sent with the link, so that a server that wants its page or sign-in
    // answers as it answered the browser.
    request.setRawHeader("User-Agent", item.userAgent() ? item.userAgent()->toUtf8() : "KVT/1.0");
    // The page as a browser would name it to this target (each hop of a redirect anew).
    if (item.referer()) {
        if (const std::optional<QString> referer = refererFor(*item.referer(), target))
            request.setRawHeader("Referer", referer->toUtf8());
    }
    // The browser's cookies are the link's own site's: a redirect elsewhere goes without them.
    // Neither cookies nor credentials are looked up or kept by the client: each request carries
    // what this download was handed, and nothing another request was given or sent.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    if (item.cookies() && cookiesGoTo(checkLink(item.url()).url, target))
        request.setRawHeader("Cookie", item.cookies()->toUtf8());
    return request;
}

QNetworkReply* DownloadManager::sendRequest(Run& run, const QUrl& target, bool resume) {
    Task& task = *run.task;
    DownloadItem* item = run.item;
    QNetworkRequest request = buildRequest(*item, target);
    if (resume) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(item->receivedBytes()) + "-");
        // The rest only of the same version; another version comes whole (200).
        if (item->etag())
            request.setRawHeader("If-Range", item->etag()->toLatin1());
        else if (item->lastModified())
            request.setRawHeader("If-Range", item->lastModified()->toLatin1());
    } else if (run.probeRanges) {
        // The whole file still, as a range: a 206 answer tells that the server serves ranges.
        request.setRawHeader("Range", "bytes=0-");
    }

    task.client = m_clients->acquire();
    QNetworkReply* reply = task.client->get(request);
    reply->setReadBufferSize(m_options.readBufferSize);
    task.reply = reply;
    task.stallFailure.reset();

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // Not early: a coarse timer may fire 5 % before its time, and the message names the time.
    timer->setTimerType(Qt::PreciseTimer);
    const std::chrono::milliseconds timeout = transferTimeout();
    timer->setInterval(timeout);
    const qint64 timeoutMs = timeout.count();
    connect(timer, &QTimer::timeout, this, [task = run.task, timer, timeoutMs] {
        if (task->stallTimer != timer || !task->reply || task->readingPaused)
            return;
        // Data that came meanwhile only moved the stamp: wait for the rest of the time.
        if (const qint64 quiet = task->lastData.elapsed(); quiet < timeoutMs) {
            timer->start(std::chrono::milliseconds(timeoutMs - quiet));
            return;
        }
        const QString seconds = QString::number(static_cast<double>(timeoutMs) / 1000.0);
        task->stallFailure = QStringLiteral("No data received for %1 %2")
                                 .arg(seconds, timeoutMs == 1000 ? QStringLiteral("second")
                                                                 : QStringLiteral("seconds"));
        task->reply->abort(); // finished() follows and ends the wait with the failure
    });
    task.stallTimer = timer;
    task.lastData.start();
    timer->start();
    // Anything that arrives shows the transfer is alive. Restarting the timer at every read
    // would cost a timer registration per read; a stamp is enough, the timer looks at it.
    const auto alive = [task = run.task] { task->lastData.start(); };
    connect(reply, &QNetworkReply::metaDataChanged, this, alive);
    connect(reply, &QNetworkReply::readyRead, this, alive);
    return reply;
}

void DownloadManager::readBody(const TaskPtr& task) {
    QNetworkReply* reply = task->reply;
    if (!reply)
        return;
    const qint64 chunkSize = chunkSizeFor(effectiveLimit(*task->item));
    while (!task->readingPaused && task->reply == reply && reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(chunkSize);
        if (chunk.isEmpty())
            break;
        handleChunk(task, chunk);
    }
    if (task->reply != reply || task->readingPaused || reply->bytesAvailable() > 0 ||
        !reply->isFinished())
        return;
    // Everything the response held has been handled.
    if (const std::shared_ptr<Completion> done = task->doneSignal) {
        if (reply->error() != QNetworkReply::NoError)
            done->complete(failureOf(*task, reply));
        else
            done->complete();
    }
}

void DownloadManager::handleChunk(const TaskPtr& task, const QByteArray& chunk) {
    DownloadItem* item = task->item;
    const qint64 n = chunk.size();
    item->addReceivedBytes(n);
    m_usedBytes += n;
    item->speedMonitor()->recordDownload(n);
    // Only a download with a checksum, written over one connection, has a hash to feed.
    if (task->hash)
        task->hash->addData(chunk);
    if (task->sink) {
        task->sink->write(chunk);
        if (const auto error = task->sink->error()) {
            // A full disk or a vanished folder ends the run now rather than after the
            // whole body has been fetched for nothing.
            const std::shared_ptr<Completion> done = task->doneSignal;
            cancelReading(*task);
            if (done)
                done->complete(*error);
        }
    }
    // The new figures reach the screens with the next tick, not with every chunk.
    if (m_disposed)
        return;
    saveUsage();
    throttle(task, n);
    if (isUsageLimitReached())
        enforceUsageLimit();
}

} // namespace kvt
