// Notifications through the freedesktop notification service on the session bus.

#include "core/system/app_shell_facilities.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace kvt {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// Hears the service's signals and hands a chosen action to the notification it belongs to.
class ActionListener : public QObject {
    Q_OBJECT
public:
    // Notifications the service never reports closed are forgotten past this many.
    static constexpr int maxWaiting = 64;

    explicit ActionListener(QDBusConnection bus) : m_bus(std::move(bus)) {
        m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
        m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                      SLOT(onNotificationClosed(uint, uint)));
    }

    ~ActionListener() override {
        m_bus.disconnect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
        m_bus.disconnect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
    }

    void wait(uint id, Notifier::ActionHandler handler) {
        m_waiting.insert(id, std::move(handler));
        // Ids count up, so the first ones are the oldest.
        while (m_waiting.size() > maxWaiting)
            m_waiting.erase(m_waiting.begin());
    }

private slots:
    void onActionInvoked(uint id, const QString& key) {
        const Notifier::ActionHandler handler = m_waiting.take(id);
        if (handler)
            handler(key);
    }

    void onNotificationClosed(uint id, uint reason) {
        Q_UNUSED(reason);
        m_waiting.remove(id);
    }

private:
    QDBusConnection m_bus;
    QMap<uint, Notifier::ActionHandler> m_waiting;
};

class FreedesktopNotifier : public Notifier {
public:
    explicit FreedesktopNotifier(const QDBusConnection& bus) : m_bus(bus) {}

    bool setup(const QString& appName) override {
        m_appName = appName;
        QDBusConnection& bus = m_bus;
        if (!bus.isConnected())
            return false;
        m_listener = std::make_unique<ActionListener>(bus);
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

    bool show(const QString& title, const QString& body, const QList<NotificationAction>& actions,
              ActionHandler onAction) override {
        QDBusConnection& bus = m_bus;
        if (!bus.isConnected())
            return false;
        // Pairs of key and label; the service reports the key of the one chosen. "default" is
        // what a click on the notification itself chooses, and most services draw no button
        // for it.
        QStringList pairs;
        for (const NotificationAction& action : actions)
            pairs << action.key << action.label;
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
        call << m_appName << quint32(0) << QString() << title << body << pairs << QVariantMap()
             << qint32(-1);
        if (actions.isEmpty() || !onAction || !m_listener)
            return bus.send(call);
        // Handed over without waiting for the answer, which carries the id that the chosen
        // action comes back with: a missing service must not hold anyone up.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                         [listener = QPointer<ActionListener>(m_listener.get()),
                          onAction = std::move(onAction)](QDBusPendingCallWatcher* finished) {
                             const QDBusPendingReply<uint> reply = *finished;
                             if (reply.isValid() && listener)
                                 listener->wait(reply.value(), onAction);
                             finished->deleteLater();
                         });
        return true;
    }

    bool readsMarkup() const override { return *m_readsMarkup; }

private:
    QDBusConnection m_bus;
    QString m_appName;
    std::unique_ptr<ActionListener> m_listener;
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

#include "app_shell_facilities_linux.moc"
