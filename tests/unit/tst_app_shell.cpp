// The desktop integration over recording fakes, and the real window manager over an offscreen
// QQuickWindow.

#include "core/system/app_shell_facilities.h"
#include "core/system/app_shell_io.h"
#include "support/fake_desktop.h"

#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using namespace kvt;
using kvt::test::DesktopLog;

namespace {

enum class Hook {
    WindowClose,
    WindowMinimize,
    TrayLeftClick,
    TrayRightClick,
    MenuShow,
    MenuStartAll,
    MenuPauseAll,
    MenuQuit,
    MenuUnknown,
};

TrayMenuEntry menuEntry(const QString& key) {
    return {key, QStringLiteral("label")};
}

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
        return shell.onTrayMenuItemClick(menuEntry(QStringLiteral("resume_all")));
    }
}

// A shell over fakes, with the tray icon written into a folder of the test's own.
struct ShellFixture {
    std::shared_ptr<DesktopLog> log = std::make_shared<DesktopLog>();
    QTemporaryDir temp;
    std::unique_ptr<AppShell> shell;

    explicit ShellFixture(bool traySupported = true, QString iconFolder = {}) {
        shell = std::make_unique<AppShell>(test::fakeFacilities(log, traySupported),
                                           iconFolder.isEmpty() ? temp.path() : iconFolder);
    }

    void setup() { QCoro::waitFor(shell->setup()); }

    // Binds the bulk commands to entries in the log.
    void bind() {
        shell->bind([this] { log->calls << QStringLiteral("pauseAll"); },
                    [this] { log->calls << QStringLiteral("startAll"); });
    }
};

} // namespace

Q_DECLARE_METATYPE(Hook)

class TestAppShell : public QObject {
    Q_OBJECT

private slots:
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
    void nothingReachesTheWindowBeforeSetup();

    void windowManagerAppliesOptions();
    void windowManagerInterceptsClose();
    void windowManagerReportsMinimize();
    void windowManagerDestroyClosesDespiteInterception();
    void trayIconMenuAndClicksReachListener();
};

void TestAppShell::setupPreparesWindowNotificationsAndTray() {
    ShellFixture f;
    f.setup();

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
    QCOMPARE(f.log->windowListener, static_cast<WindowListener*>(f.shell.get()));
    QCOMPARE(f.log->trayListener, static_cast<TrayListener*>(f.shell.get()));
    QCOMPARE(f.log->appName, QStringLiteral("KVT"));
    QCOMPARE(f.log->toolTip, QStringLiteral("KVT \u2014 download manager"));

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
    QCOMPARE(QFileInfo(f.log->iconPath).absolutePath(),
             QFileInfo(f.temp.path()).absoluteFilePath());
    QVERIFY(f.log->trayIconExists);
    QFile asset(QString::fromLatin1(AppShell::iconAsset));
    QFile written(f.log->iconPath);
    QVERIFY(asset.open(QIODevice::ReadOnly));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = asset.readAll();
    QVERIFY(bytes.size() > 1000);
    QCOMPARE(written.readAll(), bytes);

    QVERIFY(f.shell->isInitialized());
    QVERIFY(f.shell->isTrayReady());
}

void TestAppShell::secondSetupDoesNothing() {
    ShellFixture f;
    f.setup();
    const QStringList afterFirst = f.log->calls;
    f.setup();
    QCOMPARE(f.log->calls, afterFirst);
    QCOMPARE(f.log->windowOptions.size(), 1);
}

void TestAppShell::traySetUp_data() {
    QTest::addColumn<bool>("supported");
    QTest::addColumn<bool>("iconFolderMissing");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("thrown");
    QTest::addColumn<bool>("trayReady");
    QTest::addColumn<QStringList>("trayCalls");

    const QStringList all = {"tray.isSupported", "tray.setIcon", "tray.setToolTip",
                             "tray.setContextMenu"};
    QTest::newRow("works") << true << false << ""
                           << "" << true << all;
    QTest::newRow("no tray supported") << false << false << ""
                                       << "" << false << QStringList{"tray.isSupported"};
    QTest::newRow("icon cannot be written: tooltip and menu all the same")
        << true << true << ""
        << "" << true << QStringList{"tray.isSupported", "tray.setToolTip", "tray.setContextMenu"};
    QTest::newRow("tooltip refused")
        << true << false << "tray.setToolTip"
        << "" << false << QStringList{"tray.isSupported", "tray.setIcon", "tray.setToolTip"};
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
    ShellFixture f(supported, iconFolderMissing ? base.filePath("no/such/folder") : QString());
    if (!refused.isEmpty())
        f.log->refuse << refused;
    if (!thrown.isEmpty())
        f.log->raise << thrown;
    f.setup();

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
    QCOMPARE(f.log->calls.contains("tray.destroy"), trayReady);
    QVERIFY(f.log->calls.contains("window.destroy"));
}

void TestAppShell::facilityFailuresDoNotStopSetup() {
    ShellFixture f;
    f.log->raise << "window.initialize"
                 << "window.ready"
                 << "notifier.setup";
    f.setup();
    // Not ready means not shown; the rest of the set-up goes on.
    QVERIFY(!f.log->calls.contains("window.show"));
    QVERIFY(f.log->calls.contains("window.preventClose(1)"));
    QVERIFY(f.shell->isTrayReady());

    f.log->raise << "window.hide"
                 << "window.show"
                 << "notifier.show"
                 << "tray.popUp";
    run(*f.shell, Hook::WindowClose);
    run(*f.shell, Hook::TrayLeftClick);
    run(*f.shell, Hook::TrayRightClick);
    QCoro::waitFor(f.shell->notify("a.zip"));
    QCOMPARE(f.log->calls.mid(f.log->calls.size() - 4),
             QStringList({"window.hide", "window.show", "tray.popUp", "notifier.show"}));
}

void TestAppShell::hooks_data() {
    QTest::addColumn<Hook>("hook");
    QTest::addColumn<bool>("background");
    QTest::addColumn<QStringList>("expected");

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
    QCoro::waitFor(f.shell->setBackgroundEnabled(background));
    f.log->calls.clear();

    run(*f.shell, hook);
    QCOMPARE(f.log->calls, expected);
}

void TestAppShell::bulkCommandsBeforeBindDoNothing() {
    ShellFixture f;
    f.setup();
    f.log->calls.clear();
    run(*f.shell, Hook::MenuStartAll);
    run(*f.shell, Hook::MenuPauseAll);
    QVERIFY(f.log->calls.isEmpty());
}

void TestAppShell::laterBindReplacesEarlierCallbacks() {
    ShellFixture f;
    f.setup();
    int earlier = 0;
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
    QCoro::waitFor(f.shell->setBackgroundEnabled(false));
    QVERIFY(f.log->calls.isEmpty());
    QVERIFY(!f.shell->backgroundEnabled());

    f.setup();
    // Hiding does not depend on what setup turned on: the flag decides.
    f.log->calls.clear();
    run(*f.shell, Hook::WindowClose);
    QVERIFY(f.log->calls.isEmpty());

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
    const QList<Notice> expected =
        shown ? QList<Notice>{{"Download complete", "report.pdf"}} : QList<Notice>{};
    QCOMPARE(f.log->notifications, expected);
}

void TestAppShell::nothingReachesTheWindowBeforeSetup() {
    ShellFixture f;
    f.bind();
    QCoro::waitFor(f.shell->showWindow());
    run(*f.shell, Hook::TrayLeftClick);
    run(*f.shell, Hook::MenuShow);
    QVERIFY(f.log->calls.isEmpty());
}

// The real window manager, on the offscreen platform.

void TestAppShell::windowManagerAppliesOptions() {
    QQuickWindow window;
    window.setTitle("KVT - Download Accelerator");
    window.setPosition(10, 10);
    window.resize(300, 200);
    window.setWindowStates(Qt::WindowMaximized);
    QuickWindowManager manager(window);
    QVERIFY(manager.initialize());

    QVERIFY(QCoro::waitFor(manager.waitUntilReadyToShow(WindowOptions{})));
    QCOMPARE(window.windowStates(), Qt::WindowNoState);
    QCOMPARE(window.title(), QStringLiteral("KVT"));
    QCOMPARE(window.minimumSize(), QSize(920, 640));
    QCOMPARE(window.size(), QSize(1280, 820));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(QRect(window.position(), window.size()).center(), area.center());
    QVERIFY(!window.isVisible());

    QVERIFY(manager.show());
    QVERIFY(window.isVisible());
    QVERIFY(manager.hide());
    QVERIFY(!window.isVisible());
}

namespace {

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

    manager.setPreventClose(true);
    window.close();
    QVERIFY(window.isVisible());
    QCOMPARE(listener.closes, 1);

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

    QVERIFY(manager.destroy());
    QVERIFY(!window.isVisible());
    QCOMPARE(listener.closes, 0);
}

namespace {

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
    QCOMPARE(actions.size(), 6);
    QStringList texts;
    for (QAction* action : actions)
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    QCOMPARE(texts, QStringList({"Show KVT", "--", "Start all downloads", "Pause all downloads",
                                 "--", "Quit KVT"}));
    QVERIFY(!actions.at(1)->isEnabled());
    QVERIFY(!actions.at(4)->isEnabled());

    actions.at(3)->trigger();
    actions.at(5)->trigger();
    emit tray.icon()->activated(QSystemTrayIcon::Trigger);
    emit tray.icon()->activated(QSystemTrayIcon::Context);
    emit tray.icon()->activated(QSystemTrayIcon::DoubleClick);
    QCOMPARE(listener.events, QStringList({"pause_all", "quit", "left", "right"}));

    // Once destroyed, nothing reaches the listener any more.
    QVERIFY(tray.destroy());
    QCOMPARE(tray.icon(), nullptr);
}

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
