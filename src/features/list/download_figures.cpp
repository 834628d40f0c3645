#include "features/list/download_figures.h"

#include "features/list/download_texts.h"

namespace kvt {

DownloadFigures::DownloadFigures(QObject* parent) : QObject(parent) {}

void DownloadFigures::setItem(DownloadItem* item) {
    if (m_item == item)
        return;
    disconnect(m_connection);
    m_item = item;
    if (item)
        m_connection = connect(item, &DownloadItem::changed, this, &DownloadFigures::changed);
    emit itemChanged();
    emit changed();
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
    return m_item ? kvt::progressText(*m_item) : QString();
}

bool DownloadFigures::hasSavedFile() const {
    return m_item && RowActionRules::openActive(*m_item);
}

void StatusLook::setStatus(int status) {
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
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
    return {};
}

QColor StatusLook::color(Status status) {
    switch (status) {
    case Status::Queued:
        return QColor(0x9E9E9E);
    case Status::Downloading:
        return QColor(0x2196F3);
    case Status::Paused:
        return QColor(0xFF9800);
    case Status::Completed:
        return QColor(0x4CAF50);
    case Status::Failed:
        return QColor(0xB00020);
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
