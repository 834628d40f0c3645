// The application root: its wiring of the stores, the manager, the bridge and the desktop, and the
// frame it shows in a real offscreen view. Every test has its own preference file, download folder
// and a free loopback port for the bridge; the desktop is a recording fake.

#include "core/downloads/download_item.h"
#include "core/system/app_shell_io.h"
#include "core/system/zone_identifier.h"
#include "core/themes/width_bands.h"
#include "features/kvt_app.h"
#include "features/list/download_note.h"
#include "features/menu/web_page_requests.h"
#include "features/shared/download_rules.h"
#include "support/fake_desktop.h"
#include "support/loopback.h"
#include "support/test_http_server.h"

#include <QColor>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace kvt;
using kvt::test::acceptsConnections;
using kvt::test::DesktopLog;
using kvt::test::freeLoopbackPort;
using kvt::test::HeaderList;
using kvt::test::TestHttpServer;

namespace {

// One application over fakes: its own preference file, download folder and bridge port.
struct AppFixture {
    QTemporaryDir dir;
    std::shared_ptr<DesktopLog> log = std::make_shared<DesktopLog>();
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<KvtApp> app;
    quint16 bridgePort = freeLoopbackPort();
    // Files the manager was asked to show in their folder, and whether the file manager came.
    QStringList revealed;
    bool revealWorks = true;

    AppFixture() {
        shell = std::make_unique<AppShell>(test::fakeFacilities(log), dir.path());
        QCoro::waitFor(shell->setup());
        QDir().mkpath(downloadFolder());
        setPreference("download_directory", downloadFolder());
        setPreference("extension_port", bridgePort);
    }

    QString iniFile() const { return dir.filePath("kvt.ini"); }
    QString downloadFolder() const { return dir.filePath("Downloads"); }

    void setPreference(const QString& key, const QVariant& value) {
        QSettings settings(iniFile(), QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
    }

    void create() {
        KvtApp::Options options;
        options.preferences = PreferenceLocation(iniFile());
        options.shell = shell.get();
        options.manager.storage.reveal = [this](QString path) -> QCoro::Task<bool> {
            revealed << path;
            co_return revealWorks;
        };
        app = std::make_unique<KvtApp>(options);
    }

    // Creates and attaches the application and waits until bootstrap has run.
    bool start() {
        create();
        app->attach();
        return QTest::qWaitFor([this] { return app->isRunning(); });
    }

    SettingsStore& settings() { return *app->settings(); }
    DownloadManager& manager() { return *app->manager(); }
    ExtensionServer& server() { return *app->server(); }
};

// Stands in for the desktop's handler of file links.
class FileOpener : public QObject {
    Q_OBJECT
public:
    FileOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

QByteArray savedList(const QList<QJsonObject>& downloads) {
    QJsonArray array;
    for (const QJsonObject& download : downloads)
        array.append(download);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QJsonObject savedDownload(const QString& id, const QUrl& url, const QString& status) {
    return {{"id", id},           {"url", url.toString()}, {"fileName", "data.bin"},
            {"customName", true}, {"status", status},      {"receivedBytes", 0},
            {"totalBytes", 0},    {"elapsedMillis", 0}};
}

} // namespace

class TestKvtApp : public QObject {
    Q_OBJECT

private slots:
    void bootstrapAppliesSavedStateToEverything();
    void settingsListenersRunManagerThenBridgeThenPreferences();
    void otherSettingDoesNotRetryFailedBridge();
    void bridgeSwitchOffAndOn();
    void bridgeLinkBecomesDownloadAndNotifies_data();
    void bridgeLinkBecomesDownloadAndNotifies();
    void markOfTheWebText_data();
    void markOfTheWebText();
    void openIsOfferedForDocumentsOnly_data();
    void openIsOfferedForDocumentsOnly();
    void notificationActionsOpenOrShowTheFile_data();
    void notificationActionsOpenOrShowTheFile();
    void bridgeLinkOfAWebPageWaitsForTheUser_data();
    void bridgeLinkOfAWebPageWaitsForTheUser();
    void atMostTwentyWebPageRequestsWaitInTheList();
    void browserContextReachesEveryRequestAndNoFile();
    void backgroundSettingDecidesWhatCloseDoes();
    void startupSettingKeepsTheAutostartEntry();
    void trayBulkCommandsReachTheManager();
    void teardownReleasesBridgeAndUnbindsTray();

    void widthBands_data();
    void widthBands();
    void crossingBandRebuildsFrameButKeepsObjects();
};

void TestKvtApp::bootstrapAppliesSavedStateToEverything() {
    AppFixture f;
    TestHttpServer http;
    QVERIFY(http.listen());
    f.setPreference("notifications_enabled", false);
    f.setPreference("background_enabled", false);
    f.setPreference("download_history_v1",
                    savedList({savedDownload("dl-0", http.url("/a"), "downloading")}));

    f.create();
    // The stores exist with their defaults before anything is attached.
    QVERIFY(f.settings().notificationsEnabled());
    QCOMPARE(f.app->manager(), nullptr);

    f.log->calls.clear();
    f.app->attach();
    QTRY_VERIFY(f.app->isRunning());

    QCOMPARE(f.manager().count(), 1);
    QCOMPARE(f.manager().items().first()->status(), Status::Paused);
    QVERIFY(f.server().isRunning());
    QCOMPARE(f.server().port(), int(f.bridgePort));
    QVERIFY(acceptsConnections(f.bridgePort, 2000));
    QVERIFY(!f.shell->notificationsEnabled());
    QVERIFY(!f.shell->backgroundEnabled());
    // The tray's menu is made once more, with the "when done" choices, and nothing else.
    QCOMPARE(f.log->calls, QStringList({"tray.setContextMenu", "window.preventClose(0)"}));
    QCOMPARE(f.app->lastBridgeEnabled(), std::optional<bool>(true));
    QCOMPARE(f.app->lastBridgePort(), std::optional<int>(f.bridgePort));
}

void TestKvtApp::settingsListenersRunManagerThenBridgeThenPreferences() {
    AppFixture f;
    QVERIFY(f.start());
    const int oldPort = f.bridgePort;
    const int newPort = freeLoopbackPort();

    // Each listener leaves a trace of what the bridge synchronisation had recorded by then.
    QStringList order;
    connect(&f.manager(), &DownloadManager::changed, this, [&] {
        order << QStringLiteral("manager:%1").arg(f.app->lastBridgePort().value_or(0));
    });
    f.log->onCall = [&](const QString& call) {
        if (call.startsWith("window.preventClose"))
            order << QStringLiteral("preferences:%1").arg(f.app->lastBridgePort().value_or(0));
    };

    QCoro::waitFor(f.settings().setExtensionPort(newPort));
    f.log->onCall = nullptr;
    QCOMPARE(order, QStringList({QStringLiteral("manager:%1").arg(oldPort),
                                 QStringLiteral("preferences:%1").arg(newPort)}));
    QTRY_COMPARE(f.server().port(), newPort);
    QTRY_VERIFY(f.server().isRunning());
}

void TestKvtApp::otherSettingDoesNotRetryFailedBridge() {
    AppFixture f;
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost, f.bridgePort));
    QVERIFY(f.start());
    QVERIFY(!f.server().isRunning());
    QVERIFY(!f.server().lastErrorText().isEmpty());

    // With the port free again, a retry would now succeed: none must happen.
    occupant.close();
    QSignalSpy serverChanges(&f.server(), &ExtensionServer::changed);
    QCoro::waitFor(f.settings().setNotificationsEnabled(false));
    QCoro::waitFor(f.settings().setDownloadLimit(65536));
    QTest::qWait(50);
    QCOMPARE(serverChanges.count(), 0);
    QVERIFY(!f.server().isRunning());
    QVERIFY(!acceptsConnections(f.bridgePort, 2000));
    QVERIFY(!f.shell->notificationsEnabled());
}

void TestKvtApp::bridgeSwitchOffAndOn() {
    AppFixture f;
    QVERIFY(f.start());
    QVERIFY(acceptsConnections(f.bridgePort, 2000));

    QCoro::waitFor(f.settings().setExtensionEnabled(false));
    QTRY_VERIFY(!f.server().isRunning());
    QVERIFY(!acceptsConnections(f.bridgePort, 2000));

    QCoro::waitFor(f.settings().setExtensionEnabled(true));
    QTRY_VERIFY(f.server().isRunning());
    QCOMPARE(f.server().port(), int(f.bridgePort));
    QVERIFY(acceptsConnections(f.bridgePort, 2000));
}

void TestKvtApp::bridgeLinkBecomesDownloadAndNotifies_data() {
    QTest::addColumn<bool>("notifications");
    QTest::newRow("notifications on") << true;
    QTest::newRow("notifications off") << false;
}

void TestKvtApp::bridgeLinkBecomesDownloadAndNotifies() {
    QFETCH(bool, notifications);

    AppFixture f;
    TestHttpServer http;
    QVERIFY(http.listen());
    const QByteArray body = TestHttpServer::makeBody(200 * 1024);
    TestHttpServer::Route route;
    route.body = body;
    http.setRoute("/files/archive.bin", route);
    f.setPreference("notifications_enabled", notifications);
    QVERIFY(f.start());

    QNetworkAccessManager client;
    QNetworkRequest request(QUrl(f.server().baseUrl() + "/add"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QJsonObject payload{{"url", http.url("/files/archive.bin").toString()},
                              {"fileName", "report.bin"}};
    std::unique_ptr<QNetworkReply> reply(
        client.post(request, QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);

    QCOMPARE(f.manager().count(), 1);
    DownloadItem* item = f.manager().items().first();
    QCOMPARE(item->url(), http.url("/files/archive.bin").toString());
    QCOMPARE(item->fileName(), QStringLiteral("report.bin"));
    QTRY_COMPARE(item->status(), Status::Completed);
    QFile saved(item->savedPathText());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), body);

    using Notice = QPair<QString, QString>;
    const QList<Notice> expected =
        notifications ? QList<Notice>{{"Download complete", "report.bin"}} : QList<Notice>{};
    QCOMPARE(f.log->notifications, expected);
}

// The Zone.Identifier stream written beside every downloaded file on Windows: the Internet zone,
// the page as the download named it to the file's server, and the file's address, each on a line
// of its own and without credentials.
void TestKvtApp::markOfTheWebText_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("page"); // null: none
    QTest::addColumn<QByteArray>("referrerLine");
    QTest::addColumn<QByteArray>("hostLine");

    const QByteArray file = "HostUrl=https://files.example/get/setup.exe";
    QTest::newRow("a page of the file's own site: its whole address")
        << "https://files.example/get/setup.exe"
        << "https://files.example/downloads?os=win#latest"
        << QByteArray("ReferrerUrl=https://files.example/downloads?os=win") << file;
    QTest::newRow("a page of another site: its origin")
        << "https://files.example/get/setup.exe"
        << "https://blog.example/post/42?ref=feed"
        << QByteArray("ReferrerUrl=https://blog.example/") << file;
    QTest::newRow("an https page and an http file: no referrer")
        << "http://files.example/get/setup.exe"
        << "https://files.example/downloads" << QByteArray()
        << QByteArray("HostUrl=http://files.example/get/setup.exe");
    QTest::newRow("no page") << "https://files.example/get/setup.exe" << QString() << QByteArray()
                             << file;
    QTest::newRow("a page that is no web address") << "https://files.example/get/setup.exe"
                                                   << "about:blank" << QByteArray() << file;
    QTest::newRow("credentials are left out")
        << "https://bob:secret@files.example/get/setup.exe"
        << "https://bob:secret@files.example/downloads"
        << QByteArray("ReferrerUrl=https://files.example/downloads") << file;
    QTest::newRow("a file address that is no web link")
        << "ftp://files.example/setup.exe" << QString() << QByteArray()
        << QByteArray("HostUrl=about:internet");
    QTest::newRow("letters beyond ASCII are encoded")
        << QString::fromUtf8("https://b\u00fccher.example/Gr\u00fc\u00dfe.pdf") << QString()
        << QByteArray() << QByteArray("HostUrl=https://xn--bcher-kva.example/Gr%C3%BC%C3%9Fe.pdf");
}

void TestKvtApp::markOfTheWebText() {
    QFETCH(QString, host);
    QFETCH(QString, page);
    QFETCH(QByteArray, referrerLine);
    QFETCH(QByteArray, hostLine);

    const QByteArray text = kvt::zoneIdentifierText(
        QUrl(host), page.isNull() ? std::nullopt : std::optional<QString>(page));
    QByteArray expected = "[ZoneTransfer]\r\nZoneId=3\r\n";
    if (!referrerLine.isEmpty())
        expected += referrerLine + "\r\n";
    expected += hostLine + "\r\n";
    QCOMPARE(text, expected);
}

// "Open" on the completion notice is for files the desktop shows rather than runs, by the name's
// last extension in any case; programs, scripts, launchers, installers, web pages and disc
// images get "Show in folder" only.
void TestKvtApp::openIsOfferedForDocumentsOnly_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("open");
    const QList<std::pair<const char*, bool>> names = {
        {"report.pdf", true},    {"notes.TXT", true},     {"sheet.xlsx", true},
        {"book.epub", true},     {"photo.JPEG", true},    {"shot.png", true},
        {"song.mp3", true},      {"track.flac", true},    {"clip.mp4", true},
        {"film.mkv", true},      {"bundle.zip", true},    {"source.tar.gz", true},
        {"pack.7z", true},       {"setup.exe", false},    {"setup.msi", false},
        {"run.bat", false},      {"run.cmd", false},      {"run.ps1", false},
        {"run.vbs", false},      {"app.js", false},       {"app.jar", false},
        {"install.sh", false},   {"tool.desktop", false}, {"tool.AppImage", false},
        {"pkg.deb", false},      {"pkg.rpm", false},      {"page.html", false},
        {"drawing.svg", false},  {"macro.docm", false},   {"disc.iso", false},
        {"song.mp3.exe", false}, {"README", false},       {".pdf", false},
        {"shortcut.lnk", false}, {"script.py", false},    {"trailing.pdf.", false},
    };
    for (const auto& [name, open] : names)
        QTest::newRow(name) << QString::fromLatin1(name) << open;
}

void TestKvtApp::openIsOfferedForDocumentsOnly() {
    QFETCH(QString, name);
    QFETCH(bool, open);
    QCOMPARE(kvt::rules::opensAsDocument(name), open);
}

// The completion notice offers to open the file or to show it in its folder, which a click on
// the notice itself does too. A choice made once the file or the download has gone, or that the
// desktop could not carry out, is told in the window, which comes up for it.
void TestKvtApp::notificationActionsOpenOrShowTheFile_data() {
    QTest::addColumn<QString>("name"); // the file's name on the server and on disk
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("gone"); // "file", "download" or empty
    QTest::addColumn<bool>("revealWorks");
    QTest::addColumn<QString>("done"); // "opened", "revealed" or empty
    QTest::addColumn<QString>("notice");

    const QString noFile = QStringLiteral("The file of that download is no longer there.");
    QTest::newRow("Open") << "song.mp3"
                          << "open"
                          << "" << true << "opened"
                          << "";
    QTest::newRow("Show in folder") << "song.mp3"
                                    << "show-in-folder"
                                    << "" << true << "revealed"
                                    << "";
    QTest::newRow("a click on the notice") << "song.mp3"
                                           << "default"
                                           << "" << true << "revealed"
                                           << "";
    QTest::newRow("Open, the file deleted since") << "song.mp3"
                                                  << "open"
                                                  << "file" << true << "" << noFile;
    QTest::newRow("Show in folder, the download removed since")
        << "song.mp3"
        << "show-in-folder"
        << "download" << true << "" << noFile;
    QTest::newRow("Show in folder, no file manager") << "song.mp3"
                                                     << "show-in-folder"
                                                     << "" << false << "revealed"
                                                     << "Could not open the file location.";
    // A program is not offered to be run; an "open" the desktop still hands back only shows
    // it in its folder.
    QTest::newRow("a program: Open is not run") << "setup.exe"
                                                << "open"
                                                << "" << true << "revealed"
                                                << "";
    QTest::newRow("a launcher: Show in folder") << "tool.desktop"
                                                << "show-in-folder"
                                                << "" << true << "revealed"
                                                << "";
    QTest::newRow("a document named like a program: Open is not run") << "invoice.pdf.exe"
                                                                      << "open"
                                                                      << "" << true << "revealed"
                                                                      << "";
}

void TestKvtApp::notificationActionsOpenOrShowTheFile() {
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, gone);
    QFETCH(bool, revealWorks);
    QFETCH(QString, done);
    QFETCH(QString, notice);

    AppFixture f;
    f.revealWorks = revealWorks;
    TestHttpServer http;
    QVERIFY(http.listen());
    http.setRoute("/" + name, {.body = TestHttpServer::makeBody(64 * 1024)});
    QVERIFY(f.start());
    FileOpener opener;
    QSignalSpy notices(f.app.get(), &KvtApp::notice);

    QPointer<DownloadItem> item = f.manager().add(http.url("/" + name).toString());
    QVERIFY(item);
    QTRY_COMPARE(item->status(), Status::Completed);
    const QString path = item->savedPathText();
    QCOMPARE(f.log->notifications.size(), 1);
    using Action = NotificationAction;
    QList<Action> offered{{"show-in-folder", "Show in folder"}, {"default", "Show in folder"}};
    if (kvt::rules::opensAsDocument(name))
        offered.prepend({"open", "Open"});
    QCOMPARE(f.log->notificationActions, offered);
    QCOMPARE(offered.size(), name.endsWith(".mp3") ? 3 : 2);
    QVERIFY(f.log->chooseNotificationAction);

    if (gone == "file")
        QVERIFY(QFile::remove(path));
    if (gone == "download") {
        f.manager().remove(item, false);
        QTRY_VERIFY(!f.manager().items().contains(item.data()));
    }
    f.log->calls.clear();
    f.log->chooseNotificationAction(key);

    if (!notice.isEmpty()) {
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first().first().toString(), notice);
        QVERIFY(f.log->calls.contains("window.show"));
    }
    QCOMPARE(opener.opened,
             done == "opened" ? QList<QUrl>{QUrl::fromLocalFile(path)} : QList<QUrl>{});
    QCOMPARE(f.revealed, done == "revealed" ? QStringList{path} : QStringList{});
    QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
}

// A link from a web page or one the browser opened itself waits for the user, marked with who
// asked, unless web pages may start downloads; links from the extension and programs start at
// once.
void TestKvtApp::bridgeLinkOfAWebPageWaitsForTheUser_data() {
    QTest::addColumn<QByteArrayList>("headers"); // name, value, name, value ...
    QTest::addColumn<bool>("webPagesMayStart");
    QTest::addColumn<QString>("askedBy"); // empty: starts at once

    QTest::newRow("the extension")
        << QByteArrayList{"Origin", "chrome-extension://abcdef"} << false << QString();
    QTest::newRow("a program") << QByteArrayList{} << false << QString();
    // A link opened from mail, chat or a document comes as the browser's own navigation; it
    // waits as a page's request does, and says so.
    QTest::newRow("a link opened from elsewhere")
        << QByteArrayList{"Sec-Fetch-Site", "none",           "Sec-Fetch-Mode",
                          "navigate",       "Sec-Fetch-Dest", "document"}
        << false << "opened-link";
    QTest::newRow("a navigation from a page that hides itself")
        << QByteArrayList{"Sec-Fetch-Site", "cross-site", "Sec-Fetch-Mode", "navigate"} << false
        << "opened-link";
    QTest::newRow("a link opened when web pages may start downloads")
        << QByteArrayList{"Sec-Fetch-Site", "none", "Sec-Fetch-Mode", "navigate"} << true
        << QString();
    QTest::newRow("a page's script")
        << QByteArrayList{"Origin", "https://site.example", "Sec-Fetch-Site", "cross-site"} << false
        << "https://site.example";
    QTest::newRow("an image on a page")
        << QByteArrayList{"Sec-Fetch-Site", "cross-site", "Referer", "https://site.example/p"}
        << false << "https://site.example";
    QTest::newRow("a sandboxed frame") << QByteArrayList{"Origin", "null"} << false << "null";
    QTest::newRow("a page's script when web pages may start downloads")
        << QByteArrayList{"Origin", "https://site.example"} << true << QString();
}

void TestKvtApp::bridgeLinkOfAWebPageWaitsForTheUser() {
    QFETCH(QByteArrayList, headers);
    QFETCH(bool, webPagesMayStart);
    QFETCH(QString, askedBy);

    AppFixture f;
    TestHttpServer http;
    QVERIFY(http.listen());
    const QByteArray body = TestHttpServer::makeBody(100 * 1024, 7);
    http.setRoute("/asked.bin", {.body = body});
    http.setRoute("/program.bin", {.body = body});
    f.setPreference("allow_web_page_downloads", webPagesMayStart);
    QVERIFY(f.start());

    QNetworkAccessManager client;
    const auto add = [&](const QString& path, const QByteArrayList& extra) {
        QNetworkRequest request(QUrl(f.server().baseUrl() + "/add?url=" +
                                     QUrl::toPercentEncoding(http.url(path).toString())));
        for (qsizetype i = 0; i + 1 < extra.size(); i += 2)
            request.setRawHeader(extra[i], extra[i + 1]);
        std::unique_ptr<QNetworkReply> reply(client.get(request));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 15000))
            return 0;
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    QCOMPARE(add("/asked.bin", headers), 200);
    QCOMPARE(f.manager().count(), 1);
    DownloadItem* item = f.manager().items().first();

    if (askedBy.isEmpty()) {
        QCOMPARE(item->askedByText(), QString());
        if (webPagesMayStart) {
            // It starts at once, but a page elsewhere still may not reach this machine.
            QTRY_COMPARE(item->status(), Status::Failed);
            QCOMPARE(item->errorText(),
                     QStringLiteral("A web page's link to a local address refused."));
            QCOMPARE(http.requestsFor("/asked.bin").size(), 0);
            return;
        }
        QTRY_COMPARE(item->status(), Status::Completed);
        return;
    }
    QCOMPARE(item->status(), Status::Paused);
    QCOMPARE(item->askedByText(), askedBy);
    // Its card and its row say who asked.
    const bool opened = askedBy == QLatin1String("opened-link");
    QCOMPARE(WebPageRequests::title(item->fileName(), item->askedByText()),
             (opened ? "A link you opened asks to download " : "A web page asked to download ") +
                 item->fileName());
    const QString host = QUrl(askedBy).host();
    QCOMPARE(DownloadNote::noteOf(*item),
             opened               ? QStringLiteral("Asked by a link you opened")
             : askedBy == u"null" ? QStringLiteral("Asked by a web page that hides its address")
                                  : "Asked by " + host);
    // A program's link added after it runs to its end; the page's link has not been fetched.
    QCOMPARE(add("/program.bin", {}), 200);
    QTRY_COMPARE(f.manager().items().last()->status(), Status::Completed);
    QCOMPARE(http.requestsFor("/asked.bin").size(), 0);
    QCOMPARE(item->status(), Status::Paused);
    // "Start all" leaves it to the user's own answer.
    f.manager().startAll();
    QCOMPARE(item->status(), Status::Paused);

    // The user's answer starts it; its link, on this machine, is checked as the page's own
    // redirect there would be, and a page elsewhere may not reach this machine.
    f.manager().start(item);
    QCOMPARE(item->askedByText(), QString());
    QTRY_COMPARE(item->status(), Status::Failed);
    QCOMPARE(item->errorText(), QStringLiteral("A web page's link to a local address refused."));
    QCOMPARE(http.requestsFor("/asked.bin").size(), 0);
}

// The bridge counts the requests that wait from the downloads list itself: at 20 the next web
// page's request gets 429 and adds nothing; one the user answers makes room again.
void TestKvtApp::atMostTwentyWebPageRequestsWaitInTheList() {
    AppFixture f;
    TestHttpServer http;
    QVERIFY(http.listen());
    http.setRoute("/answered.bin", {.body = "answered"});
    QVERIFY(f.start());
    QNetworkAccessManager client;
    const auto add = [&](const QString& path, const QByteArray& origin) {
        QNetworkRequest request(QUrl(f.server().baseUrl() + "/add?url=" +
                                     QUrl::toPercentEncoding(http.url(path).toString())));
        request.setRawHeader("Origin", origin);
        std::unique_ptr<QNetworkReply> reply(client.get(request));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 15000))
            return 0;
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    // One site each, so that no site's share of links a minute is the limit here.
    for (int i = 0; i < ExtensionServer::maxWaitingRequests; ++i) {
        const QByteArray site = "https://s" + QByteArray::number(i) + ".example";
        QCOMPARE(add(i == 0 ? "/answered.bin" : "/waits.bin", site), 200);
    }
    QCOMPARE(f.manager().count(), ExtensionServer::maxWaitingRequests);
    QCOMPARE(add("/over.bin", "https://over.example"), 429);
    QCOMPARE(f.manager().count(), ExtensionServer::maxWaitingRequests);

    // The user's Start answers it at once (its link, on this machine, is then refused).
    DownloadItem* first = f.manager().items().first();
    f.manager().start(first);
    QCOMPARE(first->askedByText(), QString());
    QCOMPARE(add("/over.bin", "https://over.example"), 200);
    QCOMPARE(f.manager().count(), ExtensionServer::maxWaitingRequests + 1);
}

// The page, user agent and cookies the browser gave go with every request of the download, a
// resume included, to a server that serves the file only with all three; the cookies stay in
// memory, and no file KVT writes holds them.
void TestKvtApp::browserContextReachesEveryRequestAndNoFile() {
    AppFixture f;
    TestHttpServer http;
    QVERIFY(http.listen());
    const QByteArray body = TestHttpServer::makeBody(512 * 1024, 3);
    // A page of the file's own site: its whole address goes with the file's requests.
    const QByteArray page = http.url("/share/7?from=list").toEncoded();
    const QByteArray agent = "Mozilla/5.0 (X11; Linux x86_64) TestBrowser/1.0";
    const QByteArray cookies = "sid=s3cr3t-7f9e2a; theme=dark";
    const HeaderList required{{"Cookie", cookies}, {"Referer", page}, {"User-Agent", agent}};
    http.setRoute("/private/archive.bin",
                  {.body = body, .stallAfterBytes = 128 * 1024, .requiredHeaders = required});
    QVERIFY(f.start());

    QNetworkAccessManager client;
    QNetworkRequest request(QUrl(f.server().baseUrl() + "/add"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Origin", "chrome-extension://abcdef");
    const QJsonObject payload{{"url", http.url("/private/archive.bin").toString()},
                              {"referer", QString::fromLatin1(page)},
                              {"userAgent", QString::fromLatin1(agent)},
                              {"cookies", QString::fromLatin1(cookies)}};
    QSignalSpy stalled(&http, &TestHttpServer::stalled);
    std::unique_ptr<QNetworkReply> reply(
        client.post(request, QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    DownloadItem* item = f.manager().items().first();

    // Paused half-way and resumed: the rest is asked for with a range and the same headers.
    QTRY_VERIFY(!stalled.isEmpty());
    QTRY_VERIFY(item->receivedBytes() > 0);
    f.manager().pause(item);
    QTRY_COMPARE(item->status(), Status::Paused);
    http.releaseStalled();
    http.setRoute("/private/archive.bin", {.body = body, .requiredHeaders = required});
    f.manager().start(item);
    QTRY_COMPARE(item->status(), Status::Completed);
    QFile saved(item->savedPathText());
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), body);

    const QList<test::RecordedRequest> requests = http.requestsFor("/private/archive.bin");
    QVERIFY(requests.size() >= 2);
    QVERIFY(requests.last().hasHeader("Range"));
    for (const test::RecordedRequest& sent : requests) {
        for (const auto& [name, value] : required)
            QCOMPARE(sent.header(name), value);
    }

    // Everything KVT wrote, once its last save is on disk: the list keeps the page and the user
    // agent, and no file holds the cookie.
    const QString listFile = DownloadHistoryStore::listFile(f.iniFile());
    f.app.reset();
    QFile list(listFile);
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QJsonArray savedDownloads = QJsonDocument::fromJson(list.readAll()).array();
    QCOMPARE(savedDownloads.size(), 1);
    const QJsonObject savedItem = savedDownloads.first().toObject();
    QCOMPARE(savedItem.value("referer").toString(), QString::fromLatin1(page));
    QCOMPARE(savedItem.value("userAgent").toString(), QString::fromLatin1(agent));
    QVERIFY(!savedItem.contains("cookies"));
    QDirIterator files(f.dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int checked = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("s3cr3t-7f9e2a"), qPrintable(file.fileName()));
        ++checked;
    }
    QVERIFY(checked >= 3); // the preferences, the list and the download
}

void TestKvtApp::backgroundSettingDecidesWhatCloseDoes() {
    AppFixture f;
    QVERIFY(f.start());
    f.log->calls.clear();
    f.shell->onWindowClose();
    QCOMPARE(f.log->calls, QStringList({"window.hide"}));

    f.log->calls.clear();
    QCoro::waitFor(f.settings().setBackgroundEnabled(false));
    f.shell->onWindowClose();
    f.shell->onWindowMinimize();
    QCOMPARE(f.log->calls, QStringList({"window.preventClose(0)"}));
}

// The start-up switch drives the autostart entry: brought in line when the application starts
// (a stale entry naming another program is corrected), removed when switched off, back when on.
void TestKvtApp::startupSettingKeepsTheAutostartEntry() {
    QTemporaryDir config;
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QString savedId = QGuiApplication::desktopFileName();
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CONFIG_HOME", savedConfig);
        QGuiApplication::setDesktopFileName(savedId);
    });
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QGuiApplication::setDesktopFileName(QStringLiteral("com.example.kvt"));
    const QString entry = config.filePath("autostart/com.example.kvt.desktop");
    QVERIFY(QDir().mkpath(config.filePath("autostart")));
    {
        QFile stale(entry);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("[Desktop Entry]\nExec=/somewhere/else/kvt\n");
    }
    const auto execLine = [&entry] {
        QFile file(entry);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("Exec="))
                return line;
        }
        return QByteArray("no Exec");
    };

    AppFixture f;
    QVERIFY(f.start());
    QVERIFY(f.settings().startupEnabled());
    const QByteArray expected = "Exec=" + QCoreApplication::applicationFilePath().toUtf8();
    QCOMPARE(execLine(), expected);

    QCoro::waitFor(f.settings().setStartupEnabled(false));
    QTRY_VERIFY(!QFile::exists(entry));
    QCoro::waitFor(f.settings().setStartupEnabled(true));
    QTRY_COMPARE(execLine(), expected);
}

void TestKvtApp::trayBulkCommandsReachTheManager() {
    AppFixture f;
    TestHttpServer http;
    QVERIFY(http.listen());
    TestHttpServer::Route route;
    route.body = TestHttpServer::makeBody(512 * 1024);
    route.stallAfterBytes = 64 * 1024;
    http.setRoute("/big.bin", route);
    f.setPreference("download_history_v1",
                    savedList({savedDownload("dl-0", http.url("/big.bin"), "paused")}));
    QVERIFY(f.start());
    DownloadItem* item = f.manager().items().first();
    QCOMPARE(item->status(), Status::Paused);

    f.shell->onTrayMenuItemClick({"start_all", "Start all downloads"});
    QTRY_COMPARE(item->status(), Status::Downloading);
    f.shell->onTrayMenuItemClick({"pause_all", "Pause all downloads"});
    QTRY_COMPARE(item->status(), Status::Paused);
    http.releaseStalled();
}

void TestKvtApp::teardownReleasesBridgeAndUnbindsTray() {
    AppFixture f;
    TestHttpServer http;
    QVERIFY(http.listen());
    TestHttpServer::Route route;
    route.body = TestHttpServer::makeBody(512 * 1024);
    route.stallAfterBytes = 64 * 1024;
    http.setRoute("/big.bin", route);
    f.setPreference("download_history_v1",
                    savedList({savedDownload("dl-0", http.url("/big.bin"), "paused")}));
    QVERIFY(f.start());
    QVERIFY(acceptsConnections(f.bridgePort, 2000));
    // Torn down in the middle of a transfer, which must end quietly.
    QSignalSpy stalled(&http, &TestHttpServer::stalled);
    f.shell->onTrayMenuItemClick({"start_all", "Start all downloads"});
    QVERIFY(stalled.wait());

    f.app.reset();
    QTRY_VERIFY(!acceptsConnections(f.bridgePort, 2000));
    QTcpServer rebind;
    QVERIFY(rebind.listen(QHostAddress::LocalHost, f.bridgePort));
    // The process-wide shell outlives the root: its bulk commands must find nothing to do.
    f.shell->onTrayMenuItemClick({"start_all", "Start all downloads"});
    f.shell->onTrayMenuItemClick({"pause_all", "Pause all downloads"});
}

void TestKvtApp::widthBands_data() {
    QTest::addColumn<qreal>("width");
    QTest::addColumn<WidthBands::Band>("band");
    QTest::addColumn<QSizeF>("designSize");
    QTest::addColumn<bool>("scales");

    QTest::newRow("360 is still a small phone")
        << 360.0 << WidthBands::SmallPhone << QSizeF(320, 568) << true;
    QTest::newRow("361 is a phone") << 361.0 << WidthBands::Phone << QSizeF(375, 812) << true;
    QTest::newRow("900 is a small tablet")
        << 900.0 << WidthBands::SmallTablet << QSizeF(600, 960) << true;
    QTest::newRow("920, the narrowest window, is a tablet")
        << 920.0 << WidthBands::Tablet << QSizeF(834, 1194) << true;
    QTest::newRow("1200 is still a tablet")
        << 1200.0 << WidthBands::Tablet << QSizeF(834, 1194) << true;
    QTest::newRow("1200.5 is a desktop")
        << 1200.5 << WidthBands::Desktop << QSizeF(1440, 1024) << false;
    QTest::newRow("1600 is still a desktop")
        << 1600.0 << WidthBands::Desktop << QSizeF(1440, 1024) << false;
    QTest::newRow("beyond the last bound: large desktop")
        << 3840.0 << WidthBands::LargeDesktop << QSizeF(1920, 1080) << false;
}

void TestKvtApp::widthBands() {
    QFETCH(qreal, width);
    QFETCH(WidthBands::Band, band);
    QFETCH(QSizeF, designSize);
    QFETCH(bool, scales);

    WidthBands bands;
    QSignalSpy bandChanges(&bands, &WidthBands::bandChanged);
    bands.setWidth(width);
    QCOMPARE(bands.band(), band);
    QCOMPARE(bands.designSize(), designSize);
    QCOMPARE(bands.scales(), scales);
    QCOMPARE(bandChanges.count(), band == WidthBands::SmallPhone ? 0 : 1);
}

void TestKvtApp::crossingBandRebuildsFrameButKeepsObjects() {
    AppFixture f;
    f.create();
    QQuickView view;
    view.resize(1190, 820);
    f.app->present(view);
    QCOMPARE(view.status(), QQuickView::Ready);
    // The first screen is there at once, before bootstrap has loaded anything.
    QVERIFY(!f.app->isRunning());
    QQuickItem* root = view.rootObject();
    QVERIFY(root);
    // Built once at start, not once at the width it is created with and again at the window's.
    QCOMPARE(root->findChildren<QObject*>(QStringLiteral("frame")).size(), 1);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QTRY_COMPARE(root->width(), 1190.0);
    QCOMPARE(root->property("band").value<WidthBands::Band>(), WidthBands::Tablet);
    QPointer<QObject> before = root->property("frame").value<QObject*>();
    QVERIFY(before);
    QCOMPARE(before->objectName(), QStringLiteral("frame"));
    QCOMPARE(before->property("title").toString(), QStringLiteral("Kvt App"));
    // The theme reaches the frame through QML.
    QCOMPARE(before->property("color").value<QColor>(), QColor("#0D111C"));
    QTRY_VERIFY(f.app->isRunning());

    // Within a band the frame stays.
    view.resize(1195, 820);
    QTRY_COMPARE(root->width(), 1195.0);
    QCOMPARE(root->property("frame").value<QObject*>(), before.data());

    view.resize(1210, 820);
    QTRY_COMPARE(root->width(), 1210.0);
    QCOMPARE(root->property("band").value<WidthBands::Band>(), WidthBands::Desktop);
    QObject* after = root->property("frame").value<QObject*>();
    QVERIFY(after);
    QVERIFY(after != before.data());
    QTRY_VERIFY(!before);
    QCOMPARE(after->property("manager").value<QObject*>(), f.app->manager());
    QCOMPARE(after->property("settings").value<QObject*>(), f.app->settings());
    QCOMPARE(after->property("server").value<QObject*>(), f.app->server());
    QVERIFY(f.server().isRunning());

    // What the application has to tell reaches the frame now shown.
    emit f.app->notice(QStringLiteral("Could not open the file."));
    QObject* notice = after->property("notice").value<QObject*>();
    QVERIFY(notice);
    QTRY_VERIFY(notice->property("opened").toBool());
    QCOMPARE(notice->property("text").toString(), QStringLiteral("Could not open the file."));
}

QTEST_MAIN(TestKvtApp)
#include "tst_kvt_app.moc"
