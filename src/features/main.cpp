#include "features/main.h"

#include "core/system/app_shell_facilities.h"
#include "core/system/app_shell_io.h"
#include "core/system/instance_place.h"
#include "core/system/power_control.h"
#include "core/themes/icon_font.h"
#include "features/kvt_app.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLocale>
#include <QPointer>
#include <QQuickView>

namespace kvt {

namespace {

QCoro::Task<> run(QPointer<QQuickView> window) {
    co_await AppShell::instance().setup();
    if (!window)
        co_return;
    // Owned by the window, which the host keeps for the life of the process.
    KvtApp::Options options;
    options.nativeChannelName = instancePlace(defaultInstanceKey()).nativeChannelName;
    // The real computer's power: kept awake while downloading, sleep and shut down when done.
    options.power = platformPowerControl;
    auto* app = new KvtApp(std::move(options), window);
    app->present(*window);
}

} // namespace

void appMain(QQuickView& window, const QStringList& arguments) {
    // The application takes no configuration from its command line.
    Q_UNUSED(arguments);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    registerIconFont();
    // The application's icon on every window it opens: the title bar, the taskbar and the
    // window switcher (_NET_WM_ICON on X11; on Windows it also comes from the IDI_ICON1 resource).
    const QIcon icon(QString::fromLatin1(AppShell::iconAsset));
    QGuiApplication::setWindowIcon(icon);
    window.setIcon(icon);

    AppShell& shell = AppShell::instance();
    shell.setFacilities(platformFacilities(window));
    // The tray's menu and icon are widgets, which must go while QApplication still exists.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &shell,
                     [&shell] { shell.releaseFacilities(); });
    run(QPointer<QQuickView>(&window));
}

} // namespace kvt
