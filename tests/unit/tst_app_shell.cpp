// The desktop integration over recording fakes, and the real window manager over an offscreen
// QQuickWindow.

#include "core/system/app_shell_autostart.h"
#include "core/system/app_shell_facilities.h"
#include "core/system/app_shell_io.h"
#include "support/fake_desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QProcess>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace kvt;
using kvt::test::DesktopLog;

namespace {

// Each value names one listener callback of AppShell that run() invokes, so data-driven tests can
// give a hook as a column value.
enum class Hook {
    WindowClose,
    WindowMinimize,
    TrayLeftClick,
    TrayRightClick,
    MenuShow,
    MenuStartAll,
    MenuPauseAll,
    MenuQuit,
    // A key outside the shell's menu; the hooks test expects it to reach no facility.
    MenuUnknown,
};

// Only the key is varied; the fixed label is all the click handler is given besides it.
TrayMenuEntry menuEntry(const QString& key) {
    return {key, QStringLiteral("label")};
}

// Maps each Hook onto the AppShell call a window or a tray would make; a new Hook value needs a
// case here.
void run(AppShell& shell, Hook hook) {
    switch (hook) {
    case Hook::WindowClose:
        return shell.onWindowClose();
    case Hook::WindowMinimize:
        return shell.onWindowMinimize();
    case Hook::TrayLeftClick:
        return shell.onTrayIconMouseDown();
    case Hook::TrayRightClick:
        return shell.onTrayIconRightMouseDown();
    case Hook::MenuShow:
        return shell.onTrayMenuItemClick(menuEntry(QStringLiteral("show")));
    case Hook::MenuStartAll:
        return shell.onTrayMenuItemClick(menuEntry(QStringLiteral("start_all")));
    case Hook::MenuPauseAll:
        return shell.onTrayMenuItemClick(menuEntry(QStringLiteral("pause_all")));
    case Hook::MenuQuit:
        return shell.onTrayMenuItemClick(menuEntry(QStringLiteral("quit")));
    case Hook::MenuUnknown:
        // "resume_all" is not among the menu's keys (show, start_all, pause_all, quit) checked in
        // setupPreparesWindowNotificationsAndTray.
        return shell.onTrayMenuItemClick(menuEntry(QStringLiteral("resume_all")));
    }
}

// A shell over fakes, with the tray icon written into a folder of the test's own.
struct ShellFixture {
    // Shared with the fake facilities, so the test reads back each call the shell made and each
    // value it passed.
    std::shared_ptr<DesktopLog> log = std::make_shared<DesktopLog>();
    QTemporaryDir temp;
    // Declared after temp, so the shell is destroyed before the temporary folder holding its icon
    // is removed.
    std::unique_ptr<AppShell> shell;

    // An empty iconFolder means the fixture's own temporary folder; traySupported tells the fakes
    // whether a tray exists.
    explicit ShellFixture(bool traySupported = true, QString iconFolder = {}) {
        shell = std::make_unique<AppShell>(test::fakeFacilities(log, traySupported),
                                           iconFolder.isEmpty() ? temp.path() : iconFolder);
    }

    // Blocks on the setup coroutine, so the calls it makes are all logged before the test looks.
    void setup() { QCoro::waitFor(shell->setup()); }

    // Binds the bulk commands to entries in the log.
    void bind() {
        // The first callback is the pause command and the second the start command, which the
        // hooks rows check as "pauseAll" and "startAll".
        shell->bind([this] { log->calls << QStringLiteral("pauseAll"); },
                    [this] { log->calls << QStringLiteral("startAll"); });
    }
};

} // namespace

// Lets Hook be the type of a QTest data column.
Q_DECLARE_METATYPE(Hook)

// A desktop notification service on a private session bus: it says whether it reads markup,
// records the bodies and actions it is sent, and numbers its notifications from 1.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // What GetCapabilities answers; a list holding "body-markup" makes the notifier escape bodies,
    // as desktopServiceGetsTheBodyAsText checks.
    QStringList capabilities;
    QStringList bodies;
    QList<QStringList> actions;
    // Lets a test wait until the notifier has asked for the capabilities.
    int capabilityRequests = 0;

public slots:
    QStringList GetCapabilities() {
        ++capabilityRequests;
        return capabilities;
    }
    // Exported through ExportAllSlots, so the notifier reaches it as the Notify method of the
    // interface named above.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout) {
        Q_UNUSED(appName);
        Q_UNUSED(replacesId);
        Q_UNUSED(appIcon);
        Q_UNUSED(summary);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        bodies.append(body);
        // this-> picks the member list over the parameter of the same name.
        this->actions.append(actions);
        // The count after appending becomes the id, so ids run 1, 2, 3 in the order notifications
        // arrive; desktopServiceReportsTheChosenAction names notifications by these ids in its
        // signals.
        return uint(bodies.size());
    }
};

// A dbus-daemon of the test's own with the fake notification service on it, and a connection
// for the notifier; all of it goes when the test ends.
struct PrivateNotificationBus {
    QProcess daemon;
    FakeNotificationService service;
    QString address;
    // Named connections make serviceBus() and clientBus() return the same connection on every call
    // and let the destructor close each by name.
    const QString serviceName = QStringLiteral("kvt-fake-notifications");
    const QString clientName = QStringLiteral("kvt-notifier");

    // Empty when it all came up; otherwise what failed.
    QString start() {
        // --print-address=1 writes the bus address to standard output, read as the first line
        // below; --nofork keeps the daemon a child process that terminate() stops.
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(10000))
            return QStringLiteral("dbus-daemon did not start");
        // The address may come some time after the process has started, hence the wait for a whole
        // line.
        if (!QTest::qWaitFor([this] { return daemon.canReadLine(); }, 30000))
            return QStringLiteral("dbus-daemon gave no address");
        // Trimming drops the newline after the address.
        address = QString::fromLatin1(daemon.readLine().trimmed());
        QDBusConnection bus = serviceBus();
        // The fake is registered both as an object and under the well-known service name on its
        // own connection, so the notifier, on the client connection, reaches it as it would reach
        // a desktop's service.
        if (!bus.isConnected() ||
            !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                QDBusConnection::ExportAllSlots) ||
            !bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
            return QStringLiteral("the fake service could not be registered");
        return {};
    }

    QDBusConnection serviceBus() const {
        return QDBusConnection::connectToBus(address, serviceName);
    }

    QDBusConnection clientBus() const { return QDBusConnection::connectToBus(address, clientName); }

    // The service's signal, as a desktop sends it when the user acts on a notification.
    bool emitSignal(const QString& name, const QVariantList& arguments) {
        // Sent from the service's object path and interface over the service's connection, so it
        // comes from the same sender the notifier talks to.
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        return serviceBus().send(signal);
    }

    // Both connections are closed before the daemon is stopped; the wait for its exit is bounded
    // at five seconds.
    ~PrivateNotificationBus() {
        QDBusConnection::disconnectFromBus(serviceName);
        QDBusConnection::disconnectFromBus(clientName);
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

// QtTest runs each private slot as a test; a slot named with _data supplies the rows of the test
// of the same name.
class TestAppShell : public QObject {
    Q_OBJECT

private slots:
    void startOnLogin_data();
    void startOnLogin();
    void setupPreparesWindowNotificationsAndTray();
    void secondSetupDoesNothing();
    void traySetUp_data();
    void traySetUp();
    void facilityFailuresDoNotStopSetup();
    void hooks_data();
    void hooks();
    void bulkCommandsBeforeBindDoNothing();
    void laterBindReplacesEarlierCallbacks();
    void quitDestroysTrayThenWindowAndStopsHiding();
    void quitWithoutTraySkipsIt();
    void backgroundSwitchReachesWindowOnlyAfterSetup();
    void notify_data();
    void notify();
    void notificationBodiesAreText_data();
    void notificationBodiesAreText();
    void desktopServiceGetsTheBodyAsText_data();
    void desktopServiceGetsTheBodyAsText();
    void desktopServiceReportsTheChosenAction();
    void nothingReachesTheWindowBeforeSetup();

    void windowManagerAppliesOptions();
    void windowFitsTheWorkArea_data();
    void windowFitsTheWorkArea();
    void placementKeepsTheFrameInside_data();
    void placementKeepsTheFrameInside();
    void trayIconFileIsTheUsersOwn_data();
    void trayIconFileIsTheUsersOwn();
    void appIconDecodes();
    void windowManagerInterceptsClose();
    void windowManagerReportsMinimize();
    void windowManagerDestroyClosesDespiteInterception();
    void trayIconMenuAndClicksReachListener();
    void whenDoneChoiceInTheTrayMenu();
};

void TestAppShell::setupPreparesWindowNotificationsAndTray() {
    ShellFixture f;
    f.setup();

    // Exactly one set of window options, checked field by field.
    QCOMPARE(f.log->windowOptions.size(), 1);
    const WindowOptions& options = f.log->windowOptions.first();
    QCOMPARE(options.size, QSize(1280, 820));
    QCOMPARE(options.minimumSize, QSize(920, 640));
    QCOMPARE(options.title, QStringLiteral("KVT"));
    QVERIFY(options.centered);

    // Shown and focused once ready; close interception on before the tray is touched.
    const QStringList expected = {
        "window.initialize",      "window.ready",        "window.show",      "window.focus",
        "window.preventClose(1)", "notifier.setup",      "tray.isSupported", "tray.setIcon",
        "tray.setToolTip",        "tray.setContextMenu",
    };
    QCOMPARE(f.log->calls, expected);
    // The shell registers itself as both the window's and the tray's listener.
    QCOMPARE(f.log->windowListener, static_cast<WindowListener*>(f.shell.get()));
    QCOMPARE(f.log->trayListener, static_cast<TrayListener*>(f.shell.get()));
    QCOMPARE(f.log->appName, QStringLiteral("KVT"));
    QCOMPARE(f.log->toolTip, QStringLiteral("KVT \u2014 download manager"));

    // Separators carry an empty key and label and the opposite flags from the other entries, which
    // trayIconMenuAndClicksReachListener shows as disabled actions.
    const QList<TrayMenuEntry> menu = {
        {"show", "Show KVT", false, true},
        {"", "", true, false},
        {"start_all", "Start all downloads", false, true},
        {"pause_all", "Pause all downloads", false, true},
        {"", "", true, false},
        {"quit", "Quit KVT", false, true},
    };
    QCOMPARE(f.log->menu, menu);

    // The icon is the asset, copied byte for byte to a file of the fixed name.
    QCOMPARE(QFileInfo(f.log->iconPath).fileName(), QStringLiteral("kvt_tray_icon.ico"));
    // Absolute paths are compared, so a relative path to the same folder still matches.
    QCOMPARE(QFileInfo(f.log->iconPath).absolutePath(),
             QFileInfo(f.temp.path()).absoluteFilePath());
    QVERIFY(f.log->trayIconExists);
    QFile asset(QString::fromLatin1(AppShell::iconAsset));
    QFile written(f.log->iconPath);
    QVERIFY(asset.open(QIODevice::ReadOnly));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = asset.readAll();
    // Over 1000 bytes, so two empty or near-empty files cannot pass the byte comparison below.
    QVERIFY(bytes.size() > 1000);
    QCOMPARE(written.readAll(), bytes);

    QVERIFY(f.shell->isInitialized());
    QVERIFY(f.shell->isTrayReady());
}

void TestAppShell::secondSetupDoesNothing() {
    ShellFixture f;
    f.setup();
    const QStringList afterFirst = f.log->calls;
    // The second setup adds no call and no second set of window options.
    f.setup();
    QCOMPARE(f.log->calls, afterFirst);
    QCOMPARE(f.log->windowOptions.size(), 1);
}

void TestAppShell::traySetUp_data() {
    QTest::addColumn<bool>("supported");
    QTest::addColumn<bool>("iconFolderMissing");
    // A fake call put into the log's refuse list; empty for none.
    QTest::addColumn<QString>("refused");
    // A fake call put into the log's raise list; empty for none.
    QTest::addColumn<QString>("thrown");
    QTest::addColumn<bool>("trayReady");
    QTest::addColumn<QStringList>("trayCalls");

    const QStringList all = {"tray.isSupported", "tray.setIcon", "tray.setToolTip",
                             "tray.setContextMenu"};
    QTest::newRow("works") << true << false << ""
                           << "" << true << all;
    // Without a tray only the support check is made, and the tray is not ready.
    QTest::newRow("no tray supported") << false << false << ""
                                       << "" << false << QStringList{"tray.isSupported"};
    // Writing the icon fails, so setIcon is skipped, yet the tooltip and menu are still set and
    // the tray counts as ready.
    QTest::newRow("icon cannot be written: tooltip and menu all the same")
        << true << true << ""
        << "" << true << QStringList{"tray.isSupported", "tray.setToolTip", "tray.setContextMenu"};
    // A refused tooltip ends the tray setup before the menu, and the tray is not ready.
    QTest::newRow("tooltip refused")
        << true << false << "tray.setToolTip"
        << "" << false << QStringList{"tray.isSupported", "tray.setIcon", "tray.setToolTip"};
    // A throwing menu call comes after every other call, yet it still leaves the tray not ready.
    QTest::newRow("menu throws") << true << false << ""
                                 << "tray.setContextMenu" << false << all;
}

void TestAppShell::traySetUp() {
    QFETCH(bool, supported);
    QFETCH(bool, iconFolderMissing);
    QFETCH(QString, refused);
    QFETCH(QString, thrown);
    QFETCH(bool, trayReady);
    QFETCH(QStringList, trayCalls);

    QTemporaryDir base;
    // A folder under a path that does not exist makes writing the icon fail.
    ShellFixture f(supported, iconFolderMissing ? base.filePath("no/such/folder") : QString());
    if (!refused.isEmpty())
        f.log->refuse << refused;
    if (!thrown.isEmpty())
        f.log->raise << thrown;
    f.setup();

    // Only tray calls are compared; window and notifier calls are checked in other tests.
    QStringList trayLog;
    for (const QString& call : std::as_const(f.log->calls))
        if (call.startsWith("tray."))
            trayLog << call;
    QCOMPARE(trayLog, trayCalls);
    QCOMPARE(f.shell->isTrayReady(), trayReady);
    QVERIFY(f.shell->isInitialized());

    // Without a tray, quitting goes straight to the window.
    f.log->calls.clear();
    run(*f.shell, Hook::MenuQuit);
    // In each row the tray is destroyed only when it became ready, and the window is destroyed in
    // every row.
    QCOMPARE(f.log->calls.contains("tray.destroy"), trayReady);
    QVERIFY(f.log->calls.contains("window.destroy"));
}

void TestAppShell::facilityFailuresDoNotStopSetup() {
    ShellFixture f;
    // Initialisation, readiness and notifier setup all throw from the fakes.
    f.log->raise << "window.initialize"
                 << "window.ready"
                 << "notifier.setup";
    f.setup();
    // Not ready means not shown; the rest of the set-up goes on.
    QVERIFY(!f.log->calls.contains("window.show"));
    QVERIFY(f.log->calls.contains("window.preventClose(1)"));
    QVERIFY(f.shell->isTrayReady());

    // Later calls that throw are still made and logged, so the last four entries show that each
    // hook reached its facility.
    f.log->raise << "window.hide"
                 << "window.show"
                 << "notifier.show"
                 << "tray.popUp";
    run(*f.shell, Hook::WindowClose);
    run(*f.shell, Hook::TrayLeftClick);
    run(*f.shell, Hook::TrayRightClick);
    QCoro::waitFor(f.shell->notify("a.zip"));
    // No window.focus follows window.show here, unlike the hooks rows, since show threw first.
    QCOMPARE(f.log->calls.mid(f.log->calls.size() - 4),
             QStringList({"window.hide", "window.show", "tray.popUp", "notifier.show"}));
}

void TestAppShell::hooks_data() {
    QTest::addColumn<Hook>("hook");
    QTest::addColumn<bool>("background");
    QTest::addColumn<QStringList>("expected");

    // Close and minimise hide only when running in the background is on; tray clicks and the show
    // entry show and focus either way.
    const QStringList hidden = {"window.hide"};
    const QStringList shown = {"window.show", "window.focus"};
    QTest::newRow("close, background on: hides") << Hook::WindowClose << true << hidden;
    QTest::newRow("close, background off: left to the window")
        << Hook::WindowClose << false << QStringList();
    QTest::newRow("minimise, background on: hides") << Hook::WindowMinimize << true << hidden;
    QTest::newRow("minimise, background off: left to the window")
        << Hook::WindowMinimize << false << QStringList();
    QTest::newRow("left click shows") << Hook::TrayLeftClick << true << shown;
    QTest::newRow("left click shows, background off") << Hook::TrayLeftClick << false << shown;
    QTest::newRow("right click pops the menu up")
        << Hook::TrayRightClick << true << QStringList{"tray.popUp"};
    QTest::newRow("show") << Hook::MenuShow << true << shown;
    QTest::newRow("start_all") << Hook::MenuStartAll << true << QStringList{"startAll"};
    QTest::newRow("pause_all") << Hook::MenuPauseAll << true << QStringList{"pauseAll"};
    // Quitting destroys the tray before the window, with or without background running.
    QTest::newRow("quit") << Hook::MenuQuit << true
                          << QStringList{"tray.destroy", "window.destroy"};
    QTest::newRow("quit, background off")
        << Hook::MenuQuit << false << QStringList{"tray.destroy", "window.destroy"};
    QTest::newRow("unknown key") << Hook::MenuUnknown << true << QStringList();
}

void TestAppShell::hooks() {
    QFETCH(Hook, hook);
    QFETCH(bool, background);
    QFETCH(QStringList, expected);

    ShellFixture f;
    f.setup();
    f.bind();
    // Background running is set after setup and bind; the log is cleared afterwards so only the
    // hook's own calls are compared.
    QCoro::waitFor(f.shell->setBackgroundEnabled(background));
    f.log->calls.clear();

    run(*f.shell, hook);
    QCOMPARE(f.log->calls, expected);
}

void TestAppShell::bulkCommandsBeforeBindDoNothing() {
    ShellFixture f;
    f.setup();
    f.log->calls.clear();
    // Without bound callbacks the bulk entries reach nothing and log nothing.
    run(*f.shell, Hook::MenuStartAll);
    run(*f.shell, Hook::MenuPauseAll);
    QVERIFY(f.log->calls.isEmpty());
}

void TestAppShell::laterBindReplacesEarlierCallbacks() {
    ShellFixture f;
    f.setup();
    int earlier = 0;
    // These counters stay at zero only if the second bind replaced them rather than adding to
    // them.
    f.shell->bind([&] { ++earlier; }, [&] { ++earlier; });
    f.bind();
    f.log->calls.clear();
    run(*f.shell, Hook::MenuPauseAll);
    run(*f.shell, Hook::MenuStartAll);
    QCOMPARE(earlier, 0);
    QCOMPARE(f.log->calls, QStringList({"pauseAll", "startAll"}));
}

void TestAppShell::quitDestroysTrayThenWindowAndStopsHiding() {
    ShellFixture f;
    f.setup();
    f.log->calls.clear();

    run(*f.shell, Hook::MenuQuit);
    QCOMPARE(f.log->calls, QStringList({"tray.destroy", "window.destroy"}));
    QVERIFY(f.shell->isQuitting());
    // The fake's recorded tray listener is cleared by quitting.
    QCOMPARE(f.log->trayListener, nullptr);

    // From here close and minimise no longer hide, and a second quit does nothing.
    f.log->calls.clear();
    run(*f.shell, Hook::WindowClose);
    run(*f.shell, Hook::WindowMinimize);
    run(*f.shell, Hook::MenuQuit);
    QVERIFY(f.log->calls.isEmpty());
}

void TestAppShell::quitWithoutTraySkipsIt() {
    ShellFixture f(false);
    f.setup();
    f.log->calls.clear();
    run(*f.shell, Hook::MenuQuit);
    QCOMPARE(f.log->calls, QStringList({"window.destroy"}));
}

void TestAppShell::backgroundSwitchReachesWindowOnlyAfterSetup() {
    ShellFixture f;
    // Before setup the switch touches no facility, yet the flag is kept.
    QCoro::waitFor(f.shell->setBackgroundEnabled(false));
    QVERIFY(f.log->calls.isEmpty());
    QVERIFY(!f.shell->backgroundEnabled());

    f.setup();
    // Hiding does not depend on what setup turned on: the flag decides.
    f.log->calls.clear();
    run(*f.shell, Hook::WindowClose);
    QVERIFY(f.log->calls.isEmpty());

    // Switching on sends preventClose(1), the close then hides, and switching off sends
    // preventClose(0): three calls in that order.
    QCoro::waitFor(f.shell->setBackgroundEnabled(true));
    run(*f.shell, Hook::WindowClose);
    QCoro::waitFor(f.shell->setBackgroundEnabled(false));
    QCOMPARE(f.log->calls,
             QStringList({"window.preventClose(1)", "window.hide", "window.preventClose(0)"}));
}

void TestAppShell::notify_data() {
    QTest::addColumn<bool>("setUp");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("shown");

    // Only a set-up shell with notifications on shows a notice.
    QTest::newRow("set up, notifications on") << true << true << true;
    QTest::newRow("set up, notifications off") << true << false << false;
    QTest::newRow("before setup") << false << true << false;
}

void TestAppShell::notify() {
    QFETCH(bool, setUp);
    QFETCH(bool, enabled);
    QFETCH(bool, shown);

    ShellFixture f;
    if (setUp)
        f.setup();
    f.shell->setNotificationsEnabled(enabled);
    QCoro::waitFor(f.shell->notify(QStringLiteral("report.pdf")));

    using Notice = QPair<QString, QString>;
    // Each notice is a summary and body pair: the fixed summary and the file name as the body.
    const QList<Notice> expected =
        shown ? QList<Notice>{{"Download complete", "report.pdf"}} : QList<Notice>{};
    QCOMPARE(f.log->notifications, expected);
}

void TestAppShell::nothingReachesTheWindowBeforeSetup() {
    ShellFixture f;
    f.bind();
    // Before setup neither showWindow nor the show hooks reach the fake window, even with
    // callbacks bound.
    QCoro::waitFor(f.shell->showWindow());
    run(*f.shell, Hook::TrayLeftClick);
    run(*f.shell, Hook::MenuShow);
    QVERIFY(f.log->calls.isEmpty());
}

// The real window manager, on the offscreen platform.

void TestAppShell::windowManagerAppliesOptions() {
    // The window starts maximised, with another title, position and size, so each property checked
    // below must have been changed by the manager.
    QQuickWindow window;
    window.setTitle("KVT - Download Accelerator");
    window.setPosition(10, 10);
    window.resize(300, 200);
    window.setWindowStates(Qt::WindowMaximized);
    QuickWindowManager manager(window);
    QVERIFY(manager.initialize());

    // Default options still give the title "KVT" and the 1280x820 size with a 920x640 minimum.
    QVERIFY(QCoro::waitFor(manager.waitUntilReadyToShow(WindowOptions{})));
    QCOMPARE(window.windowStates(), Qt::WindowNoState);
    QCOMPARE(window.title(), QStringLiteral("KVT"));
    // Without a work area of its own, the manager uses the screen's (800x600 offscreen).
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The expected placement comes from placeWindow with the same sizes and no frame, so the test
    // follows its arithmetic rather than repeating it.
    const WindowPlacement expected = placeWindow({1280, 820}, {920, 640}, area, {});
    QCOMPARE(window.minimumSize(), expected.minimumSize);
    QCOMPARE(window.geometry(), expected.geometry);
    QVERIFY(area.contains(window.geometry()));
    // Preparing the window does not show it; only show() does.
    QVERIFY(!window.isVisible());

    QVERIFY(manager.show());
    QVERIFY(window.isVisible());
    QVERIFY(manager.hide());
    QVERIFY(!window.isVisible());
}

// The shell prepares a real window through a window manager that is given the work area of the
// screen: common screens, less their taskbar or panel.
void TestAppShell::windowFitsTheWorkArea_data() {
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QSize>("minimumSize");

    // Offscreen windows have a frame of 2 pixels on each side, which the window manager learns
    // once the window is shown; the frame stays inside the work area as well.
    QTest::newRow("1920x1080: full size, centred")
        << QRect(0, 0, 1920, 1040) << QRect(320, 110, 1280, 820) << QSize(920, 640);
    // The height is 728 less 2 + 2 of frame, 724; the width stays 1280 and is centred at (1366 -
    // 1280) / 2 = 43, and the top sits 2 down for the frame.
    QTest::newRow("1366x768: full width, height of the work area")
        << QRect(0, 0, 1366, 728) << QRect(43, 2, 1280, 724) << QSize(920, 640);
    // The content is the work area less the frame on each side: 1276 by 676 at (2, 2).
    QTest::newRow("1280x720 (1920x1080 at 150 %): the whole work area")
        << QRect(0, 0, 1280, 680) << QRect(2, 2, 1276, 676) << QSize(920, 640);
    // The minimum height follows the content's 556, while the minimum width 920 still fits in
    // 1020.
    QTest::newRow("1024x600: smaller than the minimum, which shrinks with it")
        << QRect(0, 0, 1024, 560) << QRect(2, 2, 1020, 556) << QSize(920, 556);
    // The area's offset carries through: x = 1920 + 43 and y = 32 + 2.
    QTest::newRow("1366x768 right of a 1920 screen, panel on top")
        << QRect(1920, 32, 1366, 736) << QRect(1963, 34, 1280, 732) << QSize(920, 640);
}

void TestAppShell::windowFitsTheWorkArea() {
    QFETCH(QRect, workArea);
    QFETCH(QRect, geometry);
    QFETCH(QSize, minimumSize);

    QQuickWindow window;
    DesktopFacilities facilities;
    // The work area comes from this function instead of the screen.
    facilities.window =
        std::make_unique<QuickWindowManager>(window, [workArea] { return workArea; });
    QTemporaryDir icons;
    AppShell shell(std::move(facilities), icons.path());
    QCoro::waitFor(shell.setup());
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.frameMargins(), QMargins(2, 2, 2, 2));
    // QTRY because the geometry can still change once the manager learns the frame from the shown
    // window.
    QTRY_COMPARE(window.geometry(), geometry);
    QCOMPARE(window.minimumSize(), minimumSize);
    QVERIFY(workArea.contains(window.frameGeometry()));
    shell.releaseFacilities();
}

// With a frame drawn around the content, the whole frame stays in the work area.
void TestAppShell::placementKeepsTheFrameInside_data() {
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QSize>("minimumSize");

    const QMargins titleBar(1, 30, 1, 1);
    // Content plus frame is 1282 by 851; centred, the frame's corner lands at (319, 94), so the
    // content starts at (320, 124).
    QTest::newRow("1920x1080: fits with its frame")
        << QRect(0, 0, 1920, 1040) << titleBar << QRect(320, 124, 1280, 820) << QSize(920, 640);
    // 768 less 31 of frame leaves a content height of 737, placed 30 down so the title bar starts
    // at the top of the area.
    QTest::newRow("1366x768: the title bar stays on screen")
        << QRect(0, 0, 1366, 768) << titleBar << QRect(43, 30, 1280, 737) << QSize(920, 640);
    // The width is 1024 - 2 = 1022 and the height 600 - 31 = 569, and the minimum height shrinks
    // to 569 with it.
    QTest::newRow("1024x600: content and minimum shrink by the frame")
        << QRect(0, 0, 1024, 600) << titleBar << QRect(1, 30, 1022, 569) << QSize(920, 569);
    // The width is 20 - 2 = 18; the height 20 - 31 is negative and is held at 1, so the content
    // starts at 10 + 30 = 40.
    QTest::newRow("work area smaller than the frame alone")
        << QRect(10, 10, 20, 20) << titleBar << QRect(11, 40, 18, 1) << QSize(18, 1);
}

void TestAppShell::placementKeepsTheFrameInside() {
    QFETCH(QRect, workArea);
    QFETCH(QMargins, frame);
    QFETCH(QRect, geometry);
    QFETCH(QSize, minimumSize);

    const WindowPlacement placement = placeWindow({1280, 820}, {920, 640}, workArea, frame);
    QCOMPARE(placement.geometry, geometry);
    QCOMPARE(placement.minimumSize, minimumSize);
    // Containment is only checked when the area is larger than the frame, which the last row is
    // not.
    if (workArea.width() > frame.left() + frame.right() &&
        workArea.height() > frame.top() + frame.bottom())
        QVERIFY(workArea.contains(placement.geometry.marginsAdded(frame)));
}

// The tray icon file is written where no other user can take its name or redirect the write:
// a runtime folder that is the user's own and closed to others, else a folder of the user's own
// in the temporary folder; when neither can be had, no file is written at all.
void TestAppShell::trayIconFileIsTheUsersOwn_data() {
    QTest::addColumn<QString>("runtime");        // how $XDG_RUNTIME_DIR is given
    QTest::addColumn<QString>("ownFolder");      // what stands at <tmp>/kvt-<uid> beforehand
    QTest::addColumn<QString>("expectedFolder"); // "runtime", "own" or "" for no file

    QTest::newRow("private runtime folder") << "private"
                                            << "none"
                                            << "runtime";
    QTest::newRow("no runtime folder: a private folder of its own in tmp") << "unset"
                                                                           << "none"
                                                                           << "own";
    QTest::newRow("runtime folder open to others is not used") << "open"
                                                               << "none"
                                                               << "own";
    QTest::newRow("runtime folder that is a link is not used") << "link"
                                                               << "none"
                                                               << "own";
    QTest::newRow("own folder left open to others: no file") << "unset"
                                                             << "open"
                                                             << "";
    QTest::newRow("link planted as the own folder: no file") << "unset"
                                                             << "link"
                                                             << "";
}

void TestAppShell::trayIconFileIsTheUsersOwn() {
    QFETCH(QString, runtime);
    QFETCH(QString, ownFolder);
    QFETCH(QString, expectedFolder);

    QTemporaryDir base;
    const QString temp = base.filePath("tmp");
    const QString runtimeFolder = base.filePath("run");
    const QString elsewhere = base.filePath("elsewhere");
    // All folders live under one temporary base, so TMPDIR and XDG_RUNTIME_DIR point at folders
    // the test controls.
    QVERIFY(QDir().mkpath(temp) && QDir().mkpath(elsewhere) && QDir().mkpath(runtimeFolder));
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Every permission flag set, for the folders that must be rejected as open to others.
    const QFile::Permissions openToAll = QFile::Permissions(0x7777);
    QVERIFY(QFile::setPermissions(runtimeFolder, runtime == "open" ? openToAll : ownerOnly));
    // The link target is owner-only, so in the link rows only the link itself can be what makes
    // the folder rejected.
    QVERIFY(QFile::setPermissions(elsewhere, ownerOnly));

    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Restores both variables on every exit, including the early return and a failing QVERIFY.
    auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTemp);
    });
    qputenv("TMPDIR", QFile::encodeName(temp));
    if (runtime == "unset") {
        qunsetenv("XDG_RUNTIME_DIR");
    } else if (runtime == "link") {
        QVERIFY(QFile::link(elsewhere, base.filePath("run-link")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base.filePath("run-link")));
    } else {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder));
    }
    // The own folder is named after the effective user id, e.g. kvt-1000 for uid 1000.
    const QString own = QDir(temp).filePath(QStringLiteral("kvt-%1").arg(::geteuid()));
    if (ownFolder == "open") {
        QVERIFY(QDir().mkpath(own));
        QVERIFY(QFile::setPermissions(own, openToAll));
    } else if (ownFolder == "link") {
        QVERIFY(QFile::link(elsewhere, own));
    }

    auto log = std::make_shared<DesktopLog>();
    // An empty icon folder leaves the choice to the shell, from the environment set above.
    AppShell shell(test::fakeFacilities(log), QString());
    QCoro::waitFor(shell.setup());
    // With or without the icon, the tray is there.
    QVERIFY(shell.isTrayReady());

    const QString fileName = QString::fromLatin1(AppShell::trayIconFileName);
    // The icon never lands directly in the temporary folder, nor through a link in the other
    // folder.
    QVERIFY(!QFile::exists(QDir(temp).filePath(fileName)));
    QVERIFY(!QFile::exists(QDir(elsewhere).filePath(fileName)));
    if (expectedFolder.isEmpty()) {
        QVERIFY(log->iconPath.isEmpty());
        QVERIFY(!log->calls.contains("tray.setIcon"));
        return;
    }
    const QString folder = expectedFolder == "runtime" ? runtimeFolder : own;
    // The path as the shell hands it to the tray, in native separators.
    QCOMPARE(log->iconPath, QDir::toNativeSeparators(QDir(folder).filePath(fileName)));
    QVERIFY(log->trayIconExists);
    // The folder is the user's and closed to everyone else.
    const QFileInfo info(folder);
    QVERIFY(info.isDir() && !info.isSymLink());
    QCOMPARE(info.ownerId(), ::geteuid());
    // The User bits are masked out because Qt sets them from the current user's access; what
    // remains must be exactly the owner bits.
    QCOMPARE(info.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             ownerOnly);
}

// The icon the window, the tray and the installed desktop entry show decodes on this system.
void TestAppShell::appIconDecodes() {
    const QIcon icon(QString::fromLatin1(AppShell::iconAsset));
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    // The one asset must hold both a small and a large image.
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(256, 256)));
}

namespace {

// Counts each window callback so a test can tell whether a close or minimise reached the listener.
struct RecordingListener : WindowListener {
    int closes = 0;
    int minimizes = 0;
    void onWindowClose() override { ++closes; }
    void onWindowMinimize() override { ++minimizes; }
};

} // namespace

void TestAppShell::windowManagerInterceptsClose() {
    QQuickWindow window;
    QuickWindowManager manager(window);
    RecordingListener listener;
    manager.initialize();
    manager.setListener(&listener);
    manager.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // With prevention on, a close is handed to the listener and the window stays open.
    manager.setPreventClose(true);
    window.close();
    QVERIFY(window.isVisible());
    QCOMPARE(listener.closes, 1);

    // With prevention off, the window closes and the listener hears nothing.
    manager.setPreventClose(false);
    window.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(listener.closes, 1);
}

void TestAppShell::windowManagerReportsMinimize() {
    QQuickWindow window;
    QuickWindowManager manager(window);
    RecordingListener listener;
    manager.initialize();
    manager.setListener(&listener);
    manager.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.showMinimized();
    // QTRY because the minimise is reported through event delivery, not during showMinimized().
    QTRY_COMPARE(listener.minimizes, 1);

    // Showing again restores the window from its minimised state.
    manager.show();
    QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
    QVERIFY(window.isVisible());
}

void TestAppShell::windowManagerDestroyClosesDespiteInterception() {
    QQuickWindow window;
    QuickWindowManager manager(window);
    RecordingListener listener;
    manager.initialize();
    manager.setListener(&listener);
    manager.setPreventClose(true);
    manager.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // destroy() closes the window even with prevention on, and the listener is not told.
    QVERIFY(manager.destroy());
    QVERIFY(!window.isVisible());
    QCOMPARE(listener.closes, 0);
}

namespace {

// Records tray events in order: "left", "right", or the key of a clicked menu entry.
struct RecordingTrayListener : TrayListener {
    QStringList events;
    void onTrayIconMouseDown() override { events << "left"; }
    void onTrayIconRightMouseDown() override { events << "right"; }
    void onTrayMenuItemClick(const TrayMenuEntry& entry) override { events << entry.key; }
};

} // namespace

// The real tray icon: its QMenu mirrors the entries, and clicks reach the listener.
void TestAppShell::trayIconMenuAndClicksReachListener() {
    SystemTrayIcon tray;
    RecordingTrayListener listener;
    tray.setListener(&listener);
    QVERIFY(tray.setToolTip("KVT \u2014 download manager"));
    QVERIFY(tray.setContextMenu(AppShell::buildTrayMenu()));
    QVERIFY(tray.icon());
    QCOMPARE(tray.icon()->toolTip(), QStringLiteral("KVT \u2014 download manager"));

    QMenu* menu = tray.icon()->contextMenu();
    QVERIFY(menu);
    const QList<QAction*> actions = menu->actions();
    // Six actions, two of them separators.
    QCOMPARE(actions.size(), 6);
    QStringList texts;
    for (QAction* action : actions)
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    QCOMPARE(texts, QStringList({"Show KVT", "--", "Start all downloads", "Pause all downloads",
                                 "--", "Quit KVT"}));
    QVERIFY(!actions.at(1)->isEnabled());
    QVERIFY(!actions.at(4)->isEnabled());

    // Index 3 is "Pause all downloads" and 5 is "Quit KVT".
    actions.at(3)->trigger();
    actions.at(5)->trigger();
    // Trigger counts as a left click and Context as a right click; the double click adds nothing,
    // as the expected list of four events shows.
    emit tray.icon()->activated(QSystemTrayIcon::Trigger);
    emit tray.icon()->activated(QSystemTrayIcon::Context);
    emit tray.icon()->activated(QSystemTrayIcon::DoubleClick);
    QCOMPARE(listener.events, QStringList({"pause_all", "quit", "left", "right"}));

    // Once destroyed, nothing reaches the listener any more.
    QVERIFY(tray.destroy());
    QCOMPARE(tray.icon(), nullptr);
}

namespace {
// A file name as a server may send it: markup that would fetch an address and restyle the text.
const QString markupName =
    QStringLiteral("<img src=\"http://127.0.0.1:9/beacon.png\"><b>x</b> & y.zip");
// The same text with each of <, >, ", & replaced by its entity reference and nothing else changed.
const QString escapedName =
    QStringLiteral("&lt;img src=&quot;http://127.0.0.1:9/beacon.png&quot;&gt;&lt;b&gt;x&lt;/b&gt; "
                   "&amp; y.zip");
} // namespace

void TestAppShell::notificationBodiesAreText_data() {
    QTest::addColumn<bool>("readsMarkup");
    QTest::addColumn<QString>("body");
    // The fake's notifierReadsMarkup flag stands for the desktop's answer.
    QTest::newRow("a desktop that reads markup gets the name escaped") << true << escapedName;
    QTest::newRow("a desktop that shows text gets the name as it is") << false << markupName;
}

void TestAppShell::notificationBodiesAreText() {
    QFETCH(bool, readsMarkup);
    QFETCH(QString, body);
    ShellFixture f;
    f.log->notifierReadsMarkup = readsMarkup;
    f.setup();
    QCoro::waitFor(f.shell->notify(markupName));
    using Notice = QPair<QString, QString>;
    QCOMPARE(f.log->notifications, (QList<Notice>{{"Download complete", body}}));
}

void TestAppShell::desktopServiceGetsTheBodyAsText_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::newRow("a service that reads markup")
        << QStringList{"body", "body-markup"} << escapedName;
    QTest::newRow("a service that shows text") << QStringList{"body"} << markupName;
}

// The notification as it leaves over D-Bus, to a service on a bus of the test's own.
void TestAppShell::desktopServiceGetsTheBodyAsText() {
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    // The test needs a bus of its own, which only dbus-daemon gives.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");
    PrivateNotificationBus bus;
    const QString problem = bus.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    FakeNotificationService& service = bus.service;
    service.capabilities = capabilities;

    // The notifier uses the client connection, so its calls reach the fake only over the private
    // bus.
    std::unique_ptr<Notifier> notifier = freedesktopNotifier(bus.clientBus());
    QVERIFY(notifier->setup(QStringLiteral("KVT")));
    // The capabilities are asked once and the answer arrives over the bus, hence the waits.
    QTRY_COMPARE(service.capabilityRequests, 1);
    QTRY_COMPARE(notifier->readsMarkup(), capabilities.contains("body-markup"));

    DesktopFacilities facilities;
    facilities.notifier = std::move(notifier);
    QTemporaryDir icons;
    AppShell shell(std::move(facilities), icons.path());
    QCoro::waitFor(shell.setup());
    QCoro::waitFor(shell.notify(markupName));
    QTRY_COMPARE(service.bodies, QStringList{body});
    // A notification without actions sends one empty action list.
    QCOMPARE(service.actions, QList<QStringList>{QStringList{}});
}

// The actions go out as pairs of key and label; the action the service reports chosen reaches
// the notification it belongs to, once, and nothing reaches it after the notification closed.
void TestAppShell::desktopServiceReportsTheChosenAction() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed");
    PrivateNotificationBus bus;
    const QString problem = bus.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    FakeNotificationService& service = bus.service;

    std::unique_ptr<Notifier> notifier = freedesktopNotifier(bus.clientBus());
    QVERIFY(notifier->setup(QStringLiteral("KVT")));
    // The actions go out as one flat list of key and label, checked below.
    const QList<NotificationAction> actions{{"open", "Open"}, {"show", "Show in folder"}};
    QStringList chosen; // "<notification>:<key>"
    // The fake numbers these 1, 2 and 3 in order, so a is 1, b is 2 and c is 3.
    for (const QString name : {"a", "b", "c"}) {
        QVERIFY(
            notifier->show("Download complete", name, actions,
                           [&chosen, name](const QString& key) { chosen << name + ":" + key; }));
    }
    QTRY_COMPARE(service.bodies, (QStringList{"a", "b", "c"}));
    QCOMPARE(service.actions.first(), (QStringList{"open", "Open", "show", "Show in folder"}));

    // The second is closed unanswered, the third chosen twice, the first chosen, an unknown
    // notification chosen; the last signal shows when everything before it has arrived.
    QVERIFY(bus.emitSignal("NotificationClosed", {2u, 2u}));
    QVERIFY(bus.emitSignal("ActionInvoked", {2u, QStringLiteral("open")}));
    QVERIFY(bus.emitSignal("ActionInvoked", {3u, QStringLiteral("show")}));
    QVERIFY(bus.emitSignal("ActionInvoked", {3u, QStringLiteral("open")}));
    QVERIFY(bus.emitSignal("ActionInvoked", {99u, QStringLiteral("open")}));
    QVERIFY(bus.emitSignal("ActionInvoked", {1u, QStringLiteral("open")}));
    // Only c's first choice and a's choice arrive: b's came after it closed, c's second is a
    // repeat and 99 matches no notification.
    QTRY_COMPARE(chosen, (QStringList{"c:show", "a:open"}));

    // Gone with the notifier: a late choice reaches nobody.
    QVERIFY(notifier->show("Download complete", "d", actions,
                           [&chosen](const QString& key) { chosen << "d:" + key; }));
    QTRY_COMPARE(service.bodies.size(), 4);
    // d holds id 4; its choice is sent after its notifier is gone.
    notifier.reset();
    QVERIFY(bus.emitSignal("ActionInvoked", {4u, QStringLiteral("open")}));
    // A fresh notifier whose notification gets id 5; once its choice "e:show" arrives, the earlier
    // signal for 4 has been handled too, and no "d:" entry shows it reached nobody.
    std::unique_ptr<Notifier> witness = freedesktopNotifier(bus.clientBus());
    QVERIFY(witness->setup(QStringLiteral("KVT")));
    QVERIFY(witness->show("Download complete", "e", actions,
                          [&chosen](const QString& key) { chosen << "e:" + key; }));
    QTRY_COMPARE(service.bodies.size(), 5);
    QVERIFY(bus.emitSignal("ActionInvoked", {5u, QStringLiteral("show")}));
    QTRY_COMPARE(chosen, (QStringList{"c:show", "a:open", "e:show"}));
}

// The autostart entry in a temporary configuration folder: written when switched on, corrected
// when it names another program, removed when switched off, and left alone when it agrees.
void TestAppShell::startOnLogin_data() {
    QTest::addColumn<QByteArray>("before"); // the entry found; "-" for none
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QByteArray>("exec"); // the Exec line expected; empty for no entry

    QTest::newRow("on, none yet") << QByteArray("-") << true << "/opt/kvt/bin/kvt"
                                  << QByteArray("Exec=/opt/kvt/bin/kvt");
    QTest::newRow("on, another program named: corrected")
        << QByteArray("[Desktop Entry]\nExec=/old/kvt\n") << true << "/opt/kvt/bin/kvt"
        << QByteArray("Exec=/opt/kvt/bin/kvt");
    // The quoted form expected: % doubled, and $ and " each preceded by two backslashes, as the
    // desktop entry format's quoting and its string escaping together give.
    QTest::newRow("on, a path to quote") << QByteArray("-") << true << "/home/a b/100%/k$v\"t"
                                         << QByteArray(R"(Exec="/home/a b/100%%/k\\$v\\"t")");
    QTest::newRow("off, an entry: removed")
        << QByteArray("[Desktop Entry]\nExec=/opt/kvt/bin/kvt\n") << false << "/opt/kvt/bin/kvt"
        << QByteArray();
    QTest::newRow("off, none") << QByteArray("-") << false << "/opt/kvt/bin/kvt" << QByteArray();
}

void TestAppShell::startOnLogin() {
    QFETCH(QByteArray, before);
    QFETCH(bool, enabled);
    QFETCH(QString, executable);
    QFETCH(QByteArray, exec);
    QTemporaryDir config;
    // Saved and restored so the entry lands in the temporary folder and the environment is left as
    // it was.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", saved); });
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString id = QStringLiteral("com.example.kvt");
    const QString path = config.filePath(QStringLiteral("autostart/com.example.kvt.desktop"));
    // The entry path is the autostart folder of the configuration folder, named after the id.
    QCOMPARE(autostartEntryPath(id), path);
    // "-" means no entry beforehand; otherwise the folder is made and the given text written as
    // the entry.
    if (before != "-") {
        QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("autostart"))));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }

    // An empty string means the call succeeded.
    QCOMPARE(applyStartOnLogin(enabled, executable, id), QString());
    QFile file(path);
    QCOMPARE(file.exists(), !exec.isEmpty());
    if (exec.isEmpty())
        return;
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.first(), QByteArray("[Desktop Entry]"));
    QVERIFY(lines.contains("Type=Application"));
    QVERIFY2(lines.contains(exec), file.fileName().toUtf8());
    file.close();
    // Once in line, another pass leaves the file as it is.
    const QDateTime longAgo(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(applyStartOnLogin(enabled, executable, id), QString());
    // Compared in UTC so the local time zone cannot affect the result.
    QCOMPARE(QFileInfo(path).lastModified().toUTC(), longAgo);
}

// "When all downloads are done" in the tray's menu: a submenu of four marked choices, the chosen
// one checked; a click hands the choice over, and a new choice marks the menu again.
void TestAppShell::whenDoneChoiceInTheTrayMenu() {
    SystemTrayIcon tray;
    RecordingTrayListener listener;
    tray.setListener(&listener);
    // The chosen choice given here is the one the submenu marks as checked.
    QVERIFY(tray.setContextMenu(AppShell::buildTrayMenu(QStringLiteral("sleep"))));
    QMenu* menu = tray.icon()->contextMenu();
    QVERIFY(menu);
    QStringList texts;
    QMenu* submenu = nullptr;
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
        // Only the "When all downloads are done" entry carries a submenu, so that is the one kept.
        if (action->menu())
            submenu = action->menu();
    }
    QCOMPARE(texts, QStringList({"Show KVT", "--", "Start all downloads", "Pause all downloads",
                                 "When all downloads are done", "--", "Quit KVT"}));
    QVERIFY(submenu);
    QStringList choices;
    QStringList checked;
    for (QAction* action : submenu->actions()) {
        choices << action->text();
        QVERIFY(action->isCheckable());
        if (action->isChecked())
            checked << action->text();
    }
    QCOMPARE(choices, QStringList({"Do nothing", "Quit KVT", "Sleep", "Shut down"}));
    QCOMPARE(checked, QStringList{"Sleep"});
    // Index 3 is "Shut down", whose key comes back with the when_done: prefix.
    submenu->actions().at(3)->trigger();
    QCOMPARE(listener.events, QStringList{"when_done:shutdown"});

    // Through the shell: bound, the menu carries the choice and follows a new one.
    ShellFixture f;
    QStringList chosen;
    // Bound before setup; after setup the logged menu marks "when_done:nothing".
    f.shell->bindWhenDone([&chosen](const QString& choice) { chosen << choice; });
    f.setup();
    const auto checkedKeys = [&f] {
        QStringList keys;
        for (const TrayMenuEntry& entry : f.log->menu)
            if (entry.checked)
                keys << entry.key;
        return keys;
    };
    QCOMPARE(checkedKeys(), QStringList{"when_done:nothing"});
    f.shell->onTrayMenuItemClick(f.log->menu.at(5)); // "Quit KVT" of the submenu
    // The callback gets the choice without the when_done: prefix.
    QCOMPARE(chosen, QStringList{"quit"});
    f.shell->setWhenDoneChoice(QStringLiteral("quit"));
    QCOMPARE(checkedKeys(), QStringList{"when_done:quit"});
    // Choosing to quit when downloads are done does not itself quit the shell.
    QVERIFY(!f.shell->isQuitting());
}

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
