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
    Q_PROPERTY(int count READ count NOTIFY requestsChanged)

public:
    using QObject::QObject;

    DownloadManager* manager() const { return m_manager; }
    void setManager(DownloadManager* manager);

    QList<DownloadItem*> requests() const { return m_requests; }
    QVariantList requestObjects() const;
    int count() const { return static_cast<int>(m_requests.size()); }

    // The answers: Start lets the download run; Remove drops it with its (empty) partial file.
    // Neither acts on a download that no longer waits for the user.
    // Removing returns what the notice says of it ("Removed the request for setup.exe"), empty
    // when nothing was removed.
    Q_INVOKABLE void start(kvt::DownloadItem* item);
    Q_INVOKABLE QString remove(kvt::DownloadItem* item);
    // Every request at once; the notice's text, or empty when none waited.
    Q_INVOKABLE QString startAll();
    Q_INVOKABLE QString removeAll();
    // "A web page asked to download <name>"; "A link you opened asks to download <name>" for
    // a link the browser opened from mail, chat, a document or a bookmark.
    Q_INVOKABLE static QString title(const QString& fileName, const QString& askedBy = {});
    // The banner over several requests: "5 web pages asked to download".
    Q_INVOKABLE static QString bannerText(int count);
    // What a card says under its title: who asked, where the link points, and the size when
    // known ("Asked by site.example · files.example · http · 12.0 MB").
    Q_INVOKABLE static QString detailLine(kvt::DownloadItem* item);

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
