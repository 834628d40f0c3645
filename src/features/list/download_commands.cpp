/*
 * Carries out what QML asks of one download, checking manager, item and rules when the call runs
 * rather than when its button was drawn. Starts, and pauses and stops that lose nothing, go to the
 * manager. Pauses or stops that would discard work, and opening, hashing and deleting, leave as
 * signals, the list-taking ones as a list of one.
 */
#include "features/list/download_commands.h"

#include "features/shared/download_rules.h"
#include "features/shared/speed_caps.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kvt {

void DownloadCommands::setManager(DownloadManager* manager) {
    // Setting the same manager again emits nothing.
    if (m_manager == manager)
        return;
    m_manager = manager;
    emit managerChanged();
}

void DownloadCommands::start(DownloadItem* item) {
    if (m_manager && item && rules::canStart(*item))
        m_manager->start(item);
}

void DownloadCommands::pause(DownloadItem* item) {
    if (!m_manager || !item || !rules::canPause(*item))
        return;
    // A pause that would make the download start over goes to the main screen to confirm.
    if (rules::pauseLosesWork(*item))
        emit pauseRequested({item});
    else
        m_manager->pause(item);
}

void DownloadCommands::stop(DownloadItem* item) {
    if (!m_manager || !item || !rules::canStop(*item))
        return;
    // Nothing received means nothing lost, so the manager stops it without asking.
    if (item->receivedBytes() > 0)
        emit stopRequested({item});
    else
        m_manager->stop(item);
}

void DownloadCommands::openLocation(DownloadItem* item) {
    if (item)
        emit openLocationRequested(item);
}

void DownloadCommands::open(DownloadItem* item) {
    if (item && item->status() == Status::Completed && rules::canOpenLocation(*item))
        emit openRequested(item);
}

void DownloadCommands::copySha256(DownloadItem* item) {
    if (item && item->status() == Status::Completed)
        emit copySha256Requested(item);
}

void DownloadCommands::remove(DownloadItem* item) {
    if (item)
        emit deleteRequested({item});
}

void DownloadCommands::copyLink(DownloadItem* item) const {
    if (item && QGuiApplication::clipboard())
        QGuiApplication::clipboard()->setText(item->url());
}

void DownloadCommands::setSpeedLimit(DownloadItem* item, qint64 bytesPerSecond) {
    if (m_manager && item)
        m_manager->setSpeedLimit(item, bytesPerSecond);
}

QList<qreal> DownloadCommands::speedLimitPresets() {
    // The leading 0 stands for "No limit", so with n caps both preset lists hold n + 1 entries
    // that match index for index.
    QList<qreal> presets{0};
    for (const qint64 preset : speedCapPresets())
        presets.append(qreal(preset));
    return presets;
}

QStringList DownloadCommands::speedLimitPresetTexts() {
    QStringList texts{QStringLiteral("No limit")};
    for (const qint64 preset : speedCapPresets())
        texts.append(speedCapText(preset));
    return texts;
}

} // namespace kvt
