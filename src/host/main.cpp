// The kvt executable: process start-up, the main window and the event loop. All application logic
// lives in kvt_app and starts at kvt::appMain.

#include "features/main.h"
#include "host/command_line.h"
#include "host/native_host_install.h"
#include "host/platform_hooks.h"
#include "host/quit_signals.h"
#include "host/single_instance.h"

#include <QApplication>
#include <QQuickView>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kTitle = "KVT - Download Accelerator";
// In logical pixels; Qt scales them by the DPI of the screen the window lands on.
constexpr QPoint kOrigin{10, 10};
constexpr QSize kSize{1280, 820};

void printError(const QString& message) {
    std::fprintf(stderr, "kvt: %s\n", qUtf8Printable(message));
    std::fflush(stderr);
}

void printAnswer(const QString& text) {
    std::fputs(qUtf8Printable(text), stdout);
    std::fflush(stdout);
}

// Qt ends the process with abort() when it cannot load a windowing platform or create the window.
// During that stretch a fatal message becomes a readable error and exit status 1 instead.
QtMessageHandler previousHandler = nullptr;

void fatalIsStartFailure(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        previousHandler(type, context, text);
        return;
    }
    printError(QStringLiteral("cannot open the main window: ") + text);
    std::_Exit(1);
}

// Brings the running window to the front, restored if it was minimised.
void showWindow(QQuickView& window) {
    window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.requestActivate();
}

} // namespace

int main(int argc, char** argv) {
    const kvt::host::PlatformProcess platform;

    // The preference store is QSettings(IniFormat, UserScope, "KVT", "KVT").
    QCoreApplication::setOrganizationName(QStringLiteral("KVT"));
    QCoreApplication::setApplicationName(QStringLiteral("KVT"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KVT_VERSION));

    // Answered before anything else: no window, no single-instance lock, no word to a running KVT.
    switch (kvt::host::startAction(kvt::host::startArguments(argc, argv))) {
    case kvt::host::StartAction::ShowVersion:
        printAnswer(kvt::host::versionText());
        return 0;
    case kvt::host::StartAction::ShowHelp: {
        // Only so that the usage line names the program as it was started.
        const QCoreApplication core(argc, argv);
        printAnswer(kvt::host::helpText());
        return 0;
    }
    case kvt::host::StartAction::Run:
        break;
    }

    // Ties the windows to the installed menu entry, <id>.desktop (its name and icon in docks and
    // switchers; the application id of the windows on Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral(KVT_APP_ID));
    // Qt 6 always scales by the monitor's DPI (per monitor on Windows). Pass 125 % or 150 %
    // through unrounded, so logical sizes come out as the screen's factor times the size.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    previousHandler = qInstallMessageHandler(fatalIsStartFailure);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    // From here on a stop request ends the event loop instead of killing the process, even while
    // the rest of start-up is still under way.
    const kvt::host::QuitOnSignals quitOnSignals;

    kvt::host::SingleInstance instance(kvt::host::instancePlace(kvt::host::defaultInstanceKey()));
    switch (instance.claim()) {
    case kvt::host::SingleInstance::Claim::HandedOver:
        return 0;
    case kvt::host::SingleInstance::Claim::Unreachable:
        printError(QStringLiteral("KVT is already running (%1).").arg(instance.errorString()));
        return 1;
    case kvt::host::SingleInstance::Claim::Unguarded:
        // Refusing to start is only for another KVT of this user; anything else starts KVT anyway.
        printError(QStringLiteral("%1; starting without the single-instance guard.")
                       .arg(instance.errorString()));
        break;
    case kvt::host::SingleInstance::Claim::First:
        if (!instance.isListening())
            printError(QStringLiteral("cannot watch for a second start (%1); continuing.")
                           .arg(instance.errorString()));
        break;
    }

    // The browsers find the extension's host beside this kvt; an older or moved copy is
    // pointed here again at every start.
    for (const QString& problem : kvt::host::registerNativeHost(kvt::host::nativeHostProgram()))
        printError(QStringLiteral("the browser extension's host is not registered: ") + problem);

    QQuickView window;
    window.setTitle(QString::fromUtf8(kTitle));
    window.setPosition(kOrigin);
    window.resize(kSize);
    // Create the native window now, still hidden, so a platform that cannot give us one is caught
    // here rather than at the first show.
    qInstallMessageHandler(fatalIsStartFailure);
    window.create();
    qInstallMessageHandler(previousHandler);
    if (window.handle() == nullptr) {
        printError(QStringLiteral("cannot create the main window."));
        return 1;
    }
    // The scene graph starts with the first show. Without this connection Qt aborts when it
    // fails (no usable OpenGL, for instance); with it KVT explains and exits with status 1.
    QObject::connect(&window, &QQuickWindow::sceneGraphError, &app,
                     [](QQuickWindow::SceneGraphError, const QString& message) {
                         printError(QStringLiteral("cannot draw the main window: ") + message);
                         QCoreApplication::exit(1);
                     });
    const kvt::host::PlatformWindow platformWindow(window);

    QObject::connect(&instance, &kvt::host::SingleInstance::showRequested, &window,
                     [&window] { showWindow(window); });

    kvt::appMain(window, kvt::host::commandLineArguments());
    const int status = app.exec();
    // QSettings writes changes on a posted update request; deliver those still queued at quit.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    return status;
}
