#pragma once

#include "core/downloads/download_manager.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kvt {

// What the user does to one download from its row, its card, the row menu or the details panel.
// Start, Pause and Stop go to the manager when the download's rules let them (a button drawn a
// moment ago may be pressed after the state moved on). Stopping a download that holds received
// data discards it, so that stop is handed on to the main screen, which asks first, and so is a
// pause that a server without ranges turns into a restart; opening the
// file's location and deleting are the main screen's commands too, handed on through signals.
class DownloadCommands : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kvt::DownloadManager* manager READ manager WRITE setManager NOTIFY managerChanged)
    // The caps "Limit this download…" offers, in bytes per second, and how each reads: the
    // stops of the global speed slider, after "No limit" (0).
    Q_PROPERTY(QList<qreal> speedLimitPresets READ speedLimitPresets CONSTANT)
    Q_PROPERTY(QStringList speedLimitPresetTexts READ speedLimitPresetTexts CONSTANT)

public:
    using QObject::QObject;

    DownloadManager* manager() const { return m_manager; }
    void setManager(DownloadManager* manager);

    Q_INVOKABLE void start(kvt::DownloadItem* item);
    Q_INVOKABLE void pause(kvt::DownloadItem* item);
    Q_INVOKABLE void stop(kvt::DownloadItem* item);
    Q_INVOKABLE void openLocation(kvt::DownloadItem* item);
    // Opens the finished file with its program (the list does it, as a double-click).
    Q_INVOKABLE void open(kvt::DownloadItem* item);
    // Hands the download on for deletion, as a list of one.
    Q_INVOKABLE void remove(kvt::DownloadItem* item);
    // Puts the download's link on the clipboard, to take it back to a browser.
    Q_INVOKABLE void copyLink(kvt::DownloadItem* item) const;
    // Hands a finished download on for "Copy SHA-256" (the main screen hashes its file).
    Q_INVOKABLE void copySha256(kvt::DownloadItem* item);
    // The download's own cap (0: none); the global cap still holds for all downloads together.
    Q_INVOKABLE void setSpeedLimit(kvt::DownloadItem* item, qint64 bytesPerSecond);

    static QList<qreal> speedLimitPresets();
    static QStringList speedLimitPresetTexts();

signals:
    void managerChanged();
    void openLocationRequested(kvt::DownloadItem* item);
    void openRequested(kvt::DownloadItem* item);
    void copySha256Requested(kvt::DownloadItem* item);
    void deleteRequested(const QList<QObject*>& items);
    void stopRequested(const QList<QObject*>& items);
    // Pausing this download starts it over later: the main screen asks first.
    void pauseRequested(const QList<QObject*>& items);

private:
    QPointer<DownloadManager> m_manager;
};

} // namespace kvt
