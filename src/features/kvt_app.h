#pragma once

#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/downloads/download_schedule.h"
#include "core/network/extension_server_io.h"
#include "core/settings/settings_store.h"
#include "core/system/power_control.h"
#include "features/shared/when_done.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQuickView;

namespace kvt {

class AppShell;
class DownloadItem;
class NativeChannel;

// The root of the application: creates and owns the settings and history stores, the download
// manager and the bridge server, wires them to each other and to the desktop, keeps the bridge and
// the desktop preferences in line with the settings, and shows the frame.
class KvtApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates its root itself.")
    Q_PROPERTY(kvt::SettingsStore* settings READ settings CONSTANT)
    Q_PROPERTY(kvt::DownloadManager* manager READ manager NOTIFY attachedChanged)
    Q_PROPERTY(kvt::ExtensionServer* server READ server NOTIFY attachedChanged)
    Q_PROPERTY(kvt::DownloadSchedule* schedule READ schedule NOTIFY attachedChanged)
    Q_PROPERTY(kvt::WhenDone* whenDone READ whenDone NOTIFY attachedChanged)
    // Settings loaded, downloads restored, bridge and desktop preferences applied.
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    // What went wrong keeping the list or the preferences, for the window to tell; empty when
    // there is nothing (more) to tell.
    Q_PROPERTY(QString storageProblem READ storageProblem NOTIFY storageProblemChanged)

public:
    struct Options {
        // Where both stores keep their preferences; the platform's place by default.
        PreferenceLocation preferences;
        DownloadManagerOptions manager;
        // The desktop integration; AppShell::instance() when none is given.
        AppShell* shell = nullptr;
        // Where the browser extension's native messaging host reaches KVT
        // (InstancePlace::nativeChannelName); no channel when empty.
        QString nativeChannelName;
        // The computer's power (keeping it awake, sleep, shut down); left alone when none.
        std::function<std::unique_ptr<PowerControl>()> power;
        WhenDone::Options whenDone;
        // The local time the schedule follows.
        WallClock wallClock = wallNow;
        // Reads the proxy password kept for KVT; the system keyring when none is given.
        std::function<QCoro::Task<std::optional<QString>>(QString* problem)> readProxyPassword;
    };

    explicit KvtApp(QObject* parent = nullptr);
    explicit KvtApp(Options options, QObject* parent = nullptr);
    // Runs the teardown: listeners off, then the server, the manager and the settings disposed.
    ~KvtApp() override;

    // Creates the manager and the server, binds the tray's bulk commands, registers the settings
    // listeners and starts bootstrap without waiting for it. Only the first call acts.
    void attach();
    // Attaches (when not yet done) and shows the frame in the view at once, with defaults and an
    // empty list until bootstrap has loaded.
    void present(QQuickView& view);
    // The style and text rendering of every window; before the first window is made.
    static void prepareQuick();

    SettingsStore* settings() const { return m_settings; }
    DownloadHistoryStore* history() const { return m_history; }
    DownloadManager* manager() const { return m_manager; }
    ExtensionServer* server() const { return m_server; }
    NativeChannel* nativeChannel() const { return m_nativeChannel; }
    DownloadSchedule* schedule() const { return m_schedule; }
    WhenDone* whenDone() const { return m_whenDone; }
    bool isRunning() const { return m_running; }
    const QString& storageProblem() const { return m_storageProblem; }
    // The user has read it. The same failure is not told again; a new one is, also the same
    // failure once saving worked in between.
    Q_INVOKABLE void dismissStorageProblem();

    // The bridge switch and port as last applied; none before the first synchronisation.
    std::optional<bool> lastBridgeEnabled() const { return m_lastBridgeEnabled; }
    std::optional<int> lastBridgePort() const { return m_lastBridgePort; }

signals:
    void attachedChanged();
    void runningChanged();
    void storageProblemChanged();
    // Something the window is to tell for a moment: an action chosen on a notification failed.
    void notice(const QString& text);

private:
    QCoro::Task<> bootstrap();
    QCoro::Task<> syncBridge();
    QCoro::Task<> applyPreferences();
    // Every new request of the engine goes through the proxy the settings choose.
    void applyProxy();
    QCoro::Task<> loadProxyPassword();
    void onDownloadCompleted(DownloadItem* item);
    QCoro::Task<> onNotificationAction(QPointer<DownloadItem> item, QString key);
    void onSaveErrorChanged();
    void onListDamaged(const QString& copy, int recovered);
    void setStorageProblem(const QString& text, bool saveFailure);

    Options m_options;
    AppShell* m_shell;
    SettingsStore* m_settings;
    DownloadHistoryStore* m_history;
    DownloadManager* m_manager = nullptr;
    ExtensionServer* m_server = nullptr;
    NativeChannel* m_nativeChannel = nullptr;
    DownloadSchedule* m_schedule = nullptr;
    WhenDone* m_whenDone = nullptr;
    QMetaObject::Connection m_syncBridgeListener;
    QMetaObject::Connection m_preferencesListener;
    std::optional<bool> m_lastBridgeEnabled;
    std::optional<int> m_lastBridgePort;
    bool m_running = false;
    QString m_storageProblem;
    // Whether m_storageProblem tells of a failing save (which goes once saving works again).
    bool m_storageProblemIsSaveFailure = false;
    // The failure last told; empty while saving works.
    QString m_toldSaveError;
};

} // namespace kvt
