#pragma once

#include "core/downloads/download_manager.h"
#include "core/downloads/download_schedule.h"
#include "core/util/checksum.h"
#include "features/menu/menu_entries.h"
#include "features/menu/screen_dialogs.h"
#include "features/shared/when_done.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kvt {

// The main screen's state and commands: the selected section, the sidebar's counts and every
// command with the notice that reports its outcome. The screen lays it out; the dialogs are asked
// through `dialogs`.
class MainMenuLogic : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kvt::DownloadManager* manager READ manager WRITE setManager NOTIFY managerChanged)
    Q_PROPERTY(kvt::ScreenDialogs* dialogs READ dialogs WRITE setDialogs NOTIFY dialogsChanged)
    // Where a remembered answer of the remove dialog is kept; without it the dialog always asks.
    Q_PROPERTY(kvt::SettingsStore* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    // The running schedule and the "when all downloads are done" choice, for the screens that
    // show them; none on a screen shown on its own.
    Q_PROPERTY(
        kvt::DownloadSchedule* schedule READ schedule WRITE setSchedule NOTIFY settingsChanged)
    Q_PROPERTY(kvt::WhenDone* whenDone READ whenDone WRITE setWhenDone NOTIFY settingsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(kvt::MenuEntry selectedEntry READ selectedEntry NOTIFY selectedIndexChanged)
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)
    Q_PROPERTY(int categoryStartIndex READ categoryStart CONSTANT)
    Q_PROPERTY(int appStartIndex READ appStart CONSTANT)
    // The badge figures of the download sections: all, downloading, completed, paused, failed,
    // queued.
    Q_PROPERTY(QStringList counts READ downloadCounts NOTIFY countsChanged)
    Q_PROPERTY(bool usageLimitReached READ usageLimitReached NOTIFY transferChanged)
    // The usage-limit banner's text; empty while the limit is not reached.
    Q_PROPERTY(QString usageLimitText READ usageLimitText NOTIFY transferChanged)
    // The download speed in MB/s with two decimals.
    Q_PROPERTY(QString downloadSpeedText READ downloadSpeedText NOTIFY transferChanged)

public:
    explicit MainMenuLogic(QObject* parent = nullptr);
    ~MainMenuLogic() override;

    DownloadManager* manager() const { return m_manager; }
    void setManager(DownloadManager* manager);
    ScreenDialogs* dialogs() const { return m_dialogs; }
    void setDialogs(ScreenDialogs* dialogs);
    SettingsStore* settings() const { return m_settings; }
    void setSettings(SettingsStore* settings);
    DownloadSchedule* schedule() const { return m_schedule; }
    void setSchedule(DownloadSchedule* schedule);
    WhenDone* whenDone() const { return m_whenDone; }
    void setWhenDone(WhenDone* whenDone);

    int selectedIndex() const { return m_selectedIndex; }
    MenuEntry selectedEntry() const { return menuEntries().value(m_selectedIndex); }
    static QVariantList entries();
    static int categoryStart() { return categoryStartIndex; }
    static int appStart() { return appStartIndex; }

    // Kept up to date as downloads come, go and change state, without a pass over the list.
    const QStringList& downloadCounts() const { return m_counts; }
    bool usageLimitReached() const { return m_usageLimitReached; }
    const QString& usageLimitText() const { return m_usageLimitText; }
    const QString& downloadSpeedText() const { return m_speedText; }

    // Selects the section (when it is another one) and closes the opening menu in any case.
    Q_INVOKABLE void handleSelection(int index);

    // The commands. Those that wait for a dialog or the file manager have a task form as well.
    Q_INVOKABLE void addDownload(const QString& initialLinks = {});
    QCoro::Task<> addDownloadTask(QString initialLinks = {});
    Q_INVOKABLE void startAll();
    // Pausing a download whose server serves no ranges starts it over later: the user
    // confirms first.
    Q_INVOKABLE void pauseAll();
    QCoro::Task<> pauseAllTask();
    Q_INVOKABLE void pauseItems(const QList<QObject*>& items);
    QCoro::Task<> pauseItemsTask(QList<DownloadItem*> items);
    // Stopping discards what was received: when any of the downloads holds received data, the
    // user confirms first.
    Q_INVOKABLE void stopAll();
    QCoro::Task<> stopAllTask();
    Q_INVOKABLE void stopItems(const QList<QObject*>& items);
    QCoro::Task<> stopItemsTask(QList<DownloadItem*> items);
    Q_INVOKABLE void deleteFinished();
    // Takes a list of downloads (the download objects, as the list hands them over).
    Q_INVOKABLE void deleteItems(const QList<QObject*>& items);
    // `kind` words the question for a group of downloads ("finished"); empty for a plain list.
    QCoro::Task<> deleteItemsTask(QList<DownloadItem*> items, QString kind = {});
    Q_INVOKABLE void openLocation(kvt::DownloadItem* item);
    // A download found its very file already in the folder: "Download again" fetches a second
    // copy, "Show it" brings the download into view.
    QCoro::Task<> offerAlreadyDownloaded(DownloadItem* item);
    QCoro::Task<> openLocationTask(DownloadItem* item);
    // Puts the SHA-256 of a finished download's file on the clipboard. The file is hashed on
    // a thread of the pool (it may be large); the notice says when it is there, or why not.
    Q_INVOKABLE void copySha256(kvt::DownloadItem* item);
    QCoro::Task<> copySha256Task(DownloadItem* item);
    Q_INVOKABLE void showMessage(const QString& text);
    // A finished file did not open: says why.
    Q_INVOKABLE void reportOpenFailure(kvt::DownloadItem* item);

    // The http(s) links the clipboard holds, one per line; empty when it holds anything else.
    static QString clipboardLinks();

signals:
    void managerChanged();
    void dialogsChanged();
    void settingsChanged();
    void selectedIndexChanged();
    void countsChanged();
    void transferChanged();
    // Show this text as the bottom notice, replacing the one shown.
    void notice(const QString& text);
    void closeMenuRequested();
    // Bring this download into view and highlight it ("Show it" of a link already listed).
    void revealRequested(kvt::DownloadItem* item);

private:
    // How many downloads are in each state, and which are running (their speeds make the total).
    struct Tally {
        int total = 0;
        int downloading = 0;
        int completed = 0;
        int paused = 0;
        int failed = 0;
        int queued = 0;
        // A state, or noneOfThem for a download that counts under none of the states.
        void adjust(int state, int by);
    };

    void recount();
    void onItemChanged(DownloadItem* item);
    void onItemInserted(int index);
    void onItemsRemoved(int first, int last);
    void onItemMoved(int from, int to);
    void track(DownloadItem* item);
    void untrack(const DownloadItem* item);
    void publishCounts();
    void onTransferChanged();
    int count(bool (*rule)(const DownloadItem&)) const;
    // Asks before stopping downloads that hold received data; true when the stop may go on.
    QCoro::Task<bool> confirmStop(QList<DownloadItem*> items);
    // Asks before pausing downloads that would start over; true when the pause may go on.
    QCoro::Task<bool> confirmPause(QList<DownloadItem*> items);

    // Stops the hashes of "Copy SHA-256" still under way when the screen goes.
    HashStop m_hashStop = std::make_shared<std::atomic_bool>(false);
    QPointer<DownloadManager> m_manager;
    QPointer<ScreenDialogs> m_dialogs;
    QPointer<SettingsStore> m_settings;
    QPointer<DownloadSchedule> m_schedule;
    QPointer<WhenDone> m_whenDone;
    QList<QMetaObject::Connection> m_managerConnections;
    int m_selectedIndex = 0;

    // The manager's downloads in its order (for removals, which name positions) with the state
    // each was last seen in.
    QList<const DownloadItem*> m_order;
    // The state each download counts under (Tally::adjust).
    QHash<const DownloadItem*, int> m_seen;
    QList<DownloadItem*> m_running;
    Tally m_tally;
    QStringList m_counts;

    bool m_usageLimitReached = false;
    qint64 m_usedBytes = -1;
    qint64 m_usageLimit = -1;
    QString m_usageLimitText;
    double m_speed = -1;
    QString m_speedText;
};

} // namespace kvt
