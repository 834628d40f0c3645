/*
 * Chooses one PowerControl per platform at build time: on Windows a class that forwards to the win
 * helpers and keeps a flag of its own, elsewhere one that calls logind's Manager over D-Bus.
 * platformPowerControl is the usual entry; login1PowerControl takes whatever bus connection the
 * caller hands in. On Linux the awake state is the held file descriptor itself, so isKeptAwake
 * reads it directly. On Windows it is a flag that moves only when the system call succeeds.
 * whenDoneChoices is a fixed table and takes no part in either class.
 */
#include "core/system/power_control.h"

#if defined(Q_OS_WIN)
#include "../../host/windows/win_power.h"
#else
#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#endif

namespace kvt {

namespace {

#if defined(Q_OS_WIN)

class WindowsPowerControl : public PowerControl {
public:
    QCoro::Task<bool> keepAwake(bool on) override {
        // A repeated request returns true without reaching the system: keepAwake(true) twice makes
        // one win::keepSystemAwake call.
        if (on == m_awake)
            co_return true;
        const bool done = win::keepSystemAwake(on);
        // The flag follows the system only on success, so after a failed keepAwake(false)
        // isKeptAwake stays true and a retry still calls the system.
        if (done)
            m_awake = on;
        co_return done;
    }
    bool isKeptAwake() const override { return m_awake; }
    QCoro::Task<bool> suspend() override { co_return win::suspendSystem(); }
    QCoro::Task<bool> powerOff() override { co_return win::powerOffSystem(); }

private:
    bool m_awake = false;
};

#else

// The logind Manager object; call addresses every method call to these three names.
const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");

class Login1PowerControl : public PowerControl {
public:
    explicit Login1PowerControl(QDBusConnection bus) : m_bus(std::move(bus)) {}

    QCoro::Task<bool> keepAwake(bool on) override {
        // Turning off always answers true, also when no inhibitor was held.
        if (!on) {
            // Closing the descriptor ends the inhibitor.
            m_inhibitor = QDBusUnixFileDescriptor();
            co_return true;
        }
        // Already holding one: a second Inhibit would take a second lock, so it is skipped.
        if (m_inhibitor.isValid())
            co_return true;
        // A delay lock: a sleep still happens, but only once KVT lets go of the lock or the
        // system's delay runs out, so transfers are told before the network goes.
        // Named first: g++ 12 miscompiles a braced list of temporaries inside co_await.
        const QVariantList arguments{QStringLiteral("sleep"), QStringLiteral("KVT"),
                                     QStringLiteral("Downloading"), QStringLiteral("delay")};
        const QDBusMessage reply = co_await call(QStringLiteral("Inhibit"), arguments);
        // On an error reply the argument list is empty, so value(0) yields an invalid descriptor
        // and the check below fails.
        const auto handed = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
        // Both checks must pass before m_inhibitor is set, so a failure leaves isKeptAwake false.
        if (reply.type() != QDBusMessage::ReplyMessage || !handed.isValid())
            co_return false;
        m_inhibitor = handed;
        co_return true;
    }

    bool isKeptAwake() const override { return m_inhibitor.isValid(); }

    QCoro::Task<bool> suspend() override {
        const QVariantList arguments{true}; // interactive: the user may be asked to allow it
        const QDBusMessage reply = co_await call(QStringLiteral("Suspend"), arguments);
        // Only a ReplyMessage counts; an error reply or the 25 s timeout gives false.
        co_return reply.type() == QDBusMessage::ReplyMessage;
    }

    QCoro::Task<bool> powerOff() override {
        const QVariantList arguments{true};
        const QDBusMessage reply = co_await call(QStringLiteral("PowerOff"), arguments);
        co_return reply.type() == QDBusMessage::ReplyMessage;
    }

private:
    // Sent asynchronously so the coroutine awaits the reply instead of blocking the event loop.
    QDBusPendingCall call(const QString& method, const QVariantList& arguments) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(login1Service, login1Path, login1Manager, method);
        message.setArguments(arguments);
        // A suspend or power off asked interactively may wait for the user's authorisation.
        return m_bus.asyncCall(message, 25000);
    }

    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_inhibitor;
};

#endif

} // namespace

// The keys are what callers compare; the labels are what a menu shows.
QList<std::pair<QString, QString>> whenDoneChoices() {
    return {
        {QStringLiteral("nothing"), QStringLiteral("Do nothing")},
        {QStringLiteral("quit"), QStringLiteral("Quit KVT")},
        {QStringLiteral("sleep"), QStringLiteral("Sleep")},
        {QStringLiteral("shutdown"), QStringLiteral("Shut down")},
    };
}

#if !defined(Q_OS_WIN)
std::unique_ptr<PowerControl> login1PowerControl(const QDBusConnection& bus) {
    return std::make_unique<Login1PowerControl>(bus);
}
#endif

// Callers get only the PowerControl interface, whichever class is chosen here.
std::unique_ptr<PowerControl> platformPowerControl() {
#if defined(Q_OS_WIN)
    return std::make_unique<WindowsPowerControl>();
#else
    return login1PowerControl(QDBusConnection::systemBus());
#endif
}

} // namespace kvt
