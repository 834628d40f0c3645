/*
 * Drives the main screen from a download manager: it keeps the sidebar counts, the speed text and
 * the usage-limit banner current, and runs the menu's commands. setManager wires the manager's
 * list signals to handlers that keep m_order, m_seen, m_running and m_tally in step one download
 * at a time, falling back to recount whenever a position is out of range. publishCounts and
 * onTransferChanged then emit only when the shown text changed. Commands that may ask the user are
 * coroutines: each holds this object, the manager and the downloads in QPointers across every
 * co_await, checks them again once the dialog answers, and reports through the notice signal.
 */
#include "features/menu/main_menu_logic.h"

#include "core/util/format.h"
#include "features/menu/add_download_form.h"
#include "features/menu/confirm_texts.h"
#include "features/menu/notice_texts.h"
#include "features/shared/download_rules.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

namespace kvt {

// total moves for every download, including one passed as -1. For example, a web page's request
// waiting for the user adds 1 to total and to no other figure, so total can exceed the sum of the
// five states.
void MainMenuLogic::Tally::adjust(int state, int by) {
    total += by;
    if (state < 0)
        return;
    switch (Status(state)) {
    case Status::Downloading:
        downloading += by;
        break;
    case Status::Completed:
        completed += by;
        break;
    case Status::Paused:
        paused += by;
        break;
    case Status::Failed:
        failed += by;
        break;
    case Status::Queued:
        queued += by;
        break;
    }
}

// Counting at once gives the counts property six "0" entries and a speed text of "0.00" before any
// manager is set, because m_speed and the usage fields start at -1 and so always differ on the
// first pass.
MainMenuLogic::MainMenuLogic(QObject* parent) : QObject(parent) {
    recount();
}

MainMenuLogic::~MainMenuLogic() {
    // The flag is shared with the hashes still running from copySha256Task, so they can see it
    // after this object is gone.
    m_hashStop->store(true);
}

void MainMenuLogic::setManager(DownloadManager* manager) {
    if (manager == m_manager)
        return;
    // Connections to the previous manager are cut first, so a manager that was replaced can no
    // longer change the counts.
    for (const QMetaObject::Connection& connection : std::as_const(m_managerConnections))
        disconnect(connection);
    m_managerConnections.clear();
    m_manager = manager;
    if (manager) {
        m_managerConnections = {
            connect(manager, &DownloadManager::itemChanged, this, &MainMenuLogic::onItemChanged),
            connect(manager, &DownloadManager::itemInserted, this, &MainMenuLogic::onItemInserted),
            connect(manager, &DownloadManager::itemsRemoved, this, &MainMenuLogic::onItemsRemoved),
            connect(manager, &DownloadManager::itemMoved, this, &MainMenuLogic::onItemMoved),
            connect(manager, &DownloadManager::listReset, this, &MainMenuLogic::recount),
            connect(manager, &DownloadManager::changed, this, &MainMenuLogic::onTransferChanged),
            connect(manager, &QObject::destroyed, this, &MainMenuLogic::recount),
            connect(manager, &DownloadManager::alreadyDownloaded, this,
                    [this](DownloadItem* item) { offerAlreadyDownloaded(item); }),
        };
    }
    // Listeners hear of the new manager before the counts are rebuilt from its list.
    emit managerChanged();
    recount();
}

void MainMenuLogic::setDialogs(ScreenDialogs* dialogs) {
    if (dialogs == m_dialogs)
        return;
    m_dialogs = dialogs;
    emit dialogsChanged();
}

void MainMenuLogic::setSettings(SettingsStore* settings) {
    if (settings == m_settings)
        return;
    m_settings = settings;
    emit settingsChanged();
}

void MainMenuLogic::setSchedule(DownloadSchedule* schedule) {
    if (schedule == m_schedule)
        return;
    m_schedule = schedule;
    // The schedule and the when-done choice share the settings notify signal with the settings
    // store.
    emit settingsChanged();
}

void MainMenuLogic::setWhenDone(WhenDone* whenDone) {
    if (whenDone == m_whenDone)
        return;
    m_whenDone = whenDone;
    emit settingsChanged();
}

QVariantList MainMenuLogic::entries() {
    QVariantList list;
    for (const MenuEntry& entry : menuEntries())
        list.append(QVariant::fromValue(entry));
    return list;
}

// --- Counts ---------------------------------------------------------------------------------
// The manager announces every received chunk. The counts change only when a download comes, goes
// or changes state, so they follow those signals; a chunk costs a look-up of its download.

void MainMenuLogic::recount() {
    // Everything is rebuilt from scratch. The incremental handlers below call this whenever a
    // signal's positions do not fit m_order.
    m_order.clear();
    m_seen.clear();
    m_running.clear();
    m_tally = {};
    if (m_manager) {
        const QList<DownloadItem*> items = m_manager->items();
        m_order.reserve(items.size());
        m_seen.reserve(items.size());
        for (DownloadItem* item : items) {
            m_order.append(item);
            track(item);
        }
    }
    publishCounts();
    // m_running was rebuilt, so the speed sum and the usage banner are worked out again as well.
    onTransferChanged();
}

namespace {

// The state a download counts under: a web page's request that waits for the user never
// started, so it counts under none of the sections' states (-1).
int countedStatus(const DownloadItem& item) {
    return rules::waitsForUser(item) ? -1 : int(item.status());
}

} // namespace

void MainMenuLogic::track(DownloadItem* item) {
    const int status = countedStatus(*item);
    m_seen.insert(item, status);
    m_tally.adjust(status, 1);
    // m_running follows the download's own state rather than the counted one; its speeds make the
    // total in onTransferChanged.
    if (item->status() == Status::Downloading)
        m_running.append(item);
}

void MainMenuLogic::untrack(const DownloadItem* item) {
    const auto seen = m_seen.constFind(item);
    // An untracked download changes nothing, so calling this twice for the same download is
    // harmless.
    if (seen == m_seen.constEnd())
        return;
    m_tally.adjust(*seen, -1);
    if (*seen == int(Status::Downloading))
        m_running.removeOne(item);
    m_seen.erase(seen);
}

void MainMenuLogic::onItemChanged(DownloadItem* item) {
    const auto seen = m_seen.constFind(item);
    // Most of these signals come from progress on a download whose counted state is unchanged:
    // they cost one hash look-up and then return here.
    if (seen == m_seen.constEnd() || *seen == countedStatus(*item))
        return;
    untrack(item);
    track(item);
    publishCounts();
}

void MainMenuLogic::onItemInserted(int index) {
    const QList<DownloadItem*> items = m_manager ? m_manager->items() : QList<DownloadItem*>();
    // index may equal m_order.size(), which appends. For example, with 4 downloads tracked, an
    // insert at 4 adds a fifth at the end.
    if (index < 0 || index >= items.size() || index > m_order.size()) {
        recount(); // out of step: count afresh rather than show a wrong figure
        return;
    }
    DownloadItem* item = items[index];
    m_order.insert(index, item);
    track(item);
    publishCounts();
}

void MainMenuLogic::onItemsRemoved(int first, int last) {
    // The range is inclusive. For example, first 2 and last 4 untracks three downloads and removes
    // three positions.
    if (first < 0 || last < first || last >= m_order.size()) {
        recount();
        return;
    }
    // The downloads are untracked while m_order still holds them at the reported positions;
    // removing the positions first would lose which downloads they were.
    for (int row = first; row <= last; ++row)
        untrack(m_order[row]);
    m_order.remove(first, last - first + 1);
    publishCounts();
}

void MainMenuLogic::onItemMoved(int from, int to) {
    if (from < 0 || to < 0 || from >= m_order.size() || to >= m_order.size()) {
        recount();
        return;
    }
    m_order.move(from, to); // the counts stay as they are
}

void MainMenuLogic::publishCounts() {
    // The order here is the order the counts property documents: all, downloading, completed,
    // paused, failed, queued.
    QStringList counts{QString::number(m_tally.total),     QString::number(m_tally.downloading),
                       QString::number(m_tally.completed), QString::number(m_tally.paused),
                       QString::number(m_tally.failed),    QString::number(m_tally.queued)};
    if (counts == m_counts)
        return;
    m_counts = std::move(counts);
    emit countsChanged();
}

// The banner and the speed tile: worked out from the running downloads and the usage figures,
// and announced only when what they show changed.
void MainMenuLogic::onTransferChanged() {
    double speed = 0;
    for (const DownloadItem* item : std::as_const(m_running))
        speed += item->speedMonitor()->downloadMBps();
    const qint64 used = m_manager ? m_manager->usedBytes() : 0;
    const qint64 limit = m_manager ? m_manager->usageLimit() : 0;
    const bool reached = m_manager && m_manager->isUsageLimitReached();
    bool changed = false;
    if (speed != m_speed) {
        m_speed = speed;
        const QString text = QString::number(speed, 'f', 2);
        // Only the two-decimal text decides whether to emit. For example, a move from 1.731 to
        // 1.734 keeps "1.73" and emits nothing, but m_speed still takes the new value.
        changed = text != m_speedText;
        m_speedText = text;
    }
    if (used != m_usedBytes || limit != m_usageLimit || reached != m_usageLimitReached) {
        m_usedBytes = used;
        m_usageLimit = limit;
        m_usageLimitReached = reached;
        const QString text =
            reached ? QStringLiteral("Usage limit reached: %1 of %2 used. Downloads are paused "
                                     "until you raise the limit in Settings or reset the usage.")
                          .arg(formatBytes(used), formatBytes(limit))
                    : QString();
        // Any change among used, limit or reached emits, even when the banner text stays empty.
        changed = true;
        m_usageLimitText = text;
    }
    if (changed)
        emit transferChanged();
}

int MainMenuLogic::count(bool (*rule)(const DownloadItem&)) const {
    if (!m_manager)
        return 0;
    // Counts the manager's whole list on each call, unlike the tallies, which are kept up to date.
    return m_manager->countWhere([rule](const DownloadItem* item) { return rule(*item); });
}

// --- Commands -------------------------------------------------------------------------------

void MainMenuLogic::handleSelection(int index) {
    if (index != m_selectedIndex && index >= 0 && index < menuEntries().size()) {
        m_selectedIndex = index;
        emit selectedIndexChanged();
    }
    emit closeMenuRequested();
}

void MainMenuLogic::addDownload(const QString& initialLinks) {
    // Starts the task and does not wait for it; the same holds for every other command wrapper
    // that calls a Task.
    addDownloadTask(initialLinks);
}

QCoro::Task<> MainMenuLogic::addDownloadTask(QString initialLinks) {
    if (!m_dialogs)
        co_return;
    // This object and the manager may go away while the dialog is open, so both are watched from
    // here on.
    QPointer<MainMenuLogic> self(this);
    QPointer<DownloadManager> manager(m_manager);
    if (initialLinks.isEmpty())
        initialLinks = clipboardLinks();
    const std::optional<QList<DownloadRequest>> answer =
        co_await m_dialogs->showAddDownloadDialog(initialLinks);
    if (!answer || answer->isEmpty() || !manager)
        co_return;
    // A link already in the list would come back as "name (1).ext": the user says whether
    // that is meant, or is shown the download listed.
    QList<DownloadRequest> adding;
    QList<DownloadRequest> listedRequests;
    QStringList listedNames;
    DownloadItem* firstListed = nullptr;
    for (const DownloadRequest& request : *answer) {
        DownloadItem* listed = nullptr;
        for (DownloadItem* item : manager->items()) {
            // The entered link is trimmed before comparing, and each link is compared only with
            // downloads already listed. Two equal new links in one answer are both added.
            if (item->url() == request.url.trimmed()) {
                listed = item;
                break;
            }
        }
        if (!listed) {
            adding.append(request);
            continue;
        }
        listedRequests.append(request);
        listedNames.append(listed->fileName());
        if (!firstListed)
            firstListed = listed;
    }
    QPointer<DownloadItem> shown(firstListed);
    if (!listedRequests.isEmpty()) {
        std::optional<bool> again;
        if (self && m_dialogs)
            again = co_await m_dialogs->showAlreadyListedDialog(
                confirm::alreadyListedQuestion(listedNames));
        if (!manager)
            co_return;
        // Accepting adds the listed links after the new ones. Declining reveals the first listed
        // download. Dismissing the dialog (no answer) does neither, but the new links are still
        // added.
        if (again.value_or(false))
            adding.append(listedRequests);
        else if (again && self && shown) {
            // Every download shows under "All Downloads", whatever its state.
            handleSelection(0);
            emit revealRequested(shown);
        }
    }
    if (adding.isEmpty())
        co_return;
    // The user asked for these links: they are added even when the screen went away meanwhile;
    // only the notice needs the screen.
    for (const DownloadRequest& request : std::as_const(adding))
        manager->add(request);
    if (self)
        showMessage(
            notices::added(static_cast<int>(adding.size()), manager->isUsageLimitReached()));
}

QCoro::Task<> MainMenuLogic::offerAlreadyDownloaded(DownloadItem* item) {
    // This task is started from the manager's alreadyDownloaded signal through the lambda in
    // setManager.
    if (!m_dialogs || !item)
        co_return;
    QPointer<MainMenuLogic> self(this);
    QPointer<DownloadManager> manager(m_manager);
    QPointer<DownloadItem> shown(item);
    const std::optional<bool> again = co_await m_dialogs->showAlreadyDownloadedDialog(
        confirm::alreadyDownloadedQuestion(item->fileName()));
    if (!again || !manager || !shown)
        co_return;
    if (*again) {
        // The notice appears only when the manager reports that the download started again.
        if (manager->downloadAgain(shown) && self)
            showMessage(QStringLiteral("Downloading %1 again").arg(shown->fileName()));
    } else if (self) {
        handleSelection(0);
        emit revealRequested(shown);
    }
}

void MainMenuLogic::startAll() {
    if (!m_manager)
        return;
    if (m_manager->isUsageLimitReached()) {
        showMessage(notices::usageLimitRefusal);
        return;
    }
    // The count is taken before startAll, while the downloads it will start still match the rule.
    const int n = count(rules::startsWithStartAll);
    m_manager->startAll();
    showMessage(notices::started(n));
}

void MainMenuLogic::pauseAll() {
    pauseAllTask();
}

QCoro::Task<> MainMenuLogic::pauseAllTask() {
    if (!m_manager)
        co_return;
    QList<DownloadItem*> running;
    for (DownloadItem* item : m_manager->items()) {
        if (rules::canPause(*item))
            running.append(item);
    }
    QPointer<MainMenuLogic> self(this);
    if (!running.isEmpty()) {
        // The user is asked only when something can be paused. confirmPause itself asks only about
        // downloads that would lose work.
        const bool go = co_await confirmPause(running);
        if (!go)
            co_return;
    }
    if (!self || !m_manager)
        co_return;
    // Counted after the answer, since downloads may have changed state while the dialog was open.
    const int n = count(rules::canPause);
    m_manager->pauseAll();
    showMessage(notices::paused(n));
}

void MainMenuLogic::pauseItems(const QList<QObject*>& items) {
    QList<DownloadItem*> list;
    for (QObject* object : items) {
        if (auto* item = qobject_cast<DownloadItem*>(object))
            list.append(item);
    }
    pauseItemsTask(list);
}

QCoro::Task<> MainMenuLogic::pauseItemsTask(QList<DownloadItem*> items) {
    if (!m_manager)
        co_return;
    // `pausable` and `guarded` hold the same downloads: the plain list names them in the question,
    // and the guarded one survives downloads removed while it is open.
    QList<QPointer<DownloadItem>> guarded;
    QList<DownloadItem*> pausable;
    for (DownloadItem* item : std::as_const(items)) {
        if (item && rules::canPause(*item)) {
            pausable.append(item);
            guarded.append(item);
        }
    }
    if (pausable.isEmpty())
        co_return;
    QPointer<DownloadManager> manager(m_manager);
    const bool go = co_await confirmPause(pausable);
    if (!go || !manager)
        co_return;
    for (const QPointer<DownloadItem>& item : std::as_const(guarded)) {
        // Checked again because a download may have finished or been paused while the user was
        // deciding; no notice follows a pause of chosen downloads.
        if (item && rules::canPause(*item))
            manager->pause(item);
    }
}

QCoro::Task<bool> MainMenuLogic::confirmPause(QList<DownloadItem*> items) {
    QStringList names;
    for (const DownloadItem* item : std::as_const(items)) {
        // Only downloads that would start over are named. When there are none, the pause goes
        // ahead without a question.
        if (rules::pauseLosesWork(*item))
            names.append(item->fileName());
    }
    if (names.isEmpty())
        co_return true;
    // With no dialogs to ask, a pause that loses work is refused. A dismissed dialog also counts
    // as a no.
    if (!m_dialogs)
        co_return false;
    const std::optional<bool> answer =
        co_await m_dialogs->showPauseDownloadDialog(confirm::pauseQuestion(names));
    co_return answer.value_or(false);
}

QCoro::Task<bool> MainMenuLogic::confirmStop(QList<DownloadItem*> items) {
    QStringList names;
    qint64 bytes = 0;
    for (const DownloadItem* item : std::as_const(items)) {
        // Every download is named, but the question is asked only if their received bytes add up
        // to more than zero. For example, downloads holding 0 and 17 MB are both named, with 17 MB
        // to discard.
        names.append(item->fileName());
        bytes += item->receivedBytes();
    }
    if (bytes <= 0)
        co_return true;
    if (!m_dialogs)
        co_return false;
    const std::optional<bool> answer =
        co_await m_dialogs->showStopDownloadDialog(confirm::stopQuestion(names, bytes));
    co_return answer.value_or(false);
}

void MainMenuLogic::stopAll() {
    stopAllTask();
}

QCoro::Task<> MainMenuLogic::stopAllTask() {
    if (!m_manager)
        co_return;
    QList<DownloadItem*> stoppable;
    for (DownloadItem* item : m_manager->items()) {
        if (rules::canStop(*item))
            stoppable.append(item);
    }
    // With nothing stoppable, the user still gets a notice with a count of 0.
    if (stoppable.isEmpty()) {
        showMessage(notices::stopped(0));
        co_return;
    }
    QPointer<MainMenuLogic> self(this);
    const bool go = co_await confirmStop(stoppable);
    if (!go || !self || !m_manager)
        co_return;
    // Counted again: downloads may have finished or been stopped while the question was open.
    const int n = count(rules::canStop);
    m_manager->stopAll();
    showMessage(notices::stopped(n));
}

void MainMenuLogic::stopItems(const QList<QObject*>& items) {
    QList<DownloadItem*> list;
    for (QObject* object : items) {
        if (auto* item = qobject_cast<DownloadItem*>(object))
            list.append(item);
    }
    stopItemsTask(list);
}

QCoro::Task<> MainMenuLogic::stopItemsTask(QList<DownloadItem*> items) {
    if (!m_manager)
        co_return;
    QList<QPointer<DownloadItem>> guarded;
    QList<DownloadItem*> stoppable;
    for (DownloadItem* item : std::as_const(items)) {
        if (item && rules::canStop(*item)) {
            stoppable.append(item);
            guarded.append(item);
        }
    }
    if (stoppable.isEmpty())
        co_return;
    QPointer<MainMenuLogic> self(this);
    QPointer<DownloadManager> manager(m_manager);
    const bool go = co_await confirmStop(stoppable);
    if (!go || !manager)
        co_return;
    // n counts only the downloads still stoppable after the answer, which can be fewer than were
    // asked about.
    int n = 0;
    for (const QPointer<DownloadItem>& item : std::as_const(guarded)) {
        if (item && rules::canStop(*item)) {
            manager->stop(item);
            ++n;
        }
    }
    // A single download stops without a notice; two or more get one.
    if (self && stoppable.size() > 1)
        showMessage(notices::stopped(n));
}

void MainMenuLogic::deleteFinished() {
    if (!m_manager)
        return;
    QList<DownloadItem*> finished;
    for (DownloadItem* item : m_manager->items()) {
        if (rules::isFinished(*item))
            finished.append(item);
    }
    if (finished.isEmpty()) {
        showMessage(notices::noFinished);
        return;
    }
    // The "finished" kind words the title, as in "Delete 10 finished downloads?".
    deleteItemsTask(finished, QStringLiteral("finished"));
}

void MainMenuLogic::deleteItems(const QList<QObject*>& items) {
    QList<DownloadItem*> list;
    for (QObject* object : items) {
        if (auto* item = qobject_cast<DownloadItem*>(object))
            list.append(item);
    }
    deleteItemsTask(list);
}

QCoro::Task<> MainMenuLogic::deleteItemsTask(QList<DownloadItem*> items, QString kind) {
    if (items.isEmpty() || !m_manager)
        co_return;
    QPointer<MainMenuLogic> self(this);
    QPointer<DownloadManager> manager(m_manager);
    // The downloads may be removed by someone else while the dialog is open.
    QList<QPointer<DownloadItem>> guarded;
    bool anyFile = false;
    QStringList names;
    for (DownloadItem* item : items) {
        guarded.append(item);
        names.append(item->fileName());
        // The user is asked only if some download has a saved or partial file. Otherwise the
        // entries are removed with deleteFiles false and no dialog.
        anyFile = anyFile || item->savedPath() || item->partialPath();
    }
    bool deleteFiles = false;
    QPointer<SettingsStore> settings(m_settings);
    // A remembered answer stands in for the dialog until it is cleared in Settings.
    const QString remembered = settings ? settings->rememberedRemoval() : QString();
    if (anyFile && !remembered.isEmpty()) {
        // Any remembered value other than "delete" keeps the files.
        deleteFiles = remembered == QLatin1String("delete");
    } else if (anyFile) {
        if (!m_dialogs)
            co_return;
        QPointer<ScreenDialogs> dialogs(m_dialogs);
        const std::optional<DeleteChoice::Value> choice =
            co_await m_dialogs->showDeleteDownloadDialog(static_cast<int>(items.size()),
                                                         confirm::deleteTitle(names, kind),
                                                         confirm::deleteQuestion(names));
        // Dismissing the dialog cancels the whole removal.
        if (!choice)
            co_return;
        deleteFiles = *choice == DeleteChoice::AppAndFile;
        // The remember box is read from the dialogs after the answer, and the answer is saved
        // before any download is removed.
        if (dialogs && dialogs->deleteRemembered() && settings)
            co_await settings->setRememberedRemoval(deleteFiles ? QStringLiteral("delete")
                                                                : QStringLiteral("keep"));
    }
    if (!manager)
        co_return;
    const bool toTrash = deleteFiles && settings && settings->deleteToTrash();
    QList<DownloadItem*> still;
    // Only downloads that still exist are handed to the manager.
    for (const QPointer<DownloadItem>& item : guarded) {
        if (item)
            still.append(item);
    }
    manager->remove(still, deleteFiles);
    if (self)
        showMessage(notices::deleted(static_cast<int>(items.size()), deleteFiles, toTrash));
}

void MainMenuLogic::openLocation(DownloadItem* item) {
    openLocationTask(item);
}

QCoro::Task<> MainMenuLogic::openLocationTask(DownloadItem* item) {
    if (!item || !m_manager)
        co_return;
    if (!rules::canOpenLocation(*item)) {
        showMessage(notices::noSavedFile);
        co_return;
    }
    QPointer<MainMenuLogic> self(this);
    QPointer<DownloadManager> manager(m_manager);
    // The manager's reveal is awaited, and its result decides whether a failure notice follows.
    const bool opened = co_await manager->reveal(item);
    if (!opened && self)
        showMessage(notices::revealFailed);
}

void MainMenuLogic::copySha256(DownloadItem* item) {
    copySha256Task(item);
}

QCoro::Task<> MainMenuLogic::copySha256Task(DownloadItem* item) {
    if (!item)
        co_return;
    // Only a completed download with a saved path can be hashed; any other case gets the same
    // notice as a missing file.
    if (item->status() != Status::Completed || item->savedPathText().isEmpty()) {
        showMessage(notices::noSavedFile);
        co_return;
    }
    QPointer<MainMenuLogic> self(this);
    // Name and path are copied before waiting, since the download may go away during a long hash.
    const QString name = item->fileName();
    const QString path = item->savedPathText();
    showMessage(notices::hashing(name));
    // The destructor sets m_hashStop, which lets the hash of a large file end when this object
    // goes.
    const FileHash hash = co_await hashFile(path, QCryptographicHash::Sha256, -1, m_hashStop);
    // Once this object is gone, nothing is put on the clipboard and no notice is sent.
    if (!self)
        co_return;
    if (hash.error) {
        showMessage(notices::hashFailed(name, hash.missing, *hash.error));
        co_return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(hash.hex);
    showMessage(notices::hashCopied(name));
}

void MainMenuLogic::reportOpenFailure(DownloadItem* item) {
    if (!item)
        return;
    const QString path = item->savedPathText();
    // The notice is told whether the saved file still exists, so it can give the reason why the
    // file did not open.
    showMessage(notices::openFailed(item->fileName(), !path.isEmpty() && QFileInfo::exists(path)));
}

void MainMenuLogic::showMessage(const QString& text) {
    // Every notice of the commands above goes out through this one signal.
    emit notice(text);
}

QString MainMenuLogic::clipboardLinks() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // With no clipboard available, the add dialog opens with no links filled in.
    return clipboard ? AddDownloadForm::linksIn(clipboard->text()) : QString();
}

} // namespace kvt
