// A new download whose name its folder already has: keep both (a free name), ask, overwrite or
// skip, as the settings say; and the file that is already the server's file, fetched before.
#include "core/downloads/download_manager.h"

#include "core/downloads/download_task.h"
#include "core/util/format.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace kvt {

namespace {

using Choice = ExistingFileQuestions::Choice;

// Rounds of asking within one run: each answer fetches the head again, and a server that names
// another taken file every time is not asked about forever (the next round keeps both).
constexpr int maxQuestions = 3;

QString folderFor(const SettingsStore* settings) {
    QString folder;
    if (settings && settings->downloadDirectory())
        folder = settings->downloadDirectory()->trimmed();
    if (folder.isEmpty())
        folder = standardDownloadFolder();
    return folder;
}

} // namespace

QCoro::Task<bool> DownloadManager::settleExistingFile(Run& run) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    // A partial file being continued or rewritten is the download's own.
    if (item->partialPath())
        co_return true;
    item->setReplaces(std::nullopt);
    if (std::exchange(task->keepBoth, false))
        co_return true;

    for (int round = 0;; ++round) {
        const QString folder = folderFor(m_settings);
        if (folder.isEmpty())
            co_return true; // no folder: nothing is written, nothing can be in the way
        // The very path the file would be opened at: the name as made safe for the folder,
        // which never leads out of it.
        const QString name = sanitize(item->fileName());
        const QString path = QDir::toNativeSeparators(QDir(folder).filePath(name));
        const std::optional<FileIdentity> existing = co_await m_options.storage.identify(path);
        if (isStale(run))
            co_return false;
        if (!existing)
            co_return true; // the name is free (or taken by a folder: a free name is chosen)

        const QString policy =
            m_settings ? m_settings->existingFilePolicy() : QStringLiteral("rename");
        std::optional<Choice> choice;
        if (run.answered && run.answered->first == path) {
            choice = run.answered->second;
        } else if (policy == QLatin1String("overwrite")) {
            choice = Choice::Overwrite;
        } else if (policy == QLatin1String("skip")) {
            choice = Choice::Skip;
        } else if (isServersFile(run, path, *existing)) {
            // Keeping both would only make a second copy of the same file.
            endAsAlreadyDownloaded(run, path, *existing);
            co_return false;
        } else if (policy != QLatin1String("ask") || round >= maxQuestions) {
            choice = Choice::Rename;
        }

        if (!choice) {
            // The connection is not held while the user thinks: the head is asked for again
            // once the answer is in.
            cancelReading(*task);
            ExistingFileQuestions::Question question;
            question.downloadId = item->id();
            question.fileName = name;
            question.folder = QDir::toNativeSeparators(folder);
            question.existingSize = existing->size;
            if (existing->modifiedMs >= 0)
                question.existingModified = QDateTime::fromMSecsSinceEpoch(existing->modifiedMs);
            question.newSize = run.length >= 0 ? item->totalBytes() : -1;
            if (item->lastModified())
                question.serverModified =
                    parseHttpDate(*item->lastModified(), QDateTime::currentDateTimeUtc());
            auto asked = std::make_shared<Completion>();
            auto answer = std::make_shared<std::optional<Choice>>();
            task->doneSignal = asked;
            item->setAskingAboutFile(true);
            notifyItem(item);
            const quint64 number = m_existingFiles->ask(question, [asked, answer](Choice c) {
                *answer = c;
                asked->complete();
            });
            QPointer<DownloadItem> guard(item);
            co_await *asked;
            if (guard) {
                guard->setAskingAboutFile(false);
                guard->notifyChanged();
            }
            if (run.self)
                m_existingFiles->withdraw(number);
            if (isStale(run))
                co_return false;
            if (task->doneSignal == asked)
                task->doneSignal.reset();
            if (!*answer)
                co_return false; // woken without an answer: only an interruption does that
            run.answered = std::make_pair(path, **answer);
            notifyItem(item);
            if (!co_await requestHead(run))
                co_return false;
            continue; // the answer may name the file differently this time
        }

        switch (*choice) {
        case Choice::Rename:
            co_return true;
        case Choice::Overwrite:
            // Written beside the old file under a free name, it takes the old one's place only
            // once it is whole: a download that fails or is stopped leaves the old file as it was.
            item->setReplaces(path);
            co_return true;
        case Choice::Skip:
            endAsSkipped(run);
            co_return false;
        }
        co_return true;
    }
}

bool DownloadManager::isServersFile(const Run& run, const QString& path,
                                    const FileIdentity& existing) const {
    const DownloadItem* item = run.item;
    if (run.length < 0 || item->totalBytes() <= 0 || existing.size != item->totalBytes())
        return false;
    // Dated as the server dates the file (to the second, as HTTP dates are).
    if (item->lastModified() && existing.modifiedMs >= 0) {
        const QDateTime served =
            parseHttpDate(*item->lastModified(), QDateTime::currentDateTimeUtc());
        if (served.isValid() && served.toSecsSinceEpoch() == existing.modifiedMs / 1000)
            return true;
    }
    // Or a finished download of the list wrote it from the same version of the file.
    for (const DownloadItem* other : m_items) {
        if (other == item || other->status() != Status::Completed || other->savedPath() != path)
            continue;
        if (other->fileIdentity() && !isSameFile(*other->fileIdentity(), existing))
            continue;
        const bool sameTag = item->etag() && other->etag() == item->etag();
        const bool sameDate = item->lastModified() && other->lastModified() == item->lastModified();
        if (sameTag || sameDate)
            return true;
    }
    return false;
}

void DownloadManager::endAsAlreadyDownloaded(Run& run, const QString& path,
                                             const FileIdentity& existing) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    cancelReading(*task);
    run.settledByExistingFile = true;
    item->setFileName(QFileInfo(path).fileName());
    item->setSavedPath(path);
    item->setFileIdentity(existing);
    item->setReceivedBytes(existing.size);
    item->setTotalBytes(existing.size);
    item->setNameOutcome(DownloadItem::AlreadyDownloaded);
    item->setStatus(Status::Completed);
    item->markRunStopped();
    item->resetSpeed();
    task->attempt = 0;
    releaseSlot(*task);
    persist();
    notifyItem(item);
    // Nothing was downloaded, so no "Download complete": the screen says what happened.
    emit alreadyDownloaded(item);
}

void DownloadManager::endAsSkipped(Run& run) {
    const TaskPtr task = run.task;
    DownloadItem* item = run.item;
    cancelReading(*task);
    run.settledByExistingFile = true;
    item->setNameOutcome(DownloadItem::Skipped);
    // Not a failure of the transfer: the note says why nothing was fetched, and a start tries
    // again (under whatever the settings then say).
    item->setError(QStringLiteral("Skipped: a file with that name exists"));
    item->setStatus(Status::Failed);
    item->markRunStopped();
    item->resetSpeed();
    task->attempt = 0;
    releaseSlot(*task);
    persist();
    notifyItem(item);
}

QString DownloadManager::replaceExisting(DownloadItem* item, const QString& written) {
    const QString target = *item->replaces();
    if (written == target)
        return written;
    // One step that replaces the old file: there is never a moment without either file.
    std::error_code failure;
    std::filesystem::rename(std::filesystem::path(written.toStdWString()),
                            std::filesystem::path(target.toStdWString()), failure);
    const QString at = failure ? written : target;
    // Where it could not take the old file's place, it stays beside it under its own name.
    item->setFileName(QFileInfo(at).fileName());
    return at;
}

bool DownloadManager::downloadAgain(DownloadItem* item) {
    if (!contains(item) || item->status() != Status::Completed ||
        item->nameOutcome() != DownloadItem::AlreadyDownloaded)
        return false;
    // The file in the folder stands for no download any more: the new one is a file of its own.
    item->setSavedPath(std::nullopt);
    item->setFileIdentity(std::nullopt);
    item->setReceivedBytes(0);
    item->setNameOutcome(DownloadItem::NoOutcome);
    item->setStatus(Status::Queued);
    item->resetElapsed();
    TaskPtr& task = m_tasks[item->id()];
    if (!task) {
        task = std::make_shared<Task>();
        task->item = item;
    }
    task->keepBoth = true;
    notifyItem(item);
    start(item);
    return true;
}

} // namespace kvt
