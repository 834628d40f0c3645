#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QQuickWindow;

namespace kvt {

// What the window manager applies before the window is first shown.
struct WindowOptions {
    QSize size{1280, 820};
    QSize minimumSize{920, 640};
    QString title = QStringLiteral("KVT");
    bool centered = true;
};

// One line of the tray's context menu; separators have no key.
struct TrayMenuEntry {
    QString key;
    QString label;
    bool isSeparator = false;
    bool enabled = true;
    // Entries with a submenu title go into that submenu (made where its first entry is).
    QString submenu{};
    // One of a choice: shown with a mark when checked.
    bool checkable = false;
    bool checked = false;

    bool operator==(const TrayMenuEntry&) const = default;
};

class WindowListener {
public:
    virtual ~WindowListener() = default;
    // The user asked to close the window while close interception is on.
    virtual void onWindowClose() = 0;
    virtual void onWindowMinimize() = 0;
};

class TrayListener {
public:
    virtual ~TrayListener() = default;
    virtual void onTrayIconMouseDown() = 0;
    virtual void onTrayIconRightMouseDown() = 0;
    virtual void onTrayMenuItemClick(const TrayMenuEntry& entry) = 0;
};

// The three desktop facilities behind AppShell. Each operation answers false when the platform
// refused it; AppShell also treats an exception as a refusal, so no facility failure reaches the
// rest of the application.
class WindowManager {
public:
    virtual ~WindowManager() = default;
    virtual bool initialize() = 0;
    // Takes the window out of full-screen, maximised or minimised state, applies the options and
    // completes when the window may be shown.
    virtual QCoro::Task<bool> waitUntilReadyToShow(WindowOptions options) = 0;
    // Shows the window, restoring it when minimised.
    virtual bool show() = 0;
    virtual bool focus() = 0;
    virtual bool hide() = 0;
    // While on, a close request from the user is reported to the listener instead of closing.
    virtual bool setPreventClose(bool prevent) = 0;
    virtual void setListener(WindowListener* listener) = 0;
    // Closes the window without interception, which ends the application.
    virtual bool destroy() = 0;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual bool isSupported() = 0;
    virtual bool setIcon(const QString& iconPath) = 0;
    virtual bool setToolTip(const QString& toolTip) = 0;
    virtual bool setContextMenu(const QList<TrayMenuEntry>& entries) = 0;
    virtual void setListener(TrayListener* listener) = 0;
    virtual bool popUpContextMenu() = 0;
    virtual bool destroy() = 0;
};

// A button on a notification: the key it reports back and the label the desktop shows.
struct NotificationAction {
    QString key;
    QString label;
    bool operator==(const NotificationAction&) const = default;
};

class Notifier {
public:
    // Called with an action's key when the user chooses it on the notification it came with.
    using ActionHandler = std::function<void(const QString& key)>;

    virtual ~Notifier() = default;
    virtual bool setup(const QString& appName) = 0;
    // Hands one notification over to the desktop (audible). Its actions are offered where the
    // desktop can offer them; onAction hears of the one chosen, at most once.
    virtual bool show(const QString& title, const QString& body,
                      const QList<NotificationAction>& actions, ActionHandler onAction) = 0;
    // Whether the desktop reads a notification's body as markup rather than as text.
    virtual bool readsMarkup() const { return false; }
};

struct DesktopFacilities {
    std::unique_ptr<WindowManager> window;
    std::unique_ptr<TrayIcon> tray;
    std::unique_ptr<Notifier> notifier;
};

// The facilities of this platform over the application's main window.
DesktopFacilities platformFacilities(QQuickWindow& window);

// Ties the application to the desktop: prepares the main window, hides it to the tray on close
// and minimise while background running is on, runs the tray icon and its menu, and shows
// completion notifications. The process has one (instance()); tests build their own over fakes.
class AppShell : public QObject, public WindowListener, public TrayListener {
    Q_OBJECT
public:
    static constexpr const char* iconAsset = ":/assets/icons/app_icon.ico";
    static constexpr const char* trayIconFileName = "kvt_tray_icon.ico";

    // iconFolder: where the tray icon file is written; empty means the user's private folder
    // (privateFolder()), where no other user can take the name or plant a link.
    explicit AppShell(DesktopFacilities facilities = {}, QString iconFolder = {},
                      QObject* parent = nullptr);
    ~AppShell() override;

    static AppShell& instance();

    // Replaces the facilities; only before setup().
    void setFacilities(DesktopFacilities facilities);
    // Lets go of the facilities (the tray icon disappears); later calls into them do nothing.
    void releaseFacilities();

    QCoro::Task<> setup();
    void bind(std::function<void()> onPauseAll, std::function<void()> onStartAll);
    // Offers "When all downloads are done" in the tray's menu with `choice` marked (one of
    // whenDoneChoices); a click on one hands its key to onChoose.
    void bindWhenDone(std::function<void(const QString& choice)> onChoose);
    void setWhenDoneChoice(const QString& choice);
    // Ends the application as "Quit KVT" does.
    void requestQuit() { quit(); }
    QCoro::Task<> setBackgroundEnabled(bool enabled);
    bool notificationsEnabled() const { return m_notificationsEnabled; }
    void setNotificationsEnabled(bool enabled) { m_notificationsEnabled = enabled; }
    // "Download complete" with the file's name. The name came from a server or a link, so it
    // reaches the desktop as text, escaped where the desktop reads markup. The actions are offered
    // with it, and onAction hears of the one the user chooses.
    QCoro::Task<> notify(QString body, QList<NotificationAction> actions = {},
                         Notifier::ActionHandler onAction = {});
    QCoro::Task<> showWindow();

    void onWindowClose() override;
    void onWindowMinimize() override;
    void onTrayIconMouseDown() override;
    void onTrayIconRightMouseDown() override;
    void onTrayMenuItemClick(const TrayMenuEntry& entry) override;

    bool isInitialized() const { return m_initialized; }
    bool isQuitting() const { return m_quitting; }
    bool isTrayReady() const { return m_trayReady; }
    bool backgroundEnabled() const { return m_backgroundEnabled; }

    static QList<TrayMenuEntry> buildTrayMenu();
    // The menu with the "When all downloads are done" choice (whenDoneChoices()), `choice`
    // marked.
    static QList<TrayMenuEntry> buildTrayMenu(const QString& whenDoneChoice);

private:
    void hideToTray();
    void quit();
    void setupTray();
    std::optional<QString> materializeTrayIcon();
    QCoro::Task<> showAndFocus();

    DesktopFacilities m_facilities;
    QString m_iconFolder;
    bool m_initialized = false;
    bool m_quitting = false;
    bool m_trayReady = false;
    bool m_backgroundEnabled = true;
    bool m_notificationsEnabled = true;
    std::function<void()> m_onStartAll;
    std::function<void()> m_onPauseAll;
    std::function<void(const QString&)> m_onWhenDone;
    QString m_whenDoneChoice;
};

} // namespace kvt
