#pragma once

#include "core/downloads/download_item.h"
#include "features/list/download_texts.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kvt {

// One download's figures as the details panel shows them, and what its commands can do now,
// following it live: the details panel and the row menu read it.
class DownloadFigures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kvt::DownloadItem* item READ item WRITE setItem NOTIFY itemChanged)
    // The download's state (DownloadStatus), queued while there is no download.
    Q_PROPERTY(int status READ status NOTIFY changed)
    // The state as it reads (a ShownState value for StatusLook).
    Q_PROPERTY(int shownState READ shownState NOTIFY changed)
    // Waiting to try again: "Retry now" makes the attempt at once.
    Q_PROPERTY(bool canRetryNow READ canRetryNow NOTIFY changed)
    // "Yes" when the server serves ranges (a pause goes on later), "No", or empty until known.
    Q_PROPERTY(QString resumable READ resumable NOTIFY changed)
    // How the file stands against the checksum given with it: "Verified", "Does not match",
    // "Checked when the download finishes", or empty for a download without one.
    Q_PROPERTY(QString checksumVerdict READ checksumVerdict NOTIFY changed)
    // The file's hash is the one given.
    Q_PROPERTY(bool checksumVerified READ checksumVerified NOTIFY changed)
    // When it was added, in the user's short date and time; empty when not known.
    Q_PROPERTY(QString added READ added NOTIFY changed)
    Q_PROPERTY(QString downloaded READ downloaded NOTIFY changed)
    Q_PROPERTY(QString remaining READ remaining NOTIFY changed)
    Q_PROPERTY(QString totalSize READ totalSize NOTIFY changed)
    Q_PROPERTY(QString timeSpent READ timeSpent NOTIFY changed)
    Q_PROPERTY(QString speed READ speed NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    // The last failure's reason (readableError), or empty.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)
    Q_PROPERTY(bool canPause READ canPause NOTIFY changed)
    Q_PROPERTY(bool canStop READ canStop NOTIFY changed)
    Q_PROPERTY(bool canOpenLocation READ canOpenLocation NOTIFY changed)
    Q_PROPERTY(bool canChangeLink READ canChangeLink NOTIFY changed)
    // "Copy SHA-256" applies: a finished download with its saved file.
    Q_PROPERTY(bool canCopySha256 READ canCopySha256 NOTIFY changed)
    // The download's own speed cap in bytes per second (0: none), and as it reads ("512 KB/s",
    // empty for none); "Limit this download…" applies to any download not finished yet.
    Q_PROPERTY(double speedLimit READ speedLimit NOTIFY changed)
    Q_PROPERTY(QString speedLimitText READ speedLimitText NOTIFY changed)
    Q_PROPERTY(bool canLimit READ canLimit NOTIFY changed)

public:
    explicit DownloadFigures(QObject* parent = nullptr);

    DownloadItem* item() const { return m_item; }
    void setItem(DownloadItem* item);

    int status() const { return m_item ? int(m_item->status()) : int(Status::Queued); }
    int shownState() const { return m_item ? int(kvt::shownState(*m_item)) : 0; }
    bool canRetryNow() const { return m_item && m_item->retryDueAt().has_value(); }
    QString resumable() const;
    QString checksumVerdict() const;
    bool checksumVerified() const;
    QString added() const;
    QString downloaded() const;
    QString remaining() const;
    QString totalSize() const;
    QString timeSpent() const;
    QString speed() const;
    QString progressText() const;
    QString error() const;
    bool canStart() const;
    bool canPause() const;
    bool canStop() const;
    bool canOpenLocation() const;
    bool canChangeLink() const;
    bool canCopySha256() const;
    double speedLimit() const { return m_item ? double(m_item->speedLimit()) : 0.0; }
    QString speedLimitText() const;
    bool canLimit() const { return m_item && m_item->status() != Status::Completed; }

signals:
    void itemChanged();
    void changed();

private:
    QPointer<DownloadItem> m_item;
    QMetaObject::Connection m_connection;
};

// How a state looks: its label, colour and badge icon (an icon-font name). The state is a
// ShownState value: a DownloadStatus, or one of the states told apart within it.
class StatusLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString label READ label NOTIFY statusChanged)
    Q_PROPERTY(QColor color READ color NOTIFY statusChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY statusChanged)
    // Whether a bar in this state moves without a value while the size is unknown.
    Q_PROPERTY(bool movesWithoutSize READ movesWithoutSize NOTIFY statusChanged)

public:
    explicit StatusLook(QObject* parent = nullptr) : QObject(parent) {}

    int status() const { return m_status; }
    void setStatus(int status);

    static QString label(Status status);
    static QColor color(Status status);
    static QString icon(Status status);
    static QColor color(ShownState state);
    static QString icon(ShownState state);
    QString label() const { return stateLabel(static_cast<ShownState>(m_status)); }
    QColor color() const { return color(static_cast<ShownState>(m_status)); }
    QString icon() const { return icon(static_cast<ShownState>(m_status)); }
    bool movesWithoutSize() const { return m_status == Status::Downloading; }

signals:
    void statusChanged();

private:
    int m_status = Status::Queued;
};

} // namespace kvt
