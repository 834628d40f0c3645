#pragma once

#include "core/downloads/download_item.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace kvt {

// What a download that waits says of its wait, for its row, card and the details panel: why and
// until when ("Connection refused — retrying in 8 s (attempt 2 of 5)", "No data for 12 s"; see
// waitLine), or the site whose request waits for the user ("Asked by site.example"); empty while
// it waits for nothing. The countdown is read from the clock, so it is read again once a second,
// and only while it runs.
class DownloadNote : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kvt::DownloadItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    // The note tells of a wait to try again (rather than of a web page's request).
    Q_PROPERTY(bool retrying READ retrying NOTIFY textChanged)

public:
    explicit DownloadNote(QObject* parent = nullptr);

    DownloadItem* item() const { return m_item; }
    void setItem(DownloadItem* item);
    const QString& text() const { return m_text; }
    bool retrying() const { return m_retrying; }

    // The note of a download at the moment of the call.
    static QString noteOf(const DownloadItem& item);

signals:
    void itemChanged();
    void textChanged();

private:
    void update();

    QPointer<DownloadItem> m_item;
    QMetaObject::Connection m_connection;
    QTimer m_ticker;
    QString m_text;
    bool m_retrying = false;
};

} // namespace kvt
