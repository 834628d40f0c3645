#include "core/system/app_shell_io.h"

#include "core/system/power_control.h"
#include "core/system/private_folder.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>

namespace kvt {

namespace {

// A facility call that failed, by answer or by exception, counts as not done.
template <typename Call> bool attempt(Call&& call) {
    try {
        return call();
    } catch (...) {
        return false;
    }
}

} // namespace

AppShell::AppShell(DesktopFacilities facilities, QString iconFolder, QObject* parent)
    : QObject(parent), m_facilities(std::move(facilities)), m_iconFolder(std::move(iconFolder)) {}

AppShell::~AppShell() {
    releaseFacilities();
}

AppShell& AppShell::instance() {
    static AppShell shell;
    return shell;
}

void AppShell::setFacilities(DesktopFacilities facilities) {
    Q_ASSERT(!m_initialized);
    if (!m_initialized)
        m_facilities = std::move(facilities);
}

void AppShell::releaseFacilities() {
    // Events already queued for a facility must not call back into this object.
    if (m_facilities.window)
        attempt([&] {
            m_facilities.window->setListener(nullptr);
            return true;
        });
    if (m_facilities.tray)
        attempt([&] {
            m_facilities.tray->setListener(nullptr);
            return true;
        });
    m_facilities = {};
    m_trayReady = false;
}

QCoro::Task<> AppShell::setup() {
    if (m_initialized)
        co_return;
    // Set before the first wait, so that a second call made meanwhile does nothing.
    m_initialized = true;

    if (WindowManager* window = m_facilities.window.get()) {
        attempt([&] { return window->initialize(); });
        bool ready = false;
        try {
            ready = co_await window->waitUntilReadyToShow(WindowOptions{});
        } catch (...) {
            ready = false;
        }
        // Showing is started, not waited for: the rest of the set-up goes on meanwhile.
        if (ready)
            showAndFocus();
        attempt([&] { return window->setPreventClose(true); });
        attempt([&] {
            window->setListener(this);
            return true;
        });
    }
    if (Notifier* notifier = m_facilities.notifier.get())
        attempt([&] { return notifier->setup(QStringLiteral("KVT")); });
    setupTray();
}

QCoro::Task<> AppShell::showAndFocus() {
    QPointer<AppShell> self(this);
    WindowManager* window = m_facilities.window.get();
    if (!window)
        co_return;
    if (attempt([&] { return window->show(); }) && self)
        attempt([&] { return window->focus(); });
}

void AppShell::setupTray() {
    TrayIcon* tray = m_facilities.tray.get();
    if (!tray)
        return;
    const bool ready = attempt([&] {
        if (!tray->isSupported())
            return false;
        // Without the icon file the tray still gets its tooltip and menu.
        if (const std::optional<QString> iconPath = materializeTrayIcon())
            tray->setIcon(*iconPath);
        if (!tray->setToolTip(QStringLiteral("KVT — download manager")))
            return false;
        if (!tray->setContextMenu(m_onWhenDone ? buildTrayMenu(m_whenDoneChoice) : buildTrayMenu()))
            return false;
        tray->setListener(this);
        return true;
    });
    m_trayReady = ready;
}

std::optional<QString> AppShell::materializeTrayIcon() {
    // The tray takes its icon as a file on disk, while the icon ships among the resources.
    QFile asset(QString::fromLatin1(iconAsset));
    if (!asset.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = asset.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    // A folder of the user's own: in a shared temporary folder another user could take the name
    // first (a blank icon) or plant a link there that redirects the write.
    const QString folder = m_iconFolder.isEmpty() ? privateFolder().path : m_iconFolder;
    if (folder.isEmpty())
        return std::nullopt;
    const QString path =
        QDir::toNativeSeparators(QDir(folder).filePath(QString::fromLatin1(trayIconFileName)));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return std::nullopt;
    return path;
}

QList<TrayMenuEntry> AppShell::buildTrayMenu() {
    return {
        {QStringLiteral("show"), QStringLiteral("Show KVT")},
        {{}, {}, true, false},
        {QStringLiteral("start_all"), QStringLiteral("Start all downloads")},
        {QStringLiteral("pause_all"), QStringLiteral("Pause all downloads")},
        {{}, {}, true, false},
        {QStringLiteral("quit"), QStringLiteral("Quit KVT")},
    };
}

QList<TrayMenuEntry> AppShell::buildTrayMenu(const QString& whenDoneChoice) {
    QList<TrayMenuEntry> entries = buildTrayMenu();
    // Before the last separator and "Quit KVT".
    qsizetype at = entries.size() - 2;
    const QString submenu = QStringLiteral("When all downloads are done");
    for (const auto& [key, label] : kvt::whenDoneChoices()) {
        TrayMenuEntry entry{QStringLiteral("when_done:") + key, label};
        entry.submenu = submenu;
        entry.checkable = true;
        entry.checked = key == whenDoneChoice;
        entries.insert(at++, entry);
    }
    return entries;
}

void AppShell::bindWhenDone(std::function<void(const QString& choice)> onChoose) {
    m_onWhenDone = std::move(onChoose);
    if (m_whenDoneChoice.isEmpty())
        m_whenDoneChoice = QStringLiteral("nothing");
    setWhenDoneChoice(m_whenDoneChoice);
}

void AppShell::setWhenDoneChoice(const QString& choice) {
    m_whenDoneChoice = choice;
    if (m_trayReady && m_facilities.tray && m_onWhenDone)
        attempt([&] { return m_facilities.tray->setContextMenu(buildTrayMenu(choice)); });
}

void AppShell::bind(std::function<void()> onPauseAll, std::function<void()> onStartAll) {
    m_onPauseAll = std::move(onPauseAll);
    m_onStartAll = std::move(onStartAll);
}

QCoro::Task<> AppShell::setBackgroundEnabled(bool enabled) {
    m_backgroundEnabled = enabled;
    // With interception off, a close request closes the window and the application ends.
    if (m_initialized && m_facilities.window)
        attempt([&] { return m_facilities.window->setPreventClose(enabled); });
    co_return;
}

QCoro::Task<> AppShell::notify(QString body, QList<NotificationAction> actions,
                               Notifier::ActionHandler onAction) {
    if (!m_initialized || !m_notificationsEnabled || !m_facilities.notifier)
        co_return;
    Notifier* notifier = m_facilities.notifier.get();
    attempt([&] {
        const QString text = notifier->readsMarkup() ? body.toHtmlEscaped() : body;
        return notifier->show(QStringLiteral("Download complete"), text, actions,
                              std::move(onAction));
    });
}

QCoro::Task<> AppShell::showWindow() {
    if (!m_initialized || !m_facilities.window)
        co_return;
    co_await showAndFocus();
}

void AppShell::onWindowClose() {
    if (!m_quitting && m_backgroundEnabled)
        hideToTray();
}

void AppShell::onWindowMinimize() {
    if (!m_quitting && m_backgroundEnabled)
        hideToTray();
}

void AppShell::hideToTray() {
    // Only the window goes; downloads and the bridge keep running.
    if (m_facilities.window)
        attempt([&] { return m_facilities.window->hide(); });
}

void AppShell::onTrayIconMouseDown() {
    showWindow();
}

void AppShell::onTrayIconRightMouseDown() {
    if (m_facilities.tray)
        attempt([&] { return m_facilities.tray->popUpContextMenu(); });
}

void AppShell::onTrayMenuItemClick(const TrayMenuEntry& entry) {
    if (entry.key == QLatin1String("show")) {
        showWindow();
    } else if (entry.key == QLatin1String("start_all")) {
        if (m_onStartAll)
            m_onStartAll();
    } else if (entry.key == QLatin1String("pause_all")) {
        if (m_onPauseAll)
            m_onPauseAll();
    } else if (entry.key == QLatin1String("quit")) {
        quit();
    } else if (entry.key.startsWith(QLatin1String("when_done:"))) {
        if (m_onWhenDone)
            m_onWhenDone(entry.key.mid(int(qstrlen("when_done:"))));
    }
}

void AppShell::quit() {
    if (m_quitting)
        return;
    m_quitting = true;
    if (m_trayReady && m_facilities.tray) {
        attempt([&] {
            m_facilities.tray->setListener(nullptr);
            return m_facilities.tray->destroy();
        });
    }
    // Downloads and the bridge are not stopped first: what the manager saved so far is what the
    // next start restores.
    if (m_facilities.window)
        attempt([&] { return m_facilities.window->destroy(); });
}

} // namespace kvt
