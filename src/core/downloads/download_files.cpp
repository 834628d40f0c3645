// The files a run leaves behind: closing them, recording which file they are, and deleting
// them only while they are still the download's; the next run waits for all of it.
#include "core/downloads/download_manager.h"

#include "core/downloads/download_task.h"

namespace kvt {

// Chains work on the task: pendingClose becomes a fresh Completion, and the coroutine first awaits
// the previous one. Works chained on one task therefore run one after another in call order.
// Anything awaiting pendingClose waits for every earlier link. The returned task is not awaited
// here.
void DownloadManager::chainPending(Task& task, std::function<QCoro::Task<>()> work) {
    const std::shared_ptr<Completion> previous = task.pendingClose;
    auto done = std::make_shared<Completion>();
    task.pendingClose = done;
    [](std::shared_ptr<Completion> previous, std::function<QCoro::Task<>()> work,
       std::shared_ptr<Completion> done) -> QCoro::Task<> {
        if (previous)
            co_await *previous;
        co_await work();
        done->complete();
    }(previous, std::move(work), done);
}

void DownloadManager::closeLater(Task& task, std::shared_ptr<DownloadSink> sink, bool abort) {
    // QPointer lets a manager or item destroyed before the close finishes read as null rather than
    // dangle.
    QPointer<DownloadManager> self(this);
    QPointer<DownloadItem> item(task.item);
    chainPending(task, [self, item, sink, abort]() -> QCoro::Task<> {
        if (abort) {
            co_await sink->abort();
            co_return;
        }
        const QString path = co_await sink->close();
        if (self && !self->m_disposed)
            co_await self->recordIdentity(item, path);
    });
}

QCoro::Task<> DownloadManager::recordIdentity(QPointer<DownloadItem> item, QString path) {
    QPointer<DownloadManager> self(this);
    const std::optional<FileIdentity> identity = co_await m_options.storage.identify(path);
    // identify is awaited, so the item may have been removed or the manager disposed meanwhile;
    // all of it is checked again after the wait.
    if (!self || m_disposed || !item || !contains(item) || !identity)
        co_return;
    // The identity is kept only while the path is still one of the item's own paths; otherwise it
    // would describe a file the item no longer names.
    if (item->partialPath() != path && item->savedPath() != path)
        co_return;
    item->setFileIdentity(identity);
    persist();
}

void DownloadManager::deleteFileLater(Task& task, const QString& path,
                                      std::optional<FileIdentity> identity) {
    // Only the storage functions are captured, so the chained work never reaches through the
    // manager itself.
    const auto deleteFn = m_options.storage.deleteFile;
    const auto identifyFn = m_options.storage.identify;
    chainPending(task, [deleteFn, identifyFn, path, identity]() -> QCoro::Task<> {
        // Without a recorded identity the file is deleted unconditionally.
        if (identity) {
            const std::optional<FileIdentity> now = co_await identifyFn(path);
            if (!isSameFile(*identity, now))
                co_return; // another download's file took the name meanwhile
        }
        co_await deleteFn(path);
    });
}

// Same ownership check as deleteFileLater, but not chained behind the task's pending closes.
QCoro::Task<> DownloadManager::deleteIfOwn(QString path, std::optional<FileIdentity> identity) {
    if (identity) {
        const std::optional<FileIdentity> now = co_await m_options.storage.identify(path);
        if (!isSameFile(*identity, now))
            co_return;
    }
    co_await m_options.storage.deleteFile(path);
}

void DownloadManager::deleteFile(const std::optional<QString>& path,
                                 std::optional<FileIdentity> identity) {
    // The task deleteIfOwn returns is not awaited; an absent or empty path deletes nothing.
    if (path && !path->isEmpty())
        deleteIfOwn(*path, std::move(identity));
}

} // namespace kvt
