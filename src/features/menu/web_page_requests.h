#pragma once

#include "core/downloads/download_manager.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kvt {

// The downloads that web pages asked for and that wait for the user's answer, oldest first.
// The list changes only when a request comes or is answered, not on every chunk of the other
// downloads, so the notices that show it are not rebuilt while the list runs.
class WebPageRequests : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kvt::DownloadManager* manager READ manager WRITE setManager NOTIFY managerChanged)
    // The DownloadItems, oldest first.
    Q_PROPERTY(QVariantList requests READ requestObjects NOTIFY requestsChanged)
    // The first few of them, which the window shows at once.
    Q_PROPERTY(QVariantList firstRequests READ firstRequests NOTIFY requestsChanged)
    Q_PROPERTY(int shownAtOnce READ shownAtOnce CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY requestsChanged)

public:
    using QObject::QObject;

    DownloadManager* manager() const { return m_manager; }
    void setManager(DownloadManager* manager);

    QList<DownloadItem*> requests() const { return m_requests; }
    QVariantList requestObjects() const;
    QVariantList firstRequests() const { return requestObjects().mid(0, shownAtOnce()); }
    static int shownAtOnce() { return 3; }
    int count() const { return static_cast<int>(m_requests.size()); }

    // The answers: Start lets the download run; Remove drops it with its (empty) partial file.
    // Neither acts on a download that no longer waits for the user.
    Q_INVOKABLE void start(kvt::DownloadItem* item);
    Q_INVOKABLE void remove(kvt::DownloadItem* item);
    // "A web page asked to download <name>"; "A link you opened asks to download <name>" for
    // a link the browser opened from mail, chat, a document or a bookmark.
    Q_INVOKABLE static QString title(const QString& fileName, const QString& askedBy = {});
    // "from https://site.example"; "asked by a link you opened".
    Q_INVOKABLE static QString origin(const QString& askedBy);
    // "and 4 more"
    Q_INVOKABLE static QString moreText(int count);

signals:
    void managerChanged();
    void requestsChanged();

private:
    void refresh();
    bool waits(DownloadItem* item) const;

    QPointer<DownloadManager> m_manager;
    QList<DownloadItem*> m_requests;
    QMetaObject::Connection m_connection;
};

} // namespace kvt
