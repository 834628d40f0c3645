// Notifications as the tray icon's balloon messages.

#include "core/system/app_shell_facilities.h"

#include <QPointer>
#include <QSystemTrayIcon>

#include <algorithm>
#include <utility>

namespace kvt {

namespace {

class TrayBalloonNotifier : public Notifier {
public:
    explicit TrayBalloonNotifier(SystemTrayIcon& tray) : m_tray(&tray) {}
    ~TrayBalloonNotifier() override { QObject::disconnect(m_clicks); }

    bool setup(const QString& appName) override {
        Q_UNUSED(appName); // the balloon carries the tray icon's own identity
        return QSystemTrayIcon::supportsMessages();
    }

    // A balloon has no buttons: a click on it chooses the "default" action, when there is one.
    // Only the last balloon shown can still be clicked.
    bool show(const QString& title, const QString& body, const QList<NotificationAction>& actions,
              ActionHandler onAction) override {
        QSystemTrayIcon* icon = m_tray ? m_tray->icon() : nullptr;
        if (!icon)
            return false;
        const bool clickable =
            onAction && std::any_of(actions.begin(), actions.end(), [](const auto& action) {
                return action.key == QLatin1String("default");
            });
        m_onClick = clickable ? std::move(onAction) : ActionHandler();
        if (m_clickedIcon != icon) {
            m_clickedIcon = icon;
            QObject::disconnect(m_clicks);
            m_clicks = QObject::connect(icon, &QSystemTrayIcon::messageClicked, icon, [this] {
                if (const ActionHandler handler = std::exchange(m_onClick, {}))
                    handler(QStringLiteral("default"));
            });
        }
        icon->showMessage(title, body, QSystemTrayIcon::Information);
        return true;
    }

private:
    QPointer<SystemTrayIcon> m_tray;
    QPointer<QSystemTrayIcon> m_clickedIcon;
    QMetaObject::Connection m_clicks;
    ActionHandler m_onClick;
};

} // namespace

std::unique_ptr<Notifier> platformNotifier(SystemTrayIcon& tray) {
    return std::make_unique<TrayBalloonNotifier>(tray);
}

} // namespace kvt
