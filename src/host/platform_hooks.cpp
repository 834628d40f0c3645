/*
 * Wraps per-platform process and window setup behind one interface. On Windows, PlatformProcess
 * attaches a console and holds COM for its lifetime, and PlatformWindow themes the title bar and
 * keeps it in step through an application-wide native event filter. Elsewhere the same types do
 * nothing, and the arguments come from QCoreApplication.
 */
#include "host/platform_hooks.h"

#include <QCoreApplication>
#include <QWindow>

#ifdef Q_OS_WIN
#include "host/windows/win_host.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <optional>
#endif

namespace kvt::host {

#ifdef Q_OS_WIN

struct PlatformProcess::State {
    // Optional so the apartment is created in the constructor body, after the console is attached.
    // It is released when State goes with the object.
    std::optional<win::ComApartment> com;
};

PlatformProcess::PlatformProcess() : state_(std::make_unique<State>()) {
    win::attachConsole();
    state_->com.emplace();
}

PlatformProcess::~PlatformProcess() = default;

QStringList commandLineArguments() {
    QStringList arguments;
    for (const std::string& argument : win::commandLineArguments())
        arguments.append(QString::fromStdString(argument));
    return arguments;
}

namespace {

// Re-applies the title-bar theme when Windows reports a theme or colour change. Qt handles the
// same messages as well, so they are never consumed here.
class TitleBarThemeFilter : public QAbstractNativeEventFilter {
public:
    explicit TitleBarThemeFilter(QWindow& window) : window_(window) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // Only raw Windows messages are examined. Before the native window exists there is no
        // handle to match.
        if (eventType != "windows_generic_MSG" || window_.handle() == nullptr)
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        const HWND hwnd = reinterpret_cast<HWND>(window_.winId());
        // Broadcasts reach every top-level window, so only messages for this window trigger a
        // re-theme.
        if (msg->hwnd == hwnd && win::isThemeChangeMessage(msg->message, msg->wParam, msg->lParam))
            win::applyTitleBarTheme(hwnd);
        return false;
    }

private:
    QWindow& window_;
};

} // namespace

struct PlatformWindow::State {
    explicit State(QWindow& window) : filter(window) {}
    TitleBarThemeFilter filter;
};

PlatformWindow::PlatformWindow(QWindow& window) : state_(std::make_unique<State>(window)) {
    // winId() creates the native window if needed; it stays hidden until the application shows it.
    win::applyTitleBarTheme(reinterpret_cast<HWND>(window.winId()));
    // The filter lives inside state_, so it stays valid until the destructor removes it.
    QCoreApplication::instance()->installNativeEventFilter(&state_->filter);
}

PlatformWindow::~PlatformWindow() {
    // If the application object is already gone there is no filter list left to remove from.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(&state_->filter);
}

#else

struct PlatformProcess::State {};
PlatformProcess::PlatformProcess() = default;
PlatformProcess::~PlatformProcess() = default;

QStringList commandLineArguments() {
    QStringList arguments = QCoreApplication::arguments();
    // Drops the program name so both platforms return only the real arguments.
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return arguments;
}

struct PlatformWindow::State {};
PlatformWindow::PlatformWindow(QWindow&) {}
PlatformWindow::~PlatformWindow() = default;

#endif

} // namespace kvt::host
