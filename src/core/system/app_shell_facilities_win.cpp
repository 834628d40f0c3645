// Notifications as the tray icon's balloon messages.

#include "core/system/app_shell_facilities.h"

#include <QPointer>
#include <QSystemTrayIcon>

namespace kvt {

namespace {

class TrayBalloonNotifier : public Notifier {
public:
    explicit TrayBalloonNotifier(SystemTrayIcon& tray) : m_tray(&tray) {}

    bool setup(const QString& appName) override {
        Q_UNUSED(appName); // the balloon carries the tray icon's own identity
        return QSystemTrayIcon::supportsMessages();
    }

    bool show(const QString& title, const QString& body) override {
        QSystemTrayIcon* icon = m_tray ? m_tray->icon() : nullptr;
        if (!icon)
            return false;
        icon->showMessage(title, body, QSystemTrayIcon::Information);
        return true;
    }

private:
    QPointer<SystemTrayIcon> m_tray;
};

} // namespace

std::unique_ptr<Notifier> platformNotifier(SystemTrayIcon& tray) {
    return std::make_unique<TrayBalloonNotifier>(tray);
}

} // namespace kvt
