#include "features/main.h"

#include "core/system/app_shell_facilities.h"
#include "core/system/app_shell_io.h"
#include "features/common/icon_font.h"
#include "features/kvt_app.h"

#include <QCoreApplication>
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
    auto* app = new KvtApp(window);
    app->present(*window);
}

} // namespace

void appMain(QQuickView& window, const QStringList& arguments) {
    // The application takes no configuration from its command line.
    Q_UNUSED(arguments);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    registerIconFont();

    AppShell& shell = AppShell::instance();
    shell.setFacilities(platformFacilities(window));
    // The tray's menu and icon are widgets, which must go while QApplication still exists.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &shell,
                     [&shell] { shell.releaseFacilities(); });
    run(QPointer<QQuickView>(&window));
}

} // namespace kvt
