/*
 * Keeps the manager's downloads that wait for the user, in the manager's order, and acts on them
 * for the notices. refresh rebuilds the list on each change signal of the manager and emits
 * requestsChanged only when the list of pointers differs, so the notices stay put while other
 * downloads progress. The start and remove actions check each item again through waits before
 * calling the manager, and the static helpers build the notice texts.
 */
#include "features/menu/web_page_requests.h"

#include "core/network/link_source.h"
#include "core/util/format.h"
#include "features/list/download_texts.h"
#include "features/shared/download_rules.h"

#include <QStringList>

namespace kvt {

void WebPageRequests::setManager(DownloadManager* manager) {
    if (m_manager == manager)
        return;
    // Drops the old manager's connection first so its changes no longer refresh this list; refresh
    // then runs even when the new manager is null, which empties the list.
    disconnect(m_connection);
    m_manager = manager;
    if (manager)
        m_connection = connect(manager, &DownloadManager::changed, this, &WebPageRequests::refresh);
    emit managerChanged();
    refresh();
}

QVariantList WebPageRequests::requestObjects() const {
    QVariantList objects;
    objects.reserve(m_requests.size());
    for (DownloadItem* item : m_requests)
        objects.append(QVariant::fromValue(item));
    return objects;
}

bool WebPageRequests::waits(DownloadItem* item) const {
    // An item the manager no longer lists, or one that has stopped waiting, is left alone, so a
    // card the screen still shows does not act on a download already answered.
    return item && m_manager && m_manager->items().contains(item) && rules::waitsForUser(*item);
}

void WebPageRequests::start(DownloadItem* item) {
    if (waits(item))
        m_manager->start(item);
}

QString WebPageRequests::remove(DownloadItem* item) {
    if (!waits(item))
        return {};
    const QString name = item->fileName();
    m_manager->remove(item, true);
    return QStringLiteral("Removed the request for ") + name;
}

QString WebPageRequests::startAll() {
    // Walks a copy, since a change signal from the manager while starting would let refresh
    // replace m_requests in the middle of the loop.
    const QList<DownloadItem*> waiting = m_requests;
    int started = 0;
    for (DownloadItem* item : waiting) {
        if (waits(item)) {
            m_manager->start(item);
            ++started;
        }
    }
    if (started == 0)
        return {};
    return started == 1 ? QStringLiteral("Started 1 requested download")
                        : QStringLiteral("Started %1 requested downloads").arg(started);
}

QString WebPageRequests::removeAll() {
    QList<DownloadItem*> waiting;
    for (DownloadItem* item : std::as_const(m_requests)) {
        if (waits(item))
            waiting.append(item);
    }
    if (waiting.isEmpty())
        return {};
    const auto removed = waiting.size();
    m_manager->remove(waiting, true);
    return removed == 1 ? QStringLiteral("Removed 1 request")
                        : QStringLiteral("Removed %1 requests").arg(removed);
}

QString WebPageRequests::bannerText(int count) {
    return count == 1 ? QStringLiteral("1 web page asked to download")
                      : QStringLiteral("%1 web pages asked to download").arg(count);
}

QString WebPageRequests::detailLine(DownloadItem* item) {
    if (!item)
        return {};
    QStringList parts;
    // Empty parts are skipped, so an item with no asker and an unknown size shows only its link's
    // host, with no stray separators.
    if (const QString asked = askedByLine(*item); !asked.isEmpty())
        parts << asked;
    if (const QString host = linkHostText(item->url()); !host.isEmpty())
        parts << host;
    if (item->totalBytes() > 0)
        parts << formatBytes(item->totalBytes());
    return parts.join(QStringLiteral(" \u00b7 "));
}

QString WebPageRequests::title(const QString& fileName, const QString& askedBy) {
    if (askedBy == openedLinkAsker)
        return QStringLiteral("A link you opened asks to download ") + fileName;
    return QStringLiteral("A web page asked to download ") + fileName;
}

void WebPageRequests::refresh() {
    QList<DownloadItem*> now;
    if (m_manager) {
        for (DownloadItem* item : m_manager->items()) {
            if (rules::waitsForUser(*item))
                now.append(item);
        }
    }
    if (now == m_requests)
        return;
    m_requests = std::move(now);
    emit requestsChanged();
}

} // namespace kvt
