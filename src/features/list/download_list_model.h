#pragma once

#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"

#include <QAbstractListModel>
#include <QCollator>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <chrono>

namespace kvt {

// Every download of the manager, one row each, in the manager's order. A change of one download
// updates that row alone, naming only the roles whose values changed; adding and removing
// downloads inserts and removes rows. A new state, name, error or command shows at once; the
// running figures (bytes, bar, speed, time left) of all rows show together, at most a few times a
// second, so that a window with downloads running draws only a few frames a second.
class DownloadListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kvt::DownloadManager* manager READ manager WRITE setManager NOTIFY managerChanged)

public:
    enum Roles {
        ItemRole = Qt::UserRole + 1, // the DownloadItem itself, for actions and the details panel
        IdRole,                      // "dl-7"
        FileNameRole,                // the name shown
        UrlRole,                     // the link
        StatusRole,                  // DownloadStatus value
        ErrorRole,                   // the last failure's reason (readableError), or empty
        SavedPathRole,               // the finished file, or empty
        ReceivedBytesRole,           // bytes on disk or on their way
        ProgressRole,                // 0..1, or -1 while the size is unknown
        ProgressTextRole,            // "42%", or "--"
        SizeTextRole,                // "150 MB / 1.0 GB"
        SpeedTextRole,               // "1.5 MB/s" while downloading, else "--"
        TimeLeftTextRole,            // "2m 05s", or "--"
        // What the download's commands can do now (the rules of features/shared/download_rules)
        CanStartRole,
        CanPauseRole,
        CanStopRole,
        CanOpenLocationRole,
        ShownStateRole,     // ShownState: the status told apart (Stopped, Waiting to retry ...)
        SpeedLimitTextRole, // the download's own cap ("512 KB/s"), or empty
    };
    Q_ENUM(Roles)

    explicit DownloadListModel(QObject* parent = nullptr);

    // The least time between two updates of the running figures.
    static constexpr std::chrono::milliseconds figuresInterval{250};

    DownloadManager* manager() const { return m_manager; }
    void setManager(DownloadManager* manager);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    DownloadItem* itemAt(int row) const;

signals:
    void managerChanged();

private:
    // The values a row last showed, to tell which roles a change touched.
    struct Shown {
        QString fileName;
        Status status = Status::Queued;
        QString error;
        QString savedPath;
        qint64 receivedBytes = 0;
        double progress = -1;
        QString progressText;
        QString sizeText;
        QString speedText;
        QString timeLeftText;
        bool canStart = false;
        bool canPause = false;
        bool canStop = false;
        bool canOpenLocation = false;
        int shownState = 0;
        QString speedLimitText;
    };
    static Shown read(const DownloadItem& item);

    void reload();
    void onItemChanged(DownloadItem* item);
    // Shows the running figures held back, as they are now.
    void showHeldFigures();
    // Takes a row's new values, announcing the roles that changed.
    void show(int row, Shown now);
    void onItemInserted(int index);
    void onItemsRemoved(int first, int last);
    void onItemMoved(int from, int to);
    // The row of a download: where it was last found, checked, else a search.
    int rowOf(const DownloadItem* item);

    QPointer<DownloadManager> m_manager;
    QList<DownloadItem*> m_rows;
    QList<Shown> m_shown;
    QHash<const DownloadItem*, int> m_rowHint;
    QList<QMetaObject::Connection> m_connections;
    // Downloads whose running figures changed since they were last shown.
    QSet<const DownloadItem*> m_held;
    QTimer m_figuresTimer;
    QElapsedTimer m_lastFigures;
};

// The downloads of one section (0 all, 1 downloading, 2 completed, 3 paused, 4 failed, 5 queued,
// then the file categories 6 games, 7 documents, 8 movies, 9 music, 10 others) whose file
// name or link contains the search text, ignoring case, in the chosen order: by name, size,
// progress, state, speed, time left, or the list's order (the order they were added in, unless
// the user moved them), either way ("name_asc", "added_desc" ...).
// Equal rows keep the list's order. The queued section always shows the queue's order: the
// order in which its downloads get a free place. With a settings store the order is the one
// remembered there, and a new choice is remembered.
class DownloadListFilter : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(kvt::SettingsStore* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(QString order READ order WRITE setOrder NOTIFY orderChanged)
    // The order's parts: "name", "size", "progress", "status", "added", "speed" or "timeleft",
    // and its direction.
    Q_PROPERTY(QString sortColumn READ sortColumn NOTIFY orderChanged)
    Q_PROPERTY(bool sortDescending READ sortDescending NOTIFY orderChanged)

public:
    // The sections are numbered as the sidebar lists them.
    enum Section {
        All,
        Downloading,
        Completed,
        Paused,
        Failed,
        Queued,
        Games,
        Documents,
        Movies,
        Music,
        Others,
    };
    Q_ENUM(Section)

    static inline const QString defaultOrder = QStringLiteral("added_asc");

    explicit DownloadListFilter(QObject* parent = nullptr);

    int section() const { return m_section; }
    void setSection(int section);
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    SettingsStore* settings() const { return m_settings; }
    void setSettings(SettingsStore* settings);
    QString order() const;
    // An order the list does not know leaves the current one.
    void setOrder(const QString& order);
    const QString& sortColumn() const { return m_sortColumn; }
    bool sortDescending() const { return m_descending; }
    // A header's click: the same column again turns its direction, another column starts
    // ascending, except "added", which starts with the newest.
    Q_INVOKABLE void sortBy(const QString& column);

    // Whether a download belongs to the section and matches the search text.
    static bool accepts(const DownloadItem& item, int section, const QString& searchText);

    DownloadItem* itemAt(int row) const;

signals:
    void sectionChanged();
    void searchTextChanged();
    void settingsChanged();
    void orderChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // Takes the order without remembering it.
    bool apply(const QString& order);

    int m_section = All;
    QString m_searchText;
    QPointer<SettingsStore> m_settings;
    QMetaObject::Connection m_settingsConnection;
    QCollator m_collator;
    QString m_sortColumn = QStringLiteral("added");
    bool m_descending = false;
};

} // namespace kvt
