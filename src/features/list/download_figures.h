#pragma once

#include "core/downloads/download_item.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kvt {

// The figures of one download as the details panel shows them, following it live.
class DownloadFigures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kvt::DownloadItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QString downloaded READ downloaded NOTIFY changed)
    Q_PROPERTY(QString remaining READ remaining NOTIFY changed)
    Q_PROPERTY(QString totalSize READ totalSize NOTIFY changed)
    Q_PROPERTY(QString timeSpent READ timeSpent NOTIFY changed)
    Q_PROPERTY(QString speed READ speed NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(bool hasSavedFile READ hasSavedFile NOTIFY changed)

public:
    explicit DownloadFigures(QObject* parent = nullptr);

    DownloadItem* item() const { return m_item; }
    void setItem(DownloadItem* item);

    QString downloaded() const;
    QString remaining() const;
    QString totalSize() const;
    QString timeSpent() const;
    QString speed() const;
    QString progressText() const;
    bool hasSavedFile() const;

signals:
    void itemChanged();
    void changed();

private:
    QPointer<DownloadItem> m_item;
    QMetaObject::Connection m_connection;
};

// How a state looks: its label, colour and badge icon (an icon-font name).
class StatusLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString label READ label NOTIFY statusChanged)
    Q_PROPERTY(QColor color READ color NOTIFY statusChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY statusChanged)

public:
    explicit StatusLook(QObject* parent = nullptr) : QObject(parent) {}

    int status() const { return m_status; }
    void setStatus(int status);

    static QString label(Status status);
    static QColor color(Status status);
    static QString icon(Status status);
    QString label() const { return label(static_cast<Status>(m_status)); }
    QColor color() const { return color(static_cast<Status>(m_status)); }
    QString icon() const { return icon(static_cast<Status>(m_status)); }

signals:
    void statusChanged();

private:
    int m_status = Status::Queued;
};

} // namespace kvt
