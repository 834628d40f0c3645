#include "features/list/download_note.h"

#include "core/network/link_source.h"

#include <QUrl>

namespace kvt {

DownloadNote::DownloadNote(QObject* parent) : QObject(parent) {
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &DownloadNote::update);
}

void DownloadNote::setItem(DownloadItem* item) {
    if (m_item == item)
        return;
    disconnect(m_connection);
    m_item = item;
    if (item)
        m_connection = connect(item, &DownloadItem::changed, this, &DownloadNote::update);
    emit itemChanged();
    update();
}

QString DownloadNote::askedByText(const QString& origin) {
    if (origin == openedLinkAsker)
        return QStringLiteral("Asked by a link you opened");
    const QString host = QUrl(origin).host();
    return QStringLiteral("Asked by ") + (host.isEmpty() ? origin : host);
}

QString DownloadNote::noteOf(const DownloadItem& item) {
    const QString retry = item.retryText();
    if (!retry.isEmpty())
        return retry;
    if (item.askedBy())
        return askedByText(*item.askedBy());
    return {};
}

void DownloadNote::update() {
    const QString text = m_item ? noteOf(*m_item) : QString();
    const bool retrying = m_item && m_item->retryDueAt().has_value();
    // The countdown moves by itself; nothing else in the note does.
    if (retrying && !m_ticker.isActive())
        m_ticker.start();
    else if (!retrying)
        m_ticker.stop();
    if (text == m_text && retrying == m_retrying)
        return;
    m_text = text;
    m_retrying = retrying;
    emit textChanged();
}

} // namespace kvt
