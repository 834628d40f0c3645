// Change link: asking a new link whether it serves the file the download holds bytes of, and
// putting it in place of the old one.
#include "core/downloads/download_manager.h"

#include "core/downloads/download_task.h"
#include "core/downloads/http_client_pool.h"
#include "core/downloads/http_response.h"
#include "core/util/format.h"
#include "core/util/links.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace kvt {

// Only a download still in the list that is neither running nor done may take a new link: a failed
// or paused one, or one counting down to its next attempt, whatever its status then.
bool DownloadManager::canChangeLink(const DownloadItem* item) const {
    if (!item || !m_items.contains(item))
        return false;
    return item->status() == Status::Failed || item->status() == Status::Paused ||
           item->retryDueAt().has_value();
}

// The coroutine gets guarded pointers and copies because it outlives this call; its answer reaches
// listeners only through newLinkChecked.
void DownloadManager::checkNewLink(DownloadItem* item, const QString& link) {
    [](QPointer<DownloadManager> self, QPointer<DownloadItem> item, QString link) -> QCoro::Task<> {
        const LinkProbe probe = co_await self->probeLink(item, link);
        if (!self)
            co_return;
        // Always from the event loop, never inside the call that asked.
        QMetaObject::invokeMethod(
            self,
            [self, item, link, probe] {
                // The manager or the item may be gone or disposed by the time the queued call
                // runs; then nothing is emitted.
                if (self && item && !self->m_disposed)
                    emit self->newLinkChecked(item, link, probe.match, probe.message);
            },
            Qt::QueuedConnection);
    }(this, item, link);
}

// Asks the link for its first byte, following redirects by hand, and records the validators it
// sees for changeLink. The match is LinkMatches or LinkDiffers, with an empty message, only after
// a 200 or 206 answer; every other way out leaves the message set.
QCoro::Task<DownloadManager::LinkProbe> DownloadManager::probeLink(DownloadItem* item,
                                                                   QString link) {
    LinkProbe probe;
    QPointer<DownloadManager> self(this);
    QPointer<DownloadItem> guard(item);
    // Checked again after each co_await, since the manager may be disposed or the download removed
    // while the probe is suspended.
    const auto gone = [&] { return !self || m_disposed || !guard || !contains(guard); };
    if (gone()) {
        probe.message = QStringLiteral("The download is no longer in the list.");
        co_return probe;
    }
    const LinkCheck check = checkLink(link);
    if (!check.isFetchable()) {
        probe.message = check.error;
        co_return probe;
    }
    if (std::optional<QString> refusal = refusalOf(check.url)) {
        probe.message = *refusal;
        co_return probe;
    }

    // The first byte only: enough for the size and the validators, and a GET, which links
    // signed for downloading answer where a HEAD may be refused.
    QUrl target = check.url;
    // From here on, each way out runs finish, so the client is not kept from the pool.
    QNetworkAccessManager* client = m_clients->acquire();
    QPointer<QNetworkReply> reply;
    // Ends the probe's request; the client goes back to the pool while the manager lives.
    const auto finish = [&] {
        if (reply) {
            disconnect(reply, nullptr, this, nullptr);
            reply->abort();
            reply->deleteLater();
        }
        if (self && m_clients)
            m_clients->release(client);
    };
    int status = 0;
    QString failure;
    // Each hop is a new request. With maxRedirects at 5, a sixth redirect answer arrives with
    // redirects equal to 5 and ends the probe with the error.
    for (int redirects = 0;; ++redirects) {
        QNetworkRequest request = buildRequest(*item, target);
        request.setRawHeader("Range", "bytes=0-0");
        request.setTransferTimeout(static_cast<int>(transferTimeout().count()));
        reply = client->get(request);
        auto head = std::make_shared<Completion>();
        const auto wake = [head] { head->complete(); };
        connect(reply, &QNetworkReply::metaDataChanged, this, wake);
        connect(reply, &QNetworkReply::finished, this, wake);
        // Resumes at the headers or at the end, whichever comes first; the body is never waited
        // for.
        co_await *head;
        if (gone() || !reply) {
            finish();
            probe.message = QStringLiteral("The download is no longer in the list.");
            co_return probe;
        }
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply->rawHeader("Location").trimmed();
        // Status 0 means no HTTP answer came at all, so the reply's error text, stripped of
        // credentials, becomes the failure.
        if (status == 0) {
            failure = withoutCredentials(reply->errorString());
            break;
        }
        // A redirect status without a Location is taken as the final answer.
        if (!isRedirect(status) || location.isEmpty())
            break;
        if (redirects == maxRedirects) {
            failure = QStringLiteral("Too many redirects (more than %1), uri=%2")
                          .arg(maxRedirects)
                          .arg(displayLink(link));
            break;
        }
        // Location may be relative, so it is resolved against the link that sent it.
        const QUrl next = target.resolved(QUrl(QString::fromUtf8(location)));
        // The old reply is let go before the redirect check suspends, so its later signals no
        // longer reach this manager.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
        const std::optional<QString> refusal = co_await refusalOfRedirect(target, next);
        if (gone() || refusal) {
            finish();
            probe.message =
                refusal ? *refusal : QStringLiteral("The download is no longer in the list.");
            co_return probe;
        }
        target = next;
    }
    if (!failure.isEmpty()) {
        finish();
        probe.message = failure;
        co_return probe;
    }
    const std::optional<ContentRange> range = parseContentRange(reply->rawHeader("Content-Range"));
    bool hasLength = false;
    const qint64 length =
        reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&hasLength);
    // A 206 gives the total from Content-Range, with a negative total taken as 0. A 200 means the
    // server ignored the range, so Content-Length is the whole file.
    if (status == 206 && range)
        probe.totalBytes = std::max<qint64>(range->total, 0);
    else if (status == 200 && hasLength)
        probe.totalBytes = length;
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    const QByteArray lastModified = reply->rawHeader("Last-Modified").trimmed();
    finish();
    ProbedLink probed{link.trimmed(), std::nullopt, std::nullopt};
    // A weak ETag (W/) does not vouch for identical bytes, so it is not kept for resuming.
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        probed.etag = QString::fromLatin1(etag);
    if (!lastModified.isEmpty())
        probed.lastModified = QString::fromLatin1(lastModified);
    // Stored before the status check, so even a probe that reports an HTTP error leaves its
    // validators for changeLink.
    m_probedLinks.insert(item->id(), probed);
    if (status != 200 && status != 206) {
        probe.message =
            QStringLiteral("Server returned HTTP %1, uri=%2").arg(status).arg(displayLink(link));
        co_return probe;
    }
    // With nothing on disk there is nothing to tell apart.
    if (item->receivedBytes() <= 0 && !item->partialPath()) {
        probe.match = LinkMatches;
        co_return probe;
    }
    // The size must equal a known total. A tag or date counts against only when both sides have
    // one: total 1000 on both sides with a weak server ETag still matches.
    const bool sameSize = item->totalBytes() > 0 && probe.totalBytes == item->totalBytes();
    const bool sameTag = !item->etag() || etag.isEmpty() || etag.startsWith("W/") ||
                         QString::fromLatin1(etag) == *item->etag();
    const bool sameDate = !item->lastModified() || lastModified.isEmpty() ||
                          QString::fromLatin1(lastModified) == *item->lastModified();
    probe.match = sameSize && sameTag && sameDate ? LinkMatches : LinkDiffers;
    co_return probe;
}

// Returns false, changing nothing, when the download may not take a link or the link is refused.
bool DownloadManager::changeLink(DownloadItem* item, const QString& link, bool keepBytes) {
    if (!canChangeLink(item))
        return false;
    const LinkCheck check = checkLink(link);
    if (!check.isFetchable() || refusalOf(check.url))
        return false;
    // A task is made if there is none, so the wait can be cancelled and file deletions ordered
    // after its own close.
    TaskPtr& task = m_tasks[item->id()];
    if (!task) {
        task = std::make_shared<Task>();
        task->item = item;
    }
    cancelWait(*task);
    // The browser's cookies belong to the old link's site.
    if (!sameOrigin(check.url, checkLink(item->url()).url)) {
        item->setCookies(std::nullopt);
        item->setHadCookies(false);
    }
    item->setUrl(link.trimmed());
    // The resume asks the new server in its own words whether its file is still the same.
    const ProbedLink probed = m_probedLinks.take(item->id());
    if (keepBytes && probed.link == link.trimmed())
        item->setValidators(probed.etag, probed.lastModified);
    if (!keepBytes) {
        // Another file: what is on disk of the old one goes, and the new one starts afresh.
        if (item->partialPath() && !item->partialPath()->isEmpty())
            deleteFileLater(*task, *item->partialPath(), item->fileIdentity());
        item->setPartialPath(std::nullopt);
        item->setFileIdentity(std::nullopt);
        item->setValidators(std::nullopt, std::nullopt);
        item->setSegments({});
        item->setReceivedBytes(0);
        item->setTotalBytes(0);
        item->resetElapsed();
    }
    item->setError(std::nullopt);
    // Paused first, so start's checks pass; start leaves it Paused when the usage limit is
    // reached.
    item->setStatus(Status::Paused);
    persist();
    notifyItem(item);
    start(item);
    return true;
}

} // namespace kvt
