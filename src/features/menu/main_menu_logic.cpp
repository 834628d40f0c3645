#include "features/menu/main_menu_logic.h"

#include "core/util/format.h"
#include "features/menu/add_download_form.h"
#include "features/menu/notice_texts.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kvt {

MainMenuLogic::MainMenuLogic(QObject* parent) : QObject(parent) {
    onManagerChanged();
}

void MainMenuLogic::setManager(DownloadManager* manager) {
    if (manager == m_manager)
        return;
    disconnect(m_managerConnection);
    m_manager = manager;
    if (manager)
        m_managerConnection =
            connect(manager, &DownloadManager::changed, this, &MainMenuLogic::onManagerChanged);
    emit managerChanged();
    onManagerChanged();
}

void MainMenuLogic::setDialogs(ScreenDialogs* dialogs) {
    if (dialogs == m_dialogs)
        return;
    m_dialogs = dialogs;
    emit dialogsChanged();
}

QVariantList MainMenuLogic::entries() {
    QVariantList list;
    for (const MenuEntry& entry : menuEntries())
        list.append(QVariant::fromValue(entry));
    return list;
}

// The manager announces every chunk; the screen hears of a change only when what it shows did.
void MainMenuLogic::onManagerChanged() {
    const QStringList counts = downloadCounts();
    if (counts != m_counts) {
        m_counts = counts;
        emit countsChanged();
    }
    const QString usage = usageLimitText();
    const QString speed = downloadSpeedText();
    if (usage != m_usageLimitText || speed != m_speedText) {
        m_usageLimitText = usage;
        m_speedText = speed;
        emit transferChanged();
    }
}

int MainMenuLogic::count(std::initializer_list<Status> statuses) const {
    if (!m_manager)
        return 0;
    return m_manager->countWhere([statuses](const DownloadItem* item) {
        return std::find(statuses.begin(), statuses.end(), item->status()) != statuses.end();
    });
}

QStringList MainMenuLogic::downloadCounts() const {
    const int total = m_manager ? m_manager->count() : 0;
    return {QString::number(total), QString::number(count({Status::Downloading})),
            QString::number(count({Status::Completed})), QString::number(count({Status::Paused})),
            QString::number(count({Status::Failed}))};
}

QString MainMenuLogic::usageLimitText() const {
    if (!m_manager || !m_manager->isUsageLimitReached())
        return QString();
    return QStringLiteral(
               "Usage limit reached: %1 of %2 used. Downloads are paused until you raise "
               "the limit in Settings or reset the usage.")
        .arg(formatBytes(m_manager->usedBytes()), formatBytes(m_manager->usageLimit()));
}

QString MainMenuLogic::downloadSpeedText() const {
    const double speed = m_manager ? m_manager->downloadMBps() : 0.0;
    return QString::number(speed, 'f', 2);
}

void MainMenuLogic::handleSelection(int index) {
    if (index != m_selectedIndex && index >= 0 && index < menuEntries().size()) {
        m_selectedIndex = index;
        emit selectedIndexChanged();
    }
    emit closeMenuRequested();
}

void MainMenuLogic::addDownload(const QString& initialLinks) {
    addDownloadTask(initialLinks);
}

QCoro::Task<> MainMenuLogic::addDownloadTask(QString initialLinks) {
    if (!m_dialogs)
        co_return;
    QPointer<MainMenuLogic> self(this);
    QPointer<DownloadManager> manager(m_manager);
    if (initialLinks.isEmpty())
        initialLinks = clipboardLinks();
    const std::optional<QList<DownloadRequest>> answer =
        co_await m_dialogs->showAddDownloadDialog(initialLinks);
    if (!answer || answer->isEmpty() || !manager)
        co_return;
    // The user asked for these links: they are added even when the screen went away meanwhile;
    // only the notice needs the screen.
    for (const DownloadRequest& request : *answer)
        manager->add(request.url, request.fileName);
    if (self)
        showMessage(
            notices::added(static_cast<int>(answer->size()), manager->isUsageLimitReached()));
}

void MainMenuLogic::startAll() {
    if (!m_manager)
        return;
    if (m_manager->isUsageLimitReached()) {
        showMessage(notices::usageLimitRefusal);
        return;
    }
    const int n = count({Status::Queued, Status::Paused, Status::Failed});
    m_manager->startAll();
    showMessage(notices::started(n));
}

void MainMenuLogic::pauseAll() {
    if (!m_manager)
        return;
    const int n = count({Status::Downloading});
    m_manager->pauseAll();
    showMessage(notices::paused(n));
}

void MainMenuLogic::stopAll() {
    if (!m_manager)
        return;
    const int n = count({Status::Downloading, Status::Paused});
    m_manager->stopAll();
    showMessage(notices::stopped(n));
}

void MainMenuLogic::deleteFinished() {
    if (!m_manager)
        return;
    QList<DownloadItem*> finished;
    for (DownloadItem* item : m_manager->items()) {
        if (item->status() == Status::Completed || item->status() == Status::Failed)
            finished.append(item);
    }
    if (finished.isEmpty()) {
        showMessage(notices::noFinished);
        return;
    }
    deleteItemsTask(finished);
}

void MainMenuLogic::deleteItems(const QVariantList& items) {
    QList<DownloadItem*> list;
    for (const QVariant& value : items) {
        if (auto* item = qobject_cast<DownloadItem*>(value.value<QObject*>()))
            list.append(item);
    }
    deleteItemsTask(list);
}

QCoro::Task<> MainMenuLogic::deleteItemsTask(QList<DownloadItem*> items) {
    if (items.isEmpty() || !m_manager)
        co_return;
    QPointer<MainMenuLogic> self(this);
    QPointer<DownloadManager> manager(m_manager);
    // The downloads may be removed by someone else while the dialog is open.
    QList<QPointer<DownloadItem>> guarded;
    bool anyFile = false;
    for (DownloadItem* item : items) {
        guarded.append(item);
        anyFile = anyFile || item->savedPath() || item->partialPath();
    }
    bool deleteFiles = false;
    if (anyFile) {
        if (!m_dialogs)
            co_return;
        const std::optional<DeleteChoice::Value> choice =
            co_await m_dialogs->showDeleteDownloadDialog(static_cast<int>(items.size()));
        if (!choice)
            co_return;
        deleteFiles = *choice == DeleteChoice::AppAndFile;
    }
    if (!manager)
        co_return;
    QList<DownloadItem*> still;
    for (const QPointer<DownloadItem>& item : guarded) {
        if (item)
            still.append(item);
    }
    manager->remove(still, deleteFiles);
    if (self)
        showMessage(notices::deleted(static_cast<int>(items.size()), deleteFiles));
}

void MainMenuLogic::openLocation(QObject* item) {
    openLocationTask(qobject_cast<DownloadItem*>(item));
}

QCoro::Task<> MainMenuLogic::openLocationTask(DownloadItem* item) {
    if (!item || !m_manager)
        co_return;
    if (!item->savedPath()) {
        showMessage(notices::noSavedFile);
        co_return;
    }
    QPointer<MainMenuLogic> self(this);
    QPointer<DownloadManager> manager(m_manager);
    const bool opened = co_await manager->reveal(item);
    if (!opened && self)
        showMessage(notices::revealFailed);
}

void MainMenuLogic::showMessage(const QString& text) {
    emit notice(text);
}

QString MainMenuLogic::clipboardLinks() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? AddDownloadForm::linksIn(clipboard->text()) : QString();
}

} // namespace kvt
