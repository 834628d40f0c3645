#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

namespace kvt {

// The computer's power, behind one seam: kept from sleeping while downloads run, put to sleep
// or shut down when they are all done. Linux: logind (org.freedesktop.login1) over D-Bus;
// Windows: SetThreadExecutionState, SetSuspendState and ExitWindowsEx. Each call answers
// whether the system did it.
class PowerControl {
public:
    virtual ~PowerControl() = default;
    // On: sleep waits while KVT holds its inhibitor; off: lets it go. Calling it twice with the
    // same value does nothing more.
    virtual QCoro::Task<bool> keepAwake(bool on) = 0;
    virtual bool isKeptAwake() const = 0;
    virtual QCoro::Task<bool> suspend() = 0;
    virtual QCoro::Task<bool> powerOff() = 0;
};

// What may happen once all downloads are done: the keys ("nothing", "quit", "sleep",
// "shutdown") and their labels, in menu order.
QList<std::pair<QString, QString>> whenDoneChoices();

// This platform's: logind on the system bus, or Win32 on Windows.
std::unique_ptr<PowerControl> platformPowerControl();

#if !defined(Q_OS_WIN)
// logind at org.freedesktop.login1 on the given bus.
std::unique_ptr<PowerControl> login1PowerControl(const QDBusConnection& bus);
#endif

} // namespace kvt
