#pragma once

#include "core/system/app_shell_io.h"

#include <QDBusConnection>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace kvt {

// Where the main window goes in a screen's work area.
struct WindowPlacement {
    QRect geometry; // the window's content, without the frame
    QSize minimumSize;
    bool operator==(const WindowPlacement&) const = default;
};

// The window keeps the size asked for where it fits; otherwise it shrinks to the work area (the
// minimum size with it, only when the work area itself is smaller). The whole frame (content and
// frame margins) is centred in the work area and never leaves it.
WindowPlacement placeWindow(QSize size, QSize minimumSize, const QRect& workArea,
                            const QMargins& frame);

// The main QQuickWindow as AppShell's window manager.
class QuickWindowManager : public QObject, public WindowManager {
    Q_OBJECT
public:
    // The work area of the screen the window is to open on; by default that of the display under
    // the pointer, or of the primary display when the pointer is on none.
    using WorkArea = std::function<QRect()>;

    explicit QuickWindowManager(QQuickWindow& window, WorkArea workArea = {});
    ~QuickWindowManager() override;

    bool initialize() override;
    QCoro::Task<bool> waitUntilReadyToShow(WindowOptions options) override;
    bool show() override;
    bool focus() override;
    bool hide() override;
    bool setPreventClose(bool prevent) override;
    void setListener(WindowListener* listener) override;
    bool destroy() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QPointer<QQuickWindow> m_window;
    WorkArea m_workArea;
    WindowOptions m_options;
    // The frame margins the window was last placed with; a window manager reports them only once
    // the window is on screen, so the first showing places it again when they differ.
    QMargins m_placedFrame;
    bool m_placeOnFirstExpose = false;
    WindowListener* m_listener = nullptr;
    bool m_initialized = false;
    bool m_preventClose = false;
    bool m_destroying = false;
};

// QSystemTrayIcon with a QMenu (which needs a QApplication).
class SystemTrayIcon : public QObject, public TrayIcon {
    Q_OBJECT
public:
    SystemTrayIcon();
    ~SystemTrayIcon() override;

    bool isSupported() override;
    bool setIcon(const QString& iconPath) override;
    bool setToolTip(const QString& toolTip) override;
    bool setContextMenu(const QList<TrayMenuEntry>& entries) override;
    void setListener(TrayListener* listener) override;
    bool popUpContextMenu() override;
    bool destroy() override;

    // The icon while it exists; Windows shows notifications through it.
    QSystemTrayIcon* icon() const { return m_icon; }

private:
    QSystemTrayIcon* ensureIcon();

    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    TrayListener* m_listener = nullptr;
};

// This platform's notification service (D-Bus on Linux, the tray's balloons on Windows).
std::unique_ptr<Notifier> platformNotifier(SystemTrayIcon& tray);

#if !defined(Q_OS_WIN)
// The freedesktop notification service on the given bus; platformNotifier uses the session bus.
std::unique_ptr<Notifier> freedesktopNotifier(const QDBusConnection& bus);
#endif

} // namespace kvt
