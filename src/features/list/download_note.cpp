/*
 * Keeps the note of one download, rebuilt by noteOf whenever that download changes and, while a
 * retry is due, once a second from the ticker. noteOf takes the first line that is not empty: the
 * existing-file line, then the wait line, then the asked-by line.
 */
#include "features/list/download_note.h"

#include "features/list/download_texts.h"

#include <QUrl>

namespace kvt {

DownloadNote::DownloadNote(QObject* parent) : QObject(parent) {
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &DownloadNote::update);
}

void DownloadNote::setItem(DownloadItem* item) {
    if (m_item == item)
        return;
    // The old download's connection is cut first, so its later changes no longer rewrite this
    // note.
    disconnect(m_connection);
    m_item = item;
    if (item)
        m_connection = connect(item, &DownloadItem::changed, this, &DownloadNote::update);
    emit itemChanged();
    update();
}

QString DownloadNote::noteOf(const DownloadItem& item) {
    if (const QString existing = existingFileLine(item); !existing.isEmpty())
        return existing;
    const QString wait = waitLine(item);
    if (!wait.isEmpty())
        return wait;
    return askedByLine(item);
}

void DownloadNote::update() {
    const QString text = m_item ? noteOf(*m_item) : QString();
    const bool retrying = m_item && m_item->retryDueAt().has_value();
    // The countdown moves by itself; nothing else in the note does.
    if (retrying && !m_ticker.isActive())
        m_ticker.start();
    else if (!retrying)
        m_ticker.stop();
    // The retrying flag is compared too, so a change between a retry wait and a page's request is
    // announced even when the text stays the same.
    if (text == m_text && retrying == m_retrying)
        return;
    m_text = text;
    m_retrying = retrying;
    emit textChanged();
}

} // namespace kvt
