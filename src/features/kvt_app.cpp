#include "features/kvt_app.h"

#include "core/downloads/download_item.h"
#include "core/network/native_channel.h"
#include "core/network/proxy_choice.h"
#include "core/system/app_shell_autostart.h"
#include "core/system/app_shell_io.h"
#include "core/system/proxy_password.h"
#include "core/system/zone_identifier.h"
#include "core/themes/app_theme.h"
#include "core/util/links.h"
#include "features/menu/notice_texts.h"
#include "features/shared/download_rules.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkProxyFactory>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace kvt {

namespace {

const char* const rootSource = "qrc:/qt/qml/Kvt/qml/AppRoot.qml";

// The download a link from the bridge becomes. A web page's link, and a link the browser opened
// from elsewhere, waits for the user (marked with who asked) unless the user lets web pages
// start downloads themselves; a link from the extension or a program starts at once.
DownloadRequest downloadRequestFor(const OfferedLink& offered, bool webPagesMayStart) {
    DownloadRequest request;
    request.url = offered.link;
    request.fileName = offered.fileName;
    request.referer = offered.referer;
    request.userAgent = offered.userAgent;
    request.cookies = offered.cookies;
    request.checksum = offered.checksum;
    if (offered.source.waitsForUser()) {
        // Its link is checked as the page's own redirect would be, whether it waits or not.
        request.linkedFrom = offered.source.asker();
        if (!webPagesMayStart)
            request.askedBy = offered.source.asker();
    }
    return request;
}

} // namespace

KvtApp::KvtApp(QObject* parent) : KvtApp(Options{}, parent) {}

KvtApp::KvtApp(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_shell(m_options.shell ? m_options.shell : &AppShell::instance()),
      m_settings(new SettingsStore(m_options.preferences, this)),
      m_history(new DownloadHistoryStore(m_options.preferences, this)) {
    connect(m_settings, &SettingsStore::saveErrorChanged, this, &KvtApp::onSaveErrorChanged);
    connect(m_history, &DownloadHistoryStore::saveErrorChanged, this, &KvtApp::onSaveErrorChanged);
    connect(m_history, &DownloadHistoryStore::listDamaged, this, &KvtApp::onListDamaged);
}

KvtApp::~KvtApp() {
    disconnect(m_syncBridgeListener);
    disconnect(m_preferencesListener);
    if (m_server)
        m_server->dispose();
    if (m_nativeChannel)
        m_nativeChannel->close();
    if (m_manager)
        m_manager->dispose();
    // The list and usage the manager saved last are on disk before the process may end.
    m_history->flush();
    m_settings->dispose();
    // A run or a save still waiting resumes from a posted event and must then find its object
    // disposed, not freed: the objects go once the event loop has delivered what is queued, in
    // the reverse order of their creation (each may still refer to those created before it).
    for (QObject* object : {static_cast<QObject*>(m_server), static_cast<QObject*>(m_manager),
                            static_cast<QObject*>(m_history), static_cast<QObject*>(m_settings)}) {
        if (object) {
            object->setParent(nullptr);
            object->deleteLater();
        }
    }
}

void KvtApp::attach() {
    if (m_manager)
        return;
    // The manager registers its own settings listener here, so it hears every change first.
    m_manager = new DownloadManager(
        m_history, [this](DownloadItem* item) { onDownloadCompleted(item); }, m_settings,
        m_options.manager, this);
    QPointer<DownloadManager> manager(m_manager);
    QPointer<SettingsStore> store(m_settings);
    m_server = new ExtensionServer(
        [manager, store](const OfferedLink& offered) {
            if (manager && store)
                manager->add(downloadRequestFor(offered, store->allowWebPageDownloads()));
        },
        this);
    // The extension's own channel listens whatever the bridge's switch and port: it is the
    // user's, so its links start at once and carry the site's cookies.
    if (!m_options.nativeChannelName.isEmpty()) {
        m_nativeChannel = new NativeChannel(
            [manager](const OfferedLink& offered) {
                if (manager)
                    manager->add(downloadRequestFor(offered, false));
            },
            this);
        if (!m_nativeChannel->listen(m_options.nativeChannelName))
            qWarning("The browser extension's channel is closed: %s",
                     qUtf8Printable(m_nativeChannel->errorString()));
    }
    m_server->setWaitingRequests([manager] {
        if (!manager)
            return 0;
        const QList<DownloadItem*> items = manager->items();
        return int(std::count_if(items.cbegin(), items.cend(), [](const DownloadItem* item) {
            return item->askedBy().has_value();
        }));
    });
    // The shell outlives this root (it is process-wide), so its commands must not reach a
    // manager that is gone.
    m_shell->bind(
        [manager] {
            if (manager)
                manager->pauseAll();
        },
        [manager] {
            if (manager)
                manager->startAll();
        });
    m_schedule = new DownloadSchedule(m_manager, m_settings, m_options.wallClock, this);
    m_whenDone = new WhenDone(
        m_manager, m_settings, m_options.power ? m_options.power() : nullptr,
        [shell = QPointer<AppShell>(m_shell)] {
            if (shell)
                shell->requestQuit();
        },
        m_options.whenDone, this);
    m_shell->bindWhenDone([whenDone = QPointer<WhenDone>(m_whenDone)](const QString& choice) {
        if (whenDone)
            whenDone->choose(choice);
    });
    // The tray's menu is made again only when the choice changed, not at every countdown step;
    // the window comes up when a countdown starts, so that it can be cancelled.
    connect(m_whenDone, &WhenDone::changed, this,
            [this, shown = QString(), counting = false]() mutable {
                if (m_whenDone->choice() != shown) {
                    shown = m_whenDone->choice();
                    m_shell->setWhenDoneChoice(shown);
                }
                const bool nowCounting = m_whenDone->secondsLeft() > 0;
                if (nowCounting && !std::exchange(counting, nowCounting))
                    m_shell->showWindow();
                counting = nowCounting;
            });
    connect(m_whenDone, &WhenDone::acted, this, [this](const QString& choice, bool ok) {
        if (!ok)
            emit notice(choice == QLatin1String("sleep")
                            ? QStringLiteral("The computer could not be put to sleep.")
                            : QStringLiteral("The computer could not be shut down."));
    });
    m_syncBridgeListener =
        connect(m_settings, &SettingsStore::changed, this, [this] { syncBridge(); });
    m_preferencesListener =
        connect(m_settings, &SettingsStore::changed, this, [this] { applyPreferences(); });
    emit attachedChanged();
    bootstrap();
}

void KvtApp::prepareQuick() {
    // The screens are drawn with the Material controls, coloured by the frame from AppTheme.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Text drawn by the platform's own rasteriser: crisp at the small sizes of a desktop list,
    // and a plain texture per glyph, which draws faster than distance fields without a GPU.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
}

void KvtApp::present(QQuickView& view) {
    attach();
    prepareQuick();
    for (QObject* object : {static_cast<QObject*>(m_settings), static_cast<QObject*>(m_manager),
                            static_cast<QObject*>(m_server)})
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    view.setColor(AppTheme().dark()->windowBackground);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // The application's modules are compiled into this library; their qmldir files are found
    // among its resources, wherever the library is installed.
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    view.setInitialProperties({
        {QStringLiteral("app"), QVariant::fromValue(this)},
        {QStringLiteral("settings"), QVariant::fromValue(m_settings)},
        {QStringLiteral("manager"), QVariant::fromValue(m_manager)},
        {QStringLiteral("server"), QVariant::fromValue(m_server)},
    });
    view.setSource(QUrl(QString::fromLatin1(rootSource)));
}

QCoro::Task<> KvtApp::bootstrap() {
    QPointer<KvtApp> self(this);
    co_await m_settings->load();
    if (!self)
        co_return;
    // The proxy is in place before a restored download may start.
    co_await loadProxyPassword();
    if (!self)
        co_return;
    applyProxy();
    co_await m_manager->restore();
    if (!self)
        co_return;
    m_schedule->check();
    co_await syncBridge();
    if (!self)
        co_return;
    co_await applyPreferences();
    if (!self)
        co_return;
    m_running = true;
    emit runningChanged();
}

QCoro::Task<> KvtApp::syncBridge() {
    const bool enabled = m_settings->extensionEnabled();
    const int port = m_settings->extensionPort();
    if (m_lastBridgeEnabled == enabled && m_lastBridgePort == port)
        co_return;
    // Recorded before the server is touched: a change arriving while the server is still busy
    // with this one acts only when it asks for something else. A failed start is therefore not
    // retried until the switch or the port changes.
    m_lastBridgeEnabled = enabled;
    m_lastBridgePort = port;
    if (enabled)
        co_await m_server->start(port);
    else
        co_await m_server->stop();
}

void KvtApp::applyProxy() {
    if (!m_manager)
        return;
    const QNetworkProxy proxy = proxyChoice(*m_settings);
    // The desktop's proxy, asked per request: each link may have its own (or none).
    if (proxy.type() == QNetworkProxy::DefaultProxy)
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    m_manager->setProxy(proxy);
}

QCoro::Task<> KvtApp::loadProxyPassword() {
    const QString& mode = m_settings->proxyMode();
    if (m_settings->proxyUser().isEmpty() ||
        (mode != QLatin1String("http") && mode != QLatin1String("socks5")))
        co_return;
    QPointer<KvtApp> self(this);
    QString problem;
    std::optional<QString> password;
    if (m_options.readProxyPassword) {
        password = co_await m_options.readProxyPassword(&problem);
    } else {
        const KeyringAnswer answer = co_await readProxyPassword();
        password = answer.password;
        problem = answer.problem;
    }
    if (!self)
        co_return;
    if (password)
        m_settings->setProxyPassword(*password);
    // Without a keyring the password was never kept: the proxy card asks for it again.
    if (!problem.isEmpty()) {
        m_settings->setProxyPasswordNote(problem);
        emit notice(QStringLiteral("Enter the proxy password in Settings: ") + problem);
    }
}

QCoro::Task<> KvtApp::applyPreferences() {
    applyProxy();
    m_shell->setNotificationsEnabled(m_settings->notificationsEnabled());
    // Registered under the desktop file id the process runs as; without one there is nothing to
    // start at login by.
    if (const QString id = QGuiApplication::desktopFileName(); !id.isEmpty()) {
        const QString problem = applyStartOnLogin(m_settings->startupEnabled(),
                                                  QCoreApplication::applicationFilePath(), id);
        if (!problem.isEmpty())
            qWarning("%s", qPrintable(problem));
    }
    co_await m_shell->setBackgroundEnabled(m_settings->backgroundEnabled());
}

void KvtApp::onDownloadCompleted(DownloadItem* item) {
    // Windows' checks on opening a downloaded file apply to KVT's files as to a browser's.
    if (item->savedPath())
        writeZoneIdentifier(*item->savedPath(),
                            zoneIdentifierText(checkLink(item->url()).url, item->referer()));
    if (!m_settings->notificationsEnabled())
        return;
    // A click on the notification itself ("default") shows the file in its folder too: on a
    // desktop that draws no buttons, that is what the notification offers. Programs, scripts
    // and launchers are not run from a notice.
    QList<NotificationAction> actions{
        {QStringLiteral("show-in-folder"), QStringLiteral("Show in folder")},
        {QStringLiteral("default"), QStringLiteral("Show in folder")},
    };
    if (rules::opensAsDocument(item->fileName()))
        actions.prepend({QStringLiteral("open"), QStringLiteral("Open")});
    m_shell->notify(
        item->fileName(), actions,
        [self = QPointer<KvtApp>(this), item = QPointer<DownloadItem>(item)](const QString& key) {
            if (self)
                self->onNotificationAction(item, key);
        });
}

QCoro::Task<> KvtApp::onNotificationAction(QPointer<DownloadItem> item, QString key) {
    if (!m_manager)
        co_return;
    // The download may have left the list, started again or lost its file since it finished.
    const bool finished = item && m_manager->items().contains(item.data()) &&
                          item->status() == Status::Completed && item->savedPath() &&
                          QFileInfo(*item->savedPath()).isFile();
    QPointer<KvtApp> self(this);
    bool done = false;
    QString failure = QStringLiteral("The file of that download is no longer there.");
    // "Open" goes only to a file of a kind it is offered for, whatever the desktop hands back.
    if (finished && key == QLatin1String("open") &&
        rules::opensAsDocument(QFileInfo(*item->savedPath()).fileName())) {
        done = QDesktopServices::openUrl(QUrl::fromLocalFile(*item->savedPath()));
        failure = QStringLiteral("Could not open the file.");
    } else if (finished) {
        done = co_await m_manager->reveal(item);
        failure = notices::revealFailed;
    }
    if (done || !self)
        co_return;
    // Told in the window, which comes up for it: the desktop's notification has gone.
    co_await m_shell->showWindow();
    if (self)
        emit self->notice(failure);
}

void KvtApp::onSaveErrorChanged() {
    // Both stores may fail for the same reason (a full disk); that is one failure to tell.
    const QString reason =
        m_settings->saveError().isEmpty() ? m_history->saveError() : m_settings->saveError();
    if (reason == m_toldSaveError)
        return;
    m_toldSaveError = reason;
    if (!reason.isEmpty())
        setStorageProblem(QStringLiteral("Changes could not be saved: %1").arg(reason), true);
    else if (m_storageProblemIsSaveFailure)
        setStorageProblem(QString(), false);
}

void KvtApp::onListDamaged(const QString& copy, int recovered) {
    setStorageProblem(QStringLiteral("The saved list of downloads was damaged; %1 download%2 "
                                     "could be read from it. The damaged file was kept as %3.")
                          .arg(QString::number(recovered),
                               recovered == 1 ? QString() : QStringLiteral("s"),
                               QDir::toNativeSeparators(copy)),
                      false);
}

void KvtApp::setStorageProblem(const QString& text, bool saveFailure) {
    m_storageProblemIsSaveFailure = saveFailure && !text.isEmpty();
    if (text == m_storageProblem)
        return;
    m_storageProblem = text;
    emit storageProblemChanged();
}

void KvtApp::dismissStorageProblem() {
    setStorageProblem(QString(), false);
}

} // namespace kvt
