#include "features/menu/web_page_requests.h"

#include "core/network/link_source.h"
#include "features/shared/download_rules.h"

namespace kvt {

void WebPageRequests::setManager(DownloadManager* manager) {
    if (m_manager == manager)
        return;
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
    return item && m_manager && m_manager->items().contains(item) && rules::waitsForUser(*item);
}

void WebPageRequests::start(DownloadItem* item) {
    if (waits(item))
        m_manager->start(item);
}

void WebPageRequests::remove(DownloadItem* item) {
    if (waits(item))
        m_manager->remove(item, true);
}

QString WebPageRequests::title(const QString& fileName, const QString& askedBy) {
    if (askedBy == openedLinkAsker)
        return QStringLiteral("A link you opened asks to download ") + fileName;
    return QStringLiteral("A web page asked to download ") + fileName;
}

QString WebPageRequests::origin(const QString& askedBy) {
    if (askedBy == openedLinkAsker)
        return QStringLiteral("asked by a link you opened");
    return QStringLiteral("from ") + askedBy;
}

QString WebPageRequests::moreText(int count) {
    return QStringLiteral("and %1 more").arg(count);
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
