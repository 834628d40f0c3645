// Notifications through the freedesktop notification service on the session bus.

#include "core/system/app_shell_facilities.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace kvt {

namespace {

class FreedesktopNotifier : public Notifier {
public:
    explicit FreedesktopNotifier(const QDBusConnection& bus) : m_bus(bus) {}

    bool setup(const QString& appName) override {
        m_appName = appName;
        QDBusConnection& bus = m_bus;
        if (!bus.isConnected())
            return false;
        // Most services read the body as markup; the one that says it does not gets plain text.
        // Asked without waiting: a missing service must not hold anyone up.
        const QDBusPendingCall call = bus.asyncCall(QDBusMessage::createMethodCall(
            service, path, interface, QStringLiteral("GetCapabilities")));
        auto* watcher = new QDBusPendingCallWatcher(call);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                         [readsMarkup = m_readsMarkup](QDBusPendingCallWatcher* finished) {
                             const QDBusPendingReply<QStringList> reply = *finished;
                             if (reply.isValid())
                                 *readsMarkup =
                                     reply.value().contains(QStringLiteral("body-markup"));
                             finished->deleteLater();
                         });
        return true;
    }

    bool show(const QString& title, const QString& body) override {
        QDBusConnection& bus = m_bus;
        if (!bus.isConnected())
            return false;
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
        call << m_appName << quint32(0) << QString() << title << body << QStringList()
             << QVariantMap() << qint32(-1);
        // Handed over without waiting for the answer: a missing service must not hold anyone up.
        return bus.send(call);
    }

    bool readsMarkup() const override { return *m_readsMarkup; }

private:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interface = QStringLiteral("org.freedesktop.Notifications");

    QDBusConnection m_bus;
    QString m_appName;
    // Shared with the capabilities' answer, which may come after this notifier is gone.
    std::shared_ptr<bool> m_readsMarkup = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<Notifier> freedesktopNotifier(const QDBusConnection& bus) {
    return std::make_unique<FreedesktopNotifier>(bus);
}

std::unique_ptr<Notifier> platformNotifier(SystemTrayIcon& tray) {
    Q_UNUSED(tray);
    return freedesktopNotifier(QDBusConnection::sessionBus());
}

} // namespace kvt
