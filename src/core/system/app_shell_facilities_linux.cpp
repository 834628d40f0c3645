// Notifications through the freedesktop notification service on the session bus.

#include "core/system/app_shell_facilities.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace kvt {

namespace {

class FreedesktopNotifier : public Notifier {
public:
    bool setup(const QString& appName) override {
        m_appName = appName;
        return QDBusConnection::sessionBus().isConnected();
    }

    bool show(const QString& title, const QString& body) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
        call << m_appName << quint32(0) << QString() << title << body << QStringList()
             << QVariantMap() << qint32(-1);
        // Handed over without waiting for the answer: a missing service must not hold anyone up.
        return bus.send(call);
    }

private:
    QString m_appName;
};

} // namespace

std::unique_ptr<Notifier> platformNotifier(SystemTrayIcon& tray) {
    Q_UNUSED(tray);
    return std::make_unique<FreedesktopNotifier>();
}

} // namespace kvt
