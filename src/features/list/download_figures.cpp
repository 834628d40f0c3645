/*
 * Turns one download into the texts and flags that the details panel and row menu read, and gives
 * each state its label, colour and icon. DownloadFigures forwards the followed item's changed
 * signal as its own. That signal is the notify of every property but item, so all of them are read
 * again together. StatusLook handles four states of its own and passes any other shown state to
 * the Status overloads by value.
 */
#include "features/list/download_figures.h"

#include "core/themes/app_theme.h"
#include "features/list/download_texts.h"
#include "features/shared/download_rules.h"

#include <QLocale>

namespace kvt {

DownloadFigures::DownloadFigures(QObject* parent) : QObject(parent) {}

void DownloadFigures::setItem(DownloadItem* item) {
    if (m_item == item)
        return;
    // The old item's connection goes first, or its changes would still fire changed for the new
    // one.
    disconnect(m_connection);
    m_item = item;
    if (item)
        m_connection = connect(item, &DownloadItem::changed, this, &DownloadFigures::changed);
    emit itemChanged();
    // changed as well, since the figures notify only on it.
    emit changed();
}

QString DownloadFigures::resumable() const {
    // An unset answer means not known yet and reads empty.
    if (!m_item || !m_item->resumable())
        return {};
    return *m_item->resumable() ? QStringLiteral("Yes") : QStringLiteral("No");
}

bool DownloadFigures::canCopySha256() const {
    // The same test that open uses before emitting.
    return m_item && m_item->status() == Status::Completed && rules::canOpenLocation(*m_item);
}

bool DownloadFigures::checksumVerified() const {
    // Verified only when both the given checksum and the file's computed one exist and the
    // computed text equals the given hex.
    return m_item && m_item->expectedChecksum() && m_item->computedChecksum() &&
           *m_item->computedChecksum() == m_item->expectedChecksum()->hex;
}

QString DownloadFigures::checksumVerdict() const {
    if (!m_item || !m_item->expectedChecksum())
        return {};
    // A checksum was given but the file has not been hashed yet.
    if (!m_item->computedChecksum())
        return QStringLiteral("Checked when the download finishes");
    return checksumVerified() ? QStringLiteral("Verified") : QStringLiteral("Does not match");
}

QString DownloadFigures::added() const {
    if (!m_item || !m_item->addedAt().isValid())
        return {};
    // The stored time is shown in the local zone, in the default locale's short format.
    return QLocale().toString(m_item->addedAt().toLocalTime(), QLocale::ShortFormat);
}

QString DownloadFigures::downloaded() const {
    return m_item ? downloadedText(*m_item) : QString();
}

QString DownloadFigures::remaining() const {
    return m_item ? remainingText(*m_item) : QString();
}

QString DownloadFigures::totalSize() const {
    return m_item ? totalSizeText(*m_item) : QString();
}

QString DownloadFigures::timeSpent() const {
    return m_item ? timeSpentText(*m_item) : QString();
}

QString DownloadFigures::speed() const {
    return m_item ? speedText(*m_item) : QString();
}

QString DownloadFigures::progressText() const {
    // Qualified, since this member's own name hides the free function it calls; the same holds for
    // speedLimitText.
    return m_item ? kvt::progressText(*m_item) : QString();
}

QString DownloadFigures::error() const {
    return m_item ? readableError(m_item->errorText()) : QString();
}

bool DownloadFigures::canStart() const {
    return m_item && rules::canStart(*m_item);
}

bool DownloadFigures::canPause() const {
    return m_item && rules::canPause(*m_item);
}

bool DownloadFigures::canStop() const {
    return m_item && rules::canStop(*m_item);
}

bool DownloadFigures::canChangeLink() const {
    return m_item && rules::canChangeLink(*m_item);
}

QString DownloadFigures::speedLimitText() const {
    return m_item ? kvt::speedLimitText(*m_item) : QString();
}

bool DownloadFigures::canOpenLocation() const {
    return m_item && rules::canOpenLocation(*m_item);
}

void StatusLook::setStatus(int status) {
    if (m_status == status)
        return;
    // The same status again emits nothing, so label, colour and icon bindings stay put.
    m_status = status;
    emit statusChanged();
}

// Only these four states are told apart here; any other value is cast to Status and coloured by
// it, so a shown Paused reads orange.
QColor StatusLook::color(ShownState state) {
    switch (state) {
    case ShownState::Stopped:
        return QColor(palette::grey);
    case ShownState::WaitingToRetry:
        return QColor(palette::amber);
    case ShownState::NeedsApproval:
        return QColor(palette::blueLight);
    case ShownState::Skipped:
        return QColor(palette::grey);
    default:
        return color(static_cast<Status>(state));
    }
}

QString StatusLook::icon(ShownState state) {
    switch (state) {
    case ShownState::Stopped:
        return QStringLiteral("stop_circle");
    case ShownState::WaitingToRetry:
        return QStringLiteral("autorenew");
    case ShownState::NeedsApproval:
        return QStringLiteral("help_outline");
    case ShownState::Skipped:
        return QStringLiteral("skip_next");
    default:
        return icon(static_cast<Status>(state));
    }
}

QString StatusLook::label(Status status) {
    switch (status) {
    case Status::Queued:
        return QStringLiteral("Queued");
    case Status::Downloading:
        return QStringLiteral("Downloading");
    case Status::Paused:
        return QStringLiteral("Paused");
    case Status::Completed:
        return QStringLiteral("Completed");
    case Status::Failed:
        return QStringLiteral("Failed");
    }
    // Reached only for a value outside the five statuses, giving an empty label; color and icon do
    // the same with an invalid colour and an empty name.
    return {};
}

QColor StatusLook::color(Status status) {
    switch (status) {
    case Status::Queued:
        return QColor(palette::grey);
    case Status::Downloading:
        return QColor(palette::sky);
    case Status::Paused:
        return QColor(palette::orange);
    case Status::Completed:
        return QColor(palette::green);
    case Status::Failed:
        // The lighter red: the label must read on the pill's faint fill of it.
        return QColor(palette::rose);
    }
    return {};
}

QString StatusLook::icon(Status status) {
    switch (status) {
    case Status::Queued:
        return QStringLiteral("schedule");
    case Status::Downloading:
        return QStringLiteral("downloading");
    case Status::Paused:
        return QStringLiteral("pause_circle_outline");
    case Status::Completed:
        return QStringLiteral("check_circle");
    case Status::Failed:
        return QStringLiteral("error_outline");
    }
    return {};
}

} // namespace kvt
