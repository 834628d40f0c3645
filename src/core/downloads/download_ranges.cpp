// A download over several connections: the ranges a large file is split into, and the glue
// between a run and its SegmentedTransfer.
#include "core/downloads/download_manager.h"

#include "core/downloads/download_task.h"
#include "core/downloads/http_client_pool.h"
#include "core/downloads/http_response.h"
#include "core/downloads/segmented_transfer.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace kvt {

void DownloadManager::planRanges(Run& run) {
    DownloadItem* item = run.item;
    const int connections = m_settings ? m_settings->downloadConnections() : 1;
    if (connections < 2 || !item->segments().isEmpty() || run.status != 206 || !run.task->reply ||
        run.task->rangeRestarts >= maxRangeRestarts)
        return;
    // Only a range of a known total, starting where the file ends, can be shared out.
    const std::optional<ContentRange> range =
        parseContentRange(run.task->reply->rawHeader("Content-Range"));
    if (!range || range->total <= 0 || range->total != item->totalBytes() ||
        range->first != item->receivedBytes())
        return;
    DownloadSegments plan = planSegments(item->receivedBytes(), range->total, connections);
    if (plan.isEmpty())
        return;
    run.listedWithoutRanges = item->partialPath().has_value();
    item->setSegments(std::move(plan));
}

QCoro::Task<bool> DownloadManager::receiveRanges(Run& run) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    std::shared_ptr<DownloadSink> opened = std::exchange(task->sink, {});
    if (!opened) {
        // No folder to write in: the data is counted over the one connection.
        item->setSegments({});
        co_return co_await receiveBody(run);
    }
    // The file as ranges need it: written at offsets, at its full size from the start.
    const QString path = opened->path();
    const std::shared_ptr<SegmentFile> file = SegmentFile::open(path);
    if (file->error()) {
        run.failure = file->error();
        co_return false;
    }
    if (run.listedWithoutRanges) {
        // The saved list names this file without ranges, and a next start would take all of
        // it for data. So the list hears of the ranges (which claim the bytes the one
        // connection wrote, once they are on the disk) before the file grows; a list that
        // cannot be written leaves the download on its one connection, its file as it is.
        if (!file->syncNow(m_options.storage.syncData)) {
            run.failure = file->error();
            co_return false;
        }
        saveNow();
        if (!m_history->flush()) {
            file->closeNow();
            item->setSegments({});
            task->sink = std::move(opened);
            co_return co_await receiveBody(run);
        }
    }
    opened.reset();
    task->sink = file;
    if (!file->setSize(item->totalBytes())) {
        run.failure = file->error();
        co_return false;
    }

    SegmentedTransfer::Options options;
    options.connections = m_settings ? m_settings->downloadConnections() : 1;
    options.timeout = transferTimeout();
    options.readBufferSize = m_options.readBufferSize;
    options.syncData = m_options.storage.syncData;
    // A range tried again is a retry too: with automatic retries off, the first failure that
    // cannot be mended by itself stands.
    if (m_settings && !m_settings->autoRetry())
        options.retries = 0;
    options.longestRetryAfter = m_options.retry.longestRetryAfter;
    SegmentedTransfer::Hooks hooks;
    // Each range carries what every request of the download carries (the browser's cookies for
    // the link's own site only), and its redirects pass the same checks as the link's.
    hooks.request = [this, item](const QUrl& target, qint64 first, qint64 last) {
        QNetworkRequest request = buildRequest(*item, target);
        request.setRawHeader("Range",
                             "bytes=" + QByteArray::number(first) + '-' + QByteArray::number(last));
        if (item->etag())
            request.setRawHeader("If-Range", item->etag()->toLatin1());
        else if (item->lastModified())
            request.setRawHeader("If-Range", item->lastModified()->toLatin1());
        // A connection of its own: over HTTP/2 every request to the host would share one.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        return request;
    };
    hooks.checkRedirect = [this](QUrl from, QUrl to) { return refusalOfRedirect(from, to); };
    hooks.acquireClient = [this] { return m_clients->acquire(); };
    hooks.releaseClient = [this](QNetworkAccessManager* client) {
        if (m_clients)
            m_clients->release(client);
    };
    hooks.chunkBytes = [this, item] { return chunkSizeFor(effectiveLimit(*item)); };
    // Every connection's bytes count for the download's progress and speed, the usage, the
    // one budget of the global cap and the download's own.
    hooks.received = [this, item, weakTask = std::weak_ptr<Task>(task)](qint64 bytes) {
        item->addReceivedBytes(bytes);
        m_usedBytes += bytes;
        item->speedMonitor()->recordDownload(bytes);
        std::chrono::microseconds hold{0};
        if (m_disposed)
            return hold;
        saveUsage();
        if (const TaskPtr held = weakTask.lock(); held && effectiveLimit(*item) > 0)
            hold = holdFor(*held, bytes);
        if (isUsageLimitReached())
            enforceUsageLimit();
        return hold;
    };
    hooks.save = [this] { persist(); };
    hooks.changed = [this, item] { notifyItem(item); };
    const SegmentedTransfer::Version version{item->totalBytes(), item->etag(),
                                             item->lastModified()};
    const auto transfer = std::make_shared<SegmentedTransfer>(item, file, version, run.target,
                                                              std::move(options), std::move(hooks));
    task->ranges = transfer;
    if (task->reply) {
        // The first request's response goes on as the first range's connection.
        QNetworkReply* reply = std::exchange(task->reply, {}).data();
        disconnect(reply, nullptr, this, nullptr);
        if (QTimer* timer = std::exchange(task->stallTimer, nullptr)) {
            timer->stop();
            timer->deleteLater();
        }
        transfer->adopt(reply, std::exchange(task->client, nullptr));
    }
    transfer->start();
    const SegmentedTransfer::Outcome outcome = co_await transfer->finished();
    if (task->ranges == transfer)
        task->ranges.reset();
    if (isStale(run))
        co_return false;
    if (outcome == SegmentedTransfer::Outcome::Completed) {
        item->setSegments({}); // the file is whole: no holes left
        co_return true;
    }
    if (outcome == SegmentedTransfer::Outcome::Failed) {
        run.failure =
            transfer->failure().value_or(TransferFailure(QStringLiteral("The transfer stopped")));
        co_return false;
    }
    // The server's file is another version now (or it no longer serves ranges): what the ranges
    // hold is of no use. The file is emptied before they are forgotten, so that no saved list
    // reads holes as data, and a new run starts the file over.
    if (!file->truncate()) {
        run.failure = file->error();
        co_return false;
    }
    file->closeNow();
    task->sink.reset();
    item->setSegments({});
    item->setReceivedBytes(0);
    item->setValidators(std::nullopt, std::nullopt);
    item->resetSpeed();
    ++task->rangeRestarts;
    persist();
    notifyItem(item);
    download(task, ++task->runId);
    co_return false;
}

} // namespace kvt
