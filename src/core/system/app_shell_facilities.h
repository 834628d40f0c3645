#pragma once

#include "core/system/app_shell_io.h"

#include <QObject>
#include <QPointer>

class QMenu;
class QSystemTrayIcon;

namespace kvt {

// The main QQuickWindow as AppShell's window manager.
class QuickWindowManager : public QObject, public WindowManager {
    Q_OBJECT
public:
    explicit QuickWindowManager(QQuickWindow& window);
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
    QPointer<QQuickWindow> m_window;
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

} // namespace kvt
