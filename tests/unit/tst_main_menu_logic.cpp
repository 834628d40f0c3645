// The main screen's rules without a screen: the section table, the notice wording, the add
// dialog's validation, and every command over a real download manager whose dialogs this test
// answers.

#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/settings/settings_store.h"
#include "features/menu/add_download_form.h"
#include "features/menu/main_menu_logic.h"
#include "features/menu/menu_entries.h"
#include "features/menu/notice_texts.h"
#include "features/menu/screen_dialogs.h"
#include "features/menu/web_page_requests.h"
#include "support/test_http_server.h"

#include <QClipboard>
#include <QCoroTask>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kvt;
using kvt::test::TestHttpServer;

namespace {

// A manager on its own preference file and download folder, restored from the downloads given,
// with the screen's commands over it. The dialogs are answered by the test.
struct Env {
    // Declared first, so the directory exists before ini and downloads are built from it; members
    // are initialised in declaration order.
    QTemporaryDir dir;
    QString ini = dir.filePath(QStringLiteral("prefs.ini"));
    QString downloads = dir.filePath(QStringLiteral("Downloads"));
    // The stores and the manager are owned here. The manager is given raw pointers to history and
    // settings, so those two are declared earlier and are destroyed after it.
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<DownloadHistoryStore> history;
    std::unique_ptr<DownloadManager> manager;
    std::unique_ptr<ScreenDialogs> dialogs;
    std::unique_ptr<MainMenuLogic> logic;
    // Every text MainMenuLogic::notice emits, in the order emitted.
    QStringList notices;
    // The count argument of each delete dialog that was asked for; its size is how many times the
    // dialog was raised.
    QList<int> deleteDialogCounts;
    // The delete questions asked, title and question text each.
    QList<QStringList> deleteTexts;
    // The text of each stop question raised, whatever the answer given.
    QStringList stopQuestions;
    QStringList pauseQuestions;
    // How the stop question is answered: 1 stop, 0 cancel.
    int stopAnswer = 1;
    // How many times the add dialog was asked for, counted by the connection in the constructor.
    int addDialogs = 0;

    // A usedBytes or usageLimit of 0 leaves that setting untouched, and an empty saved list writes
    // no history. The order matters: settings load, the download folder is set, the limit and
    // usage are saved, then the downloads. Only after that is the manager built and restored, so
    // restore sees all of it.
    explicit Env(const QList<DownloadSnapshot>& saved = {}, qint64 usedBytes = 0,
                 qint64 usageLimit = 0, DownloadManagerOptions options = {}) {
        // Settings and history share the one prefs.ini, so a second SettingsStore on the same path
        // can re-read what this one wrote.
        settings = std::make_unique<SettingsStore>(PreferenceLocation(ini));
        history = std::make_unique<DownloadHistoryStore>(PreferenceLocation(ini));
        // QCoro::waitFor runs an event loop until the task ends, so each store step finishes
        // before the next begins.
        QCoro::waitFor(settings->load());
        QCoro::waitFor(settings->setDownloadDirectory(downloads));
        if (usageLimit > 0)
            QCoro::waitFor(settings->setMaxUsage(usageLimit));
        if (usedBytes > 0)
            QCoro::waitFor(history->saveUsage(usedBytes));
        if (!saved.isEmpty())
            QCoro::waitFor(history->save(saved));
        // The second argument is passed as nullptr. The options, such as a short tick or a
        // replaced reveal hook, go to the manager as given.
        manager = std::make_unique<DownloadManager>(history.get(), nullptr, settings.get(),
                                                    std::move(options));
        QCoro::waitFor(manager->restore());
        dialogs = std::make_unique<ScreenDialogs>();
        logic = std::make_unique<MainMenuLogic>();
        logic->setManager(manager.get());
        logic->setDialogs(dialogs.get());
        // Connected without a context object: the lambda lives as long as the sender, and it
        // writes into this Env.
        QObject::connect(logic.get(), &MainMenuLogic::notice,
                         [this](const QString& text) { notices.append(text); });
        QObject::connect(dialogs.get(), &ScreenDialogs::addDialogRequested,
                         [this] { ++addDialogs; });
        QObject::connect(dialogs.get(), &ScreenDialogs::deleteDialogRequested,
                         [this](int count, const QString& title, const QString& question) {
                             deleteDialogCounts.append(count);
                             deleteTexts.append({title, question});
                         });
        // The dialog is answered at once, inside the signal, from stopAnswer as it stands when the
        // signal fires. A test can change stopAnswer after building the Env.
        QObject::connect(dialogs.get(), &ScreenDialogs::stopDialogRequested,
                         [this](const QString& question) {
                             stopQuestions.append(question);
                             // Only 1 confirms; 0 or any other value cancels.
                             if (stopAnswer == 1)
                                 dialogs->confirmStop();
                             else
                                 dialogs->cancelStop();
                         });
        // The pause question is answered as the stop one.
        QObject::connect(dialogs.get(), &ScreenDialogs::pauseDialogRequested,
                         [this](const QString& question) {
                             pauseQuestions.append(question);
                             if (stopAnswer == 1)
                                 dialogs->confirmStop();
                             else
                                 dialogs->cancelStop();
                         });
    }

    // Logic and dialogs are destroyed before dispose is called on the manager. The unique_ptrs
    // then delete the rest in reverse order of declaration.
    ~Env() {
        logic.reset();
        dialogs.reset();
        manager->dispose();
    }

    // Creates the download folder when it is missing, writes content into name there, and returns
    // the full path. With no content given, the file holds "data".
    QString file(const QString& name, const QByteArray& content = "data") {
        QDir().mkpath(downloads);
        const QString path = downloads + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }

    // A linear search by id that returns nullptr when no item has it. Callers dereference the
    // result directly, so a wrong id crashes the test instead of failing it.
    DownloadItem* item(const QString& id) const {
        for (DownloadItem* i : manager->items()) {
            if (i->id() == id)
                return i;
        }
        return nullptr;
    }
};

// A request with only the url set; file name, checksum and asker stay at their defaults.
DownloadRequest requestFor(const QString& url) {
    DownloadRequest request;
    request.url = url;
    return request;
}

// The file name is the id plus ".bin", so "dl-2" is listed as "dl-2.bin", the name every dialog
// and notice text below quotes. A saved path marks a finished file; a partial path marks data
// received so far.
DownloadSnapshot snapshot(const QString& id, const QString& status, const QString& url,
                          std::optional<QString> savedPath = std::nullopt,
                          std::optional<QString> partialPath = std::nullopt) {
    DownloadSnapshot s;
    s.id = id;
    s.url = url;
    s.fileName = id + QStringLiteral(".bin");
    s.status = status;
    s.savedPath = std::move(savedPath);
    s.partialPath = std::move(partialPath);
    return s;
}

} // namespace

// One TestHttpServer serves every test in the class; routes set by one test stay set for the ones
// after it.
class TestMainMenuLogic : public QObject {
    Q_OBJECT

    TestHttpServer server;

    // An absolute link to a path on the test server: "held" becomes the server's URL for "/held".
    QString link(const QString& name) const {
        return server.url(QStringLiteral("/") + name).toString();
    }
    // A download that keeps running until the test ends: its body stalls part-way.
    void serveStalling(const QString& name) {
        // 256 KiB are offered, but only the first 1024 bytes are sent until cleanup releases the
        // route. The download therefore stays in Downloading with some bytes received.
        TestHttpServer::Route route;
        route.body = TestHttpServer::makeBody(256 * 1024);
        route.stallAfterBytes = 1024;
        server.setRoute(QStringLiteral("/") + name, route);
    }

private slots:
    // The server listens once for the whole run, so every link keeps the same host and port.
    void initTestCase() { QVERIFY(server.listen()); }
    // Recorded requests are cleared before each test, so requestsFor sees only that test's
    // fetches.
    void init() { server.clearRequests(); }
    // Stalled bodies are released after each test, so a connection held by one test does not hang
    // into the next.
    void cleanup() { server.releaseStalled(); }

    void sectionTable_data();
    void sectionTable();
    void sectionTableShape();

    void noticeTexts_data();
    void noticeTexts();

    void lines_data();
    void lines();
    void supportedUrl_data();
    void supportedUrl();
    void submit_data();
    void submit();
    void editingLinksClearsTheError();
    void checksumField_data();
    void checksumField();
    void clipboardLinks_data();
    void clipboardLinks();

    void addDialogStartsWithTheClipboardsLinks_data();
    void addDialogStartsWithTheClipboardsLinks();
    void countsEqualAFreshCount_data();
    void countsEqualAFreshCount();
    void selectionClosesTheMenuEvenWhenUnchanged();

    void addDownload_data();
    void addDownload();
    void addWhileUsageLimitReached_data();
    void addWhileUsageLimitReached();
    void startAllCountsQueuedPausedAndFailed();
    void startAllRefusesAtTheUsageLimit();
    void pauseAllAndStopAllCountRunningDownloads();
    void nothingToDo();
    void deleteItems_data();
    void deleteItems();
    void deleteFinishedTakesCompletedAndFailed();
    void rememberedRemovalAnswersUntilCleared();
    void deleteQuestionNamesItsDownloads_data();
    void deleteQuestionNamesItsDownloads();
    void stopAsksBeforeDiscarding_data();
    void stopAsksBeforeDiscarding();
    void openLocation();
    void copySha256();
    void aWaitingCommandEndsWhenItsDialogGoes_data();
    void aWaitingCommandEndsWhenItsDialogGoes();
    void eachRequestKeepsItsOwnAnswer();
    void pauseAsksWhereTheServerCannotResume_data();
    void pauseAsksWhereTheServerCannotResume();
    void aLinkAlreadyListedAsksFirst_data();
    void aLinkAlreadyListedAsksFirst();
    void aFileAlreadyDownloadedOffersAnotherCopy_data();
    void aFileAlreadyDownloadedOffersAnotherCopy();
    void webPageRequestAnswers_data();
    void webPageRequestAnswers();
    void webPageRequestCardLine_data();
    void webPageRequestCardLine();
};

// Columns: the index into menuEntries, the label, the icon name, the colour and the group as an
// int. Rows 0–5 are downloads, 6–10 categories and 11–12 the app.
void TestMainMenuLogic::sectionTable_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<int>("group");
    // The groups are read as ints because the column type is int; each entry's group is cast to
    // int for the comparison.
    const int d = MenuGroup::Downloads, c = MenuGroup::Categories, a = MenuGroup::App;
    QTest::newRow("0") << 0 << "All Downloads"
                       << "download" << QColor(Qt::white) << d;
    QTest::newRow("1") << 1 << "Downloading"
                       << "play_arrow" << QColor("#2196F3") << d;
    QTest::newRow("2") << 2 << "Completed"
                       << "check_circle_outline" << QColor("#4CAF50") << d;
    QTest::newRow("3") << 3 << "Paused"
                       << "pause" << QColor("#FF9800") << d;
    QTest::newRow("4") << 4 << "Failed"
                       << "error_outline" << QColor("#B00020") << d;
    QTest::newRow("5") << 5 << "Queued"
                       << "schedule" << QColor(Qt::white) << d;
    QTest::newRow("6") << 6 << "Games"
                       << "sports_esports" << QColor("#FF9800") << c;
    QTest::newRow("7") << 7 << "Documents"
                       << "folder" << QColor("#1D7DFE") << c;
    QTest::newRow("8") << 8 << "Movies"
                       << "movie" << QColor("#B00020") << c;
    QTest::newRow("9") << 9 << "Music"
                       << "music_note" << QColor("#4CAF50") << c;
    QTest::newRow("10") << 10 << "Others"
                        << "more_horiz" << QColor(Qt::white) << c;
    QTest::newRow("11") << 11 << "Settings"
                        << "settings" << QColor(Qt::white) << a;
    QTest::newRow("12") << 12 << "About"
                        << "info_outline" << QColor(Qt::white) << a;
}

void TestMainMenuLogic::sectionTable() {
    QFETCH(int, index);
    QFETCH(QString, label);
    QFETCH(QString, icon);
    QFETCH(QColor, color);
    QFETCH(int, group);
    const MenuEntry& entry = menuEntries().at(index);
    QCOMPARE(entry.label, label);
    QCOMPARE(entry.icon, icon);
    QCOMPARE(entry.color, color);
    QCOMPARE(int(entry.group), group);
}

// Thirteen entries: six download sections, five categories and two app entries, in that order. The
// start-index checks tie categoryStartIndex to Games (6) and appStartIndex to Settings (11).
void TestMainMenuLogic::sectionTableShape() {
    QCOMPARE(menuEntries().size(), 13);
    QCOMPARE(menuEntries(), downloadEntries() + categoryEntries() + appEntries());
    QCOMPARE(menuEntries().at(categoryStartIndex), categoryEntries().first());
    QCOMPARE(menuEntries().at(appStartIndex), appEntries().first());
    // What QML sees is the same table.
    const QVariantList entries = MainMenuLogic::entries();
    QCOMPARE(entries.size(), 13);
    QCOMPARE(entries.at(8).value<MenuEntry>().label, QStringLiteral("Movies"));
}

// The wording rules: one is singular and any other count plural. Zero reads "Nothing to …". At the
// usage limit a second sentence says the downloads wait, "It" for one and "They" for several.
// Deleting with files adds "and the file" or "and the files".
void TestMainMenuLogic::noticeTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("added one") << notices::added(1, false) << "Download added.";
    QTest::newRow("added two") << notices::added(2, false) << "Added 2 downloads.";
    QTest::newRow("added one at the limit")
        << notices::added(1, true)
        << "Download added. It will start once the usage limit is raised.";
    QTest::newRow("added three at the limit")
        << notices::added(3, true)
        << "Added 3 downloads. They will start once the usage limit is raised.";
    QTest::newRow("started none") << notices::started(0) << "Nothing to start.";
    QTest::newRow("started one") << notices::started(1) << "Started 1 download.";
    QTest::newRow("started twelve") << notices::started(12) << "Started 12 downloads.";
    QTest::newRow("paused none") << notices::paused(0) << "Nothing to pause.";
    QTest::newRow("paused one") << notices::paused(1) << "Paused 1 download.";
    QTest::newRow("paused two") << notices::paused(2) << "Paused 2 downloads.";
    QTest::newRow("stopped none") << notices::stopped(0) << "Nothing to stop.";
    QTest::newRow("stopped one") << notices::stopped(1) << "Stopped 1 download.";
    QTest::newRow("stopped three") << notices::stopped(3) << "Stopped 3 downloads.";
    QTest::newRow("deleted one with its file")
        << notices::deleted(1, true) << "Deleted 1 download and the file.";
    QTest::newRow("deleted three with files")
        << notices::deleted(3, true) << "Deleted 3 downloads and the files.";
    QTest::newRow("deleted two from the list")
        << notices::deleted(2, false) << "Deleted 2 downloads.";
    QTest::newRow("deleted one from the list")
        << notices::deleted(1, false) << "Deleted 1 download.";
}

void TestMainMenuLogic::noticeTexts() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// setLinkText splits on line ends and drops carriage returns, trims each line and skips blank
// ones. Order and duplicates are kept, so "b, a, b" stays "b, a, b".
void TestMainMenuLogic::lines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("blank lines only") << "  \n\t\n \r\n" << QStringList();
    QTest::newRow("trimmed") << "  http://a.test/x  \n" << QStringList{"http://a.test/x"};
    QTest::newRow("carriage returns") << "http://a.test/1\r\nhttp://a.test/2\r\n"
                                      << QStringList{"http://a.test/1", "http://a.test/2"};
    QTest::newRow("duplicates kept, order kept")
        << "http://b.test/\n\nhttp://a.test/\nhttp://b.test/"
        << QStringList{"http://b.test/", "http://a.test/", "http://b.test/"};
}

void TestMainMenuLogic::lines() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    AddDownloadForm form;
    form.setLinkText(text);
    QCOMPARE(form.lines(), lines);
}

// Only http and https pass, in any letter case, and a host is required. A space is refused in the
// host but allowed in the path, and a bar in the query is allowed. A control character anywhere
// refuses the link.
void TestMainMenuLogic::supportedUrl_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("supported");
    QTest::newRow("http") << "http://example.com/file.zip" << true;
    QTest::newRow("https with port and query") << "https://127.0.0.1:8080/a?b=c" << true;
    QTest::newRow("scheme in capitals") << "HTTPS://EXAMPLE.COM/A.ZIP" << true;
    QTest::newRow("mixed-case scheme") << "Http://example.com" << true;
    QTest::newRow("no scheme") << "example.com/file.zip" << false;
    QTest::newRow("ftp") << "ftp://example.com/file.zip" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("http without host") << "http:///path" << false;
    QTest::newRow("http with nothing") << "http://" << false;
    QTest::newRow("space inside the host") << "http://exa mple.com/" << false;
    // As a browser's address bar takes them, and as the bridge and the engine fetch them.
    QTest::newRow("space in the path") << "http://example.com/a b.bin" << true;
    QTest::newRow("bar in the query") << "http://example.com/css?family=Roboto|Open+Sans" << true;
    QTest::newRow("control character") << QStringLiteral("http://example.com/a\u0001b") << false;
    QTest::newRow("words") << "not a link" << false;
}

// The free function and the form's method are checked on the same line, so both must give the same
// answer.
void TestMainMenuLogic::supportedUrl() {
    QFETCH(QString, line);
    QFETCH(bool, supported);
    QCOMPARE(isSupportedUrl(line), supported);
    AddDownloadForm form;
    QCOMPARE(form.isSupportedUrl(line), supported);
}

// requestName holds "-" when the request must carry no file name, since value_or("-") stands for
// an empty optional.
void TestMainMenuLogic::submit_data() {
    QTest::addColumn<QString>("links");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("requestName"); // "-" for none
    // An empty paste and one of blank lines fail the same way: no requests, whatever the file
    // name.
    QTest::newRow("nothing pasted") << ""
                                    << ""
                                    << "Paste at least one link." << QStringList() << "-";
    QTest::newRow("blank lines") << " \n \n"
                                 << "x"
                                 << "Paste at least one link." << QStringList() << "-";
    QTest::newRow("second and third bad: the second is named")
        << "http://a.test/1\nftp://a.test/2\nnope"
        << ""
        << "Not a valid http(s) link: ftp://a.test/2" << QStringList() << "-";
    const QString longest = QStringLiteral("http://a.test/") + QString(64 * 1024 - 14, u'a');
    QTest::newRow("a link of exactly 64 KiB is taken") << longest << ""
                                                       << "" << QStringList{longest} << "-";
    // One more "a" makes 65537 characters and refuses the whole paste, including the valid first
    // link; no request is produced.
    QTest::newRow("a link over 64 KiB is refused")
        << "http://a.test/1\n" + longest + "a"
        << ""
        << "A link is longer than 64 KiB; no server takes links that long." << QStringList() << "-";
    // Both the link and the file name are trimmed: "  report.pdf " is given as "report.pdf".
    QTest::newRow("one link with a name") << " http://a.test/1 "
                                          << "  report.pdf "
                                          << "" << QStringList{"http://a.test/1"} << "report.pdf";
    // A name made only of spaces trims to nothing and gives no file name.
    QTest::newRow("one link, name of spaces") << "http://a.test/1"
                                              << "   "
                                              << "" << QStringList{"http://a.test/1"} << "-";
    // A file name applies only to a single link; with two links it is dropped from both requests.
    QTest::newRow("two links ignore the name")
        << "http://a.test/1\r\nhttps://a.test/2"
        << "name.bin"
        << "" << QStringList{"http://a.test/1", "https://a.test/2"} << "-";
    QTest::newRow("two identical links, two requests")
        << "http://a.test/1\nhttp://a.test/1"
        << ""
        << "" << QStringList{"http://a.test/1", "http://a.test/1"} << "-";
}

// submit returns true exactly when errorText is empty. On success, requests() holds one request
// per line, in order.
void TestMainMenuLogic::submit() {
    QFETCH(QString, links);
    QFETCH(QString, fileName);
    QFETCH(QString, error);
    QFETCH(QStringList, urls);
    QFETCH(QString, requestName);
    AddDownloadForm form;
    form.setLinkText(links);
    form.setFileNameText(fileName);
    QCOMPARE(form.submit(), error.isEmpty());
    QCOMPARE(form.errorText(), error);
    QStringList got;
    for (const DownloadRequest& request : form.requests()) {
        got.append(request.url);
        QCOMPARE(request.fileName.value_or(QStringLiteral("-")), requestName);
    }
    QCOMPARE(got, urls);
}

// A failed submit leaves an error that stays through file-name edits. The next link edit clears it
// and emits errorTextChanged exactly once.
void TestMainMenuLogic::editingLinksClearsTheError() {
    AddDownloadForm form;
    form.setLinkText(QStringLiteral("nope"));
    QVERIFY(!form.submit());
    QVERIFY(!form.errorText().isEmpty());
    // Editing the file name leaves it.
    form.setFileNameText(QStringLiteral("a"));
    QVERIFY(!form.errorText().isEmpty());
    QSignalSpy cleared(&form, &AddDownloadForm::errorTextChanged);
    form.setLinkText(QStringLiteral("nope2"));
    QCOMPARE(cleared.count(), 1);
    QVERIFY(form.errorText().isEmpty());
}

// error is the text under the checksum field, and written is the request's checksum text. The
// algorithm is told by the prefix, or by the length when there is none: 32 hex digits give "md5:".
// The prefix and digits are lower-cased: "SHA256:" + upper-case hex gives "sha256:" + lower-case
// hex.
void TestMainMenuLogic::checksumField_data() {
    QTest::addColumn<QString>("links");
    QTest::addColumn<QString>("checksum");
    QTest::addColumn<QString>("error");   // under the checksum field
    QTest::addColumn<QString>("written"); // the request's checksum as written; "-" for none
    const QString sha256 = QString(64, 'c');
    QTest::newRow("none") << "http://a.test/1"
                          << "  "
                          << ""
                          << "-";
    QTest::newRow("prefixed") << "http://a.test/1"
                              << "SHA256:" + sha256.toUpper() << ""
                              << "sha256:" + sha256;
    QTest::newRow("bare MD5") << "http://a.test/1" << QString(32, '9') << ""
                              << "md5:" + QString(32, '9');
    // A "sha512:" prefix with 64 digits is refused with a message naming the expected 128. The
    // refusal keeps every link from being added.
    QTest::newRow("malformed: nothing is added")
        << "http://a.test/1"
        << "sha512:" + sha256 << "A SHA-512 checksum has 128 hexadecimal digits, not 64."
        << "-";
    // A checksum with two links is refused, because one checksum cannot belong to several files.
    QTest::newRow("several links") << "http://a.test/1\nhttp://a.test/2" << sha256
                                   << "A checksum belongs to one file: add its link on its own."
                                   << "-";
}

// Checksum problems go only to checksumErrorText; errorText stays empty in every row.
void TestMainMenuLogic::checksumField() {
    QFETCH(QString, links);
    QFETCH(QString, checksum);
    QFETCH(QString, error);
    QFETCH(QString, written);
    AddDownloadForm form;
    form.setLinkText(links);
    form.setChecksumText(checksum);
    QCOMPARE(form.submit(), error.isEmpty());
    QCOMPARE(form.checksumErrorText(), error);
    QCOMPARE(form.errorText(), QString());
    if (!error.isEmpty()) {
        QVERIFY(form.requests().isEmpty());
        // Mending the checksum clears its message.
        QSignalSpy cleared(&form, &AddDownloadForm::checksumErrorTextChanged);
        // Any edit of the checksum, here only a trailing space, clears its message and emits
        // checksumErrorTextChanged once.
        form.setChecksumText(checksum + QLatin1Char(' '));
        QCOMPARE(cleared.count(), 1);
        QVERIFY(form.checksumErrorText().isEmpty());
        return;
    }
    QCOMPARE(form.requests().size(), 1);
    // The checksum is optional on the request, so "-" stands for none when comparing with the
    // written column.
    const auto& given = form.requests().first().checksum;
    QCOMPARE(given ? given->text() : QStringLiteral("-"), written);
}

// linksIn returns the links joined by "\n", trimmed and without blank lines or CR, only when every
// non-blank line is a supported link. One line of prose, or a link inside a sentence, yields "".
void TestMainMenuLogic::clipboardLinks_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("links");
    QTest::newRow("one link") << " https://a.test/x.zip \n"
                              << "https://a.test/x.zip";
    QTest::newRow("two links, CRLF") << "http://a.test/1\r\n\r\nhttp://a.test/2"
                                     << "http://a.test/1\nhttp://a.test/2";
    QTest::newRow("a sentence") << "see http://a.test/1"
                                << "";
    QTest::newRow("one good, one bad") << "http://a.test/1\nhello"
                                       << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMainMenuLogic::clipboardLinks() {
    QFETCH(QString, clipboard);
    QFETCH(QString, links);
    QCOMPARE(AddDownloadForm::linksIn(clipboard), links);
}

// given stands for links handed straight to the command, as a drop does; when non-empty they are
// shown instead of the clipboard's.
void TestMainMenuLogic::addDialogStartsWithTheClipboardsLinks_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("given"); // links handed over, as a drop does
    QTest::addColumn<QString>("shown");
    QTest::newRow("two copied links") << "http://a.test/1\r\nhttp://a.test/2\n"
                                      << ""
                                      << "http://a.test/1\nhttp://a.test/2";
    QTest::newRow("copied prose") << "read http://a.test/1"
                                  << ""
                                  << "";
    QTest::newRow("dropped links win") << "http://a.test/1"
                                       << "https://b.test/x"
                                       << "https://b.test/x";
}

void TestMainMenuLogic::addDialogStartsWithTheClipboardsLinks() {
    QFETCH(QString, clipboard);
    QFETCH(QString, given);
    QFETCH(QString, shown);
    // This sets the real system clipboard, which needs the GUI application that QTEST_MAIN
    // creates.
    QGuiApplication::clipboard()->setText(clipboard);
    Env env;
    QStringList opened;
    // Added beside Env's own counting connection. It records the links shown and cancels at once,
    // so the command can end.
    QObject::connect(env.dialogs.get(), &ScreenDialogs::addDialogRequested,
                     [&](const QString& links) {
                         opened.append(links);
                         env.dialogs->cancelAdd();
                     });
    QCoro::waitFor(env.logic->addDownloadTask(given));
    QCOMPARE(opened, QStringList{shown});
    // A cancelled add dialog produces no notice.
    QVERIFY(env.notices.isEmpty());
}

// The sidebar's figures as a fresh pass over the list counts them.
QStringList freshCounts(const DownloadManager& manager) {
    // A web page's request never started: it counts under none of the states.
    const auto with = [&manager](Status status) {
        // Items asked for by a web page are left out of every status figure, whatever their
        // status.
        return QString::number(manager.countWhere([status](const DownloadItem* item) {
            return item->status() == status && !item->askedBy();
        }));
    };
    // The order the sidebar uses: the total, then Downloading, Completed, Paused, Failed and
    // Queued. The total is manager.count(), which does include web pages' requests.
    return {QString::number(manager.count()),
            with(Status::Downloading),
            with(Status::Completed),
            with(Status::Paused),
            with(Status::Failed),
            with(Status::Queued)};
}

// Added downloads are expected to take ids from dl-5 on, after the five restored as dl-0 to dl-4,
// so "add slow" then "add missing" make dl-5 and dl-6.
void TestMainMenuLogic::countsEqualAFreshCount_data() {
    // Steps: "add <route>", "ask <route>" (a web page's request), "wait <id> <status>",
    // "pause|start|stop <id>", "remove <ids...>", "pause all", "start all", "stop all", "dispose"
    // (the list is emptied in one step).
    QTest::addColumn<QStringList>("steps");
    // No steps: only the restored figures, checked before the loop, are tested.
    QTest::newRow("restored list: a running download comes back paused") << QStringList{};
    // slow finishes and missing answers 404, so one download runs to Completed and the other to
    // Failed.
    QTest::newRow("links run to their end or fail")
        << QStringList{"add slow", "add missing", "wait dl-5 completed", "wait dl-6 failed"};
    QTest::newRow("pause, resume and stop a running download")
        << QStringList{"add held",
                       "wait dl-5 downloading",
                       "pause dl-5",
                       "start dl-5",
                       "wait dl-5 downloading",
                       "stop dl-5",
                       "start dl-0",
                       "wait dl-0 downloading",
                       "pause all",
                       "start all",
                       "stop all"};
    QTest::newRow("neighbours removed together, and one in the middle") << QStringList{
        "add held", "wait dl-5 downloading", "remove dl-1 dl-2 dl-3", "remove dl-5", "remove dl-0"};
    // dispose empties the list in one step, after which every figure must read 0.
    QTest::newRow("the list emptied at once") << QStringList{"add held", "dispose"};
    // Two web pages' requests are added; dl-5 is started by hand and counts from then on. dl-6 is
    // removed while still a request.
    QTest::newRow("a web page's request counts once started, then as paused")
        << QStringList{"ask held",   "ask slow",    "start dl-5", "wait dl-5 downloading",
                       "pause dl-5", "remove dl-6", "pause all"};
}

// The figures follow each change of the list without counting it afresh; at every announcement
// of the manager they equal a fresh count, and received bytes alone announce no new counts.
void TestMainMenuLogic::countsEqualAFreshCount() {
    QFETCH(QStringList, steps);
    // 192 KiB in 4 KiB chunks every 4 ms is 48 chunks, at least about 192 ms of transfer. That
    // gives many ticks while slow is running.
    TestHttpServer::Route slow;
    slow.body = TestHttpServer::makeBody(192 * 1024);
    slow.chunkSize = 4 * 1024;
    slow.chunkDelayMs = 4;
    server.setRoute(QStringLiteral("/slow"), slow);
    TestHttpServer::Route missing;
    // Any request for /missing gets a 404, which makes the download fail.
    missing.status = 404;
    server.setRoute(QStringLiteral("/missing"), missing);
    serveStalling(QStringLiteral("held"));
    // The manager's tick announces received bytes; a quick one makes many such announcements.
    DownloadManagerOptions options;
    // A 2 ms tick makes the manager announce received bytes many times during slow's transfer.
    options.tickInterval = std::chrono::milliseconds(2);
    Env env({snapshot("dl-0", "queued", link("held")), snapshot("dl-1", "completed", link("c")),
             snapshot("dl-2", "failed", link("f")), snapshot("dl-3", "paused", link("p")),
             snapshot("dl-4", "downloading", link("d"))},
            0, 0, options);
    // The restored dl-4 was downloading and comes back paused, so the figures read 5 total, 0
    // Downloading, 1 Completed (dl-1), 2 Paused (dl-3, dl-4), 1 Failed (dl-2) and 1 Queued (dl-0).
    QCOMPARE(env.logic->downloadCounts(), (QStringList{"5", "0", "1", "2", "1", "1"}));

    QStringList mismatches;
    // The starting figures seed the list, so the first countsChanged is compared against them.
    QStringList announced{env.logic->downloadCounts().join(QLatin1Char(' '))};
    int managerChanges = 0;
    // Runs on every changed signal of the manager: it counts the signal and records any moment
    // when the logic's figures differ from a fresh count.
    const auto check = [&] {
        ++managerChanges;
        if (env.logic->downloadCounts() != freshCounts(*env.manager))
            mismatches.append(env.logic->downloadCounts().join(' ') + " instead of " +
                              freshCounts(*env.manager).join(' '));
    };
    QObject::connect(env.manager.get(), &DownloadManager::changed, check);
    QObject::connect(env.logic.get(), &MainMenuLogic::countsChanged,
                     [&] { announced.append(env.logic->downloadCounts().join(' ')); });

    for (const QString& step : steps) {
        const QStringList words = step.split(' ');
        const QString verb = words.first();
        if (verb == "add") {
            // An empty optional file name lets the manager choose the name.
            env.manager->add(link(words[1]), std::optional<QString>());
        } else if (verb == "ask") {
            DownloadRequest request;
            request.url = link(words[1]);
            request.askedBy = QStringLiteral("https://site.example");
            // add returns the new item, which must not be null. The Paused figure (index 3) is
            // checked at once, before any later change.
            QVERIFY(env.manager->add(request));
            QCOMPARE(env.logic->downloadCounts()[3], freshCounts(*env.manager)[3]);
        } else if (verb == "wait") {
            // Any word other than completed, failed or downloading maps to Paused.
            const Status status = words[2] == "completed"     ? Status::Completed
                                  : words[2] == "failed"      ? Status::Failed
                                  : words[2] == "downloading" ? Status::Downloading
                                                              : Status::Paused;
            // Each wait gets up to 20 seconds, polled by QTRY.
            QTRY_VERIFY_WITH_TIMEOUT(env.item(words[1])->status() == status, 20000);
        } else if (step == "pause all") {
            env.manager->pauseAll();
        } else if (step == "start all") {
            env.manager->startAll();
        } else if (step == "stop all") {
            env.manager->stopAll();
        } else if (verb == "pause") {
            env.manager->pause(env.item(words[1]));
        } else if (verb == "start") {
            env.manager->start(env.item(words[1]));
        } else if (verb == "stop") {
            env.manager->stop(env.item(words[1]));
        } else if (verb == "remove") {
            // The ids after "remove" are looked up and removed in one call, with false as the
            // second argument.
            QList<DownloadItem*> items;
            for (const QString& id : words.mid(1))
                items.append(env.item(id));
            env.manager->remove(items, false);
        } else if (verb == "dispose") {
            env.manager->dispose();
        }
        // After every step, not only at announcements, the figures must equal a fresh count.
        QCOMPARE(env.logic->downloadCounts(), freshCounts(*env.manager));
    }
    // The figures matched a fresh count at every changed signal of the manager.
    QCOMPARE(mismatches, QStringList());
    // Each announcement brings other figures than the one before it.
    for (int i = 1; i < announced.size(); ++i)
        QVERIFY2(announced[i] != announced[i - 1], qPrintable(announced[i]));
    // Only in the row where slow completes: the manager's changed signals must be more than twice
    // the announcements. With 6 announcements there must be over 12 changes, which shows that byte
    // ticks alone announce no counts.
    if (steps.contains("wait dl-5 completed"))
        QVERIFY2(managerChanges > 2 * announced.size(),
                 qPrintable(QString::number(managerChanges)));
}

// handleSelection asks to close the menu on every call but emits selectedIndexChanged only on a
// real change. An index past the last entry leaves the selection where it was.
void TestMainMenuLogic::selectionClosesTheMenuEvenWhenUnchanged() {
    MainMenuLogic logic;
    QSignalSpy selected(&logic, &MainMenuLogic::selectedIndexChanged);
    QSignalSpy closes(&logic, &MainMenuLogic::closeMenuRequested);
    QCOMPARE(logic.selectedIndex(), 0);
    logic.handleSelection(0);
    QCOMPARE(selected.count(), 0);
    QCOMPARE(closes.count(), 1);
    logic.handleSelection(11);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(logic.selectedEntry().label, QStringLiteral("Settings"));
    QCOMPARE(closes.count(), 2);
    logic.handleSelection(13); // no such section
    QCOMPARE(logic.selectedIndex(), 11);
}

// answer −1 cancels the dialog, 0 accepts an empty list, and any other value accepts that many
// requests. Neither −1 nor 0 gives a notice.
void TestMainMenuLogic::addDownload_data() {
    QTest::addColumn<int>("answer"); // -1 cancelled, else that many requests
    QTest::addColumn<QStringList>("notices");
    QTest::newRow("cancelled") << -1 << QStringList();
    QTest::newRow("empty answer") << 0 << QStringList();
    QTest::newRow("one") << 1 << QStringList{"Download added."};
    QTest::newRow("two") << 2 << QStringList{"Added 2 downloads."};
}

void TestMainMenuLogic::addDownload() {
    QFETCH(int, answer);
    QFETCH(QStringList, notices);
    // The added downloads stall, so none finishes or fails while the counts are read.
    serveStalling(QStringLiteral("a"));
    Env env;
    QObject::connect(env.dialogs.get(), &ScreenDialogs::addDialogRequested, [&] {
        if (answer < 0) {
            env.dialogs->cancelAdd();
            return;
        }
        QList<DownloadRequest> requests;
        for (int i = 0; i < answer; ++i)
            requests.append(requestFor(link(QStringLiteral("a"))));
        env.dialogs->acceptAdd(requests);
    });
    QCoro::waitFor(env.logic->addDownloadTask());
    QCOMPARE(env.addDialogs, 1);
    QCOMPARE(env.notices, notices);
    // qMax turns the cancelled −1 into an expected count of 0.
    QCOMPARE(env.manager->count(), qMax(answer, 0));
}

void TestMainMenuLogic::addWhileUsageLimitReached_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("notice");
    QTest::newRow("one") << 1 << "Download added. It will start once the usage limit is raised.";
    QTest::newRow("two") << 2
                         << "Added 2 downloads. They will start once the usage limit is raised.";
}

void TestMainMenuLogic::addWhileUsageLimitReached() {
    QFETCH(int, count);
    QFETCH(QString, notice);
    // 2048 bytes already used against a 1024-byte limit, so the limit is reached from the start
    // and a limit text is shown.
    Env env({}, 2048, 1024);
    QVERIFY(env.manager->isUsageLimitReached());
    QVERIFY(!env.logic->usageLimitText().isEmpty());
    QObject::connect(env.dialogs.get(), &ScreenDialogs::addDialogRequested, [&] {
        QList<DownloadRequest> requests;
        for (int i = 0; i < count; ++i)
            requests.append(requestFor(link(QStringLiteral("never"))));
        env.dialogs->acceptAdd(requests);
    });
    QCoro::waitFor(env.logic->addDownloadTask());
    QCOMPARE(env.notices, QStringList{notice});
    // Added, but not started.
    QCOMPARE(env.manager->count(), count);
    // Each added download stays Queued, which is the "added, but not started" the notice promises.
    QCOMPARE(env.manager->countWhere(
                 [](const DownloadItem* i) { return i->status() == Status::Queued; }),
             count);
}

void TestMainMenuLogic::startAllCountsQueuedPausedAndFailed() {
    for (const char* name : {"q", "p", "f"})
        serveStalling(QString::fromLatin1(name));
    // Three restored downloads can start (queued, paused, failed); the completed one cannot. Their
    // routes stall, so all three stay running.
    Env env({snapshot("dl-0", "queued", link("q")), snapshot("dl-1", "paused", link("p")),
             snapshot("dl-2", "failed", link("f")), snapshot("dl-3", "completed", link("c"))});
    // A web page's download waits for the user's own answer: "Start all" neither starts nor
    // counts it.
    DownloadRequest asked = requestFor(link(QStringLiteral("asked")));
    asked.askedBy = QStringLiteral("https://site.example");
    // add returns the request's item, which is checked afterwards to stay Paused.
    DownloadItem* waiting = env.manager->add(asked);
    env.logic->startAll();
    QCOMPARE(env.notices, QStringList{"Started 3 downloads."});
    // The Downloading figure reaches 3 only once all three have started, so QTRY polls for it.
    QTRY_COMPARE(env.logic->downloadCounts().at(1), QStringLiteral("3"));
    QCOMPARE(waiting->status(), Status::Paused);
}

void TestMainMenuLogic::startAllRefusesAtTheUsageLimit() {
    // A link of its own, which no earlier test's download can still be asking for.
    Env env({snapshot("dl-0", "paused", link("at-the-limit"))}, 5000, 4096);
    QCOMPARE(
        env.logic->usageLimitText(),
        QStringLiteral("Usage limit reached: 4.9 KB of 4.0 KB used. Downloads are paused until "
                       "you raise the limit in Settings or reset the usage."));
    env.logic->startAll();
    QCOMPARE(env.notices,
             QStringList{"Usage limit reached. Raise the limit or reset the usage to download."});
    // The 50 ms wait gives a start time to happen before checking that dl-0 is still paused and
    // that the server saw no fetch of its link.
    QTest::qWait(50);
    QCOMPARE(env.item(QStringLiteral("dl-0"))->status(), Status::Paused);
    QVERIFY(server.requestsFor(QStringLiteral("/at-the-limit")).isEmpty());
}

void TestMainMenuLogic::pauseAllAndStopAllCountRunningDownloads() {
    for (const char* name : {"r1", "r2"})
        serveStalling(QString::fromLatin1(name));
    // dl-0 and dl-3 share the r1 route; dl-2 is queued on a link with no route set.
    Env env({snapshot("dl-0", "paused", link("r1")), snapshot("dl-1", "paused", link("r2")),
             snapshot("dl-2", "queued", link("never")), snapshot("dl-3", "paused", link("r1"))});
    // Only dl-0 and dl-1 are started; dl-3 stays paused.
    env.manager->start(env.item(QStringLiteral("dl-0")));
    env.manager->start(env.item(QStringLiteral("dl-1")));
    QTRY_COMPARE(env.logic->downloadCounts().at(1), QStringLiteral("2"));

    // A queued download is neither counted nor paused.
    env.logic->pauseAll();
    // Only the two running downloads are counted in the notice.
    QCOMPARE(env.notices.last(), QStringLiteral("Paused 2 downloads."));
    QCOMPARE(env.item(QStringLiteral("dl-2"))->status(), Status::Queued);

    // Stop counts the downloading and the paused ones: all three paused now.
    env.manager->start(env.item(QStringLiteral("dl-0")));
    // After dl-0 is restarted, one download is running and dl-1 and dl-3 are paused.
    QTRY_COMPARE(env.logic->downloadCounts().at(1), QStringLiteral("1"));
    // Stop counts running and paused downloads: dl-0, dl-1 and dl-3 make 3. Env's default
    // stopAnswer of 1 confirms any question raised.
    env.logic->stopAll();
    QTRY_COMPARE(env.notices.last(), QStringLiteral("Stopped 3 downloads."));
    // Stopped downloads go back to Queued: the three stopped plus dl-2 make Queued 4, with 4 in
    // total.
    QCOMPARE(env.logic->downloadCounts(), (QStringList{"4", "0", "0", "0", "0", "4"}));
}

// A list holding only a completed download has nothing to start, pause or stop. Each command still
// gives its own notice.
void TestMainMenuLogic::nothingToDo() {
    Env env({snapshot("dl-0", "completed", link("c"))});
    env.logic->startAll();
    env.logic->pauseAll();
    env.logic->stopAll();
    QCOMPARE(env.notices,
             (QStringList{"Nothing to start.", "Nothing to pause.", "Nothing to stop."}));
    env.notices.clear();

    // On an empty list deleteFinished gives a notice and raises no dialog.
    Env none;
    none.logic->deleteFinished();
    QCOMPARE(none.notices, QStringList{"No finished downloads to delete."});
    QVERIFY(none.deleteDialogCounts.isEmpty());
}

// answer is −1 to cancel or a DeleteChoice value. dialogCount is the count the dialog must be
// raised with, 0 when none may appear. filesLeft says whether the saved file must still exist.
void TestMainMenuLogic::deleteItems_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("answer");      // -1 cancel, else a DeleteChoice
    QTest::addColumn<int>("dialogCount"); // 0 when no dialog is expected
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("filesLeft");
    // dl-0 and dl-1 have no saved or partial file, so they are removed without a question and the
    // answer column is never used.
    QTest::newRow("never wrote a file: no question")
        << QStringList{"dl-0", "dl-1"} << -1 << 0 << QStringList{"Deleted 2 downloads."}
        << QStringList{"dl-2", "dl-3"} << true;
    // Only dl-2 has a file, yet the dialog counts all three selected downloads, and the notice
    // says "files".
    QTest::newRow("one of several has a file: count of the whole selection")
        << QStringList{"dl-0", "dl-2", "dl-3"} << int(DeleteChoice::AppAndFile) << 3
        << QStringList{"Deleted 3 downloads and the files."} << QStringList{"dl-1"} << false;
    QTest::newRow("one with its file") << QStringList{"dl-2"} << int(DeleteChoice::AppAndFile) << 1
                                       << QStringList{"Deleted 1 download and the file."}
                                       << QStringList{"dl-0", "dl-1", "dl-3"} << false;
    QTest::newRow("from the list only")
        << QStringList{"dl-2", "dl-3"} << int(DeleteChoice::AppOnly) << 2
        << QStringList{"Deleted 2 downloads."} << QStringList{"dl-0", "dl-1"} << true;
    QTest::newRow("cancelled: nothing removed, no notice")
        << QStringList{"dl-2", "dl-3"} << -1 << 2 << QStringList()
        << QStringList{"dl-0", "dl-1", "dl-2", "dl-3"} << true;
    // An empty selection removes nothing, asks nothing and gives no notice.
    QTest::newRow("empty list: nothing at all")
        << QStringList() << -1 << 0 << QStringList() << QStringList{"dl-0", "dl-1", "dl-2", "dl-3"}
        << true;
}

void TestMainMenuLogic::deleteItems() {
    QFETCH(QStringList, ids);
    QFETCH(int, answer);
    QFETCH(int, dialogCount);
    QFETCH(QStringList, notices);
    QFETCH(QStringList, left);
    QFETCH(bool, filesLeft);
    // The saved and partial files live outside the download folder; the snapshots point at them by
    // path.
    QTemporaryDir files;
    const QString saved = files.filePath(QStringLiteral("saved.bin"));
    const QString partial = files.filePath(QStringLiteral("partial.bin"));
    for (const QString& path : {saved, partial}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // dl-2 is completed with a saved file, and dl-3 is paused with a partial file; dl-0 and dl-1
    // have no files.
    Env env({snapshot("dl-0", "queued", link("q")), snapshot("dl-1", "failed", link("f")),
             snapshot("dl-2", "completed", link("c"), saved),
             snapshot("dl-3", "paused", link("p"), std::nullopt, partial)});
    QObject::connect(env.dialogs.get(), &ScreenDialogs::deleteDialogRequested, [&] {
        if (answer < 0)
            env.dialogs->cancelDelete();
        else
            env.dialogs->chooseDelete(DeleteChoice::Value(answer));
    });
    // Items are passed as QObject pointers, the form the list gives to the logic.
    QList<QObject*> items; // as the list hands them over
    for (const QString& id : ids)
        items.append(env.item(id));
    QSignalSpy noticeSpy(env.logic.get(), &MainMenuLogic::notice);
    env.logic->deleteItems(items);
    // The notice arrives later, so QTRY waits for it when one is expected.
    if (!notices.isEmpty())
        QTRY_COMPARE(noticeSpy.count(), 1);
    // The 20 ms wait lets any late notice or second dialog arrive before the lists are compared.
    QTest::qWait(20);
    QCOMPARE(env.notices, notices);
    QCOMPARE(env.deleteDialogCounts, dialogCount ? QList<int>{dialogCount} : QList<int>());
    QStringList remaining;
    for (DownloadItem* item : env.manager->items())
        remaining.append(item->id());
    QCOMPARE(remaining, left);
    // Only the saved file is checked; the partial file's fate is not tested here.
    if (filesLeft) {
        QVERIFY(QFile::exists(saved));
    } else {
        QTRY_VERIFY(!QFile::exists(saved));
    }
}

// "Remember my choice" answers the remove dialog from then on, also after a restart, until
// Settings asks again; files that go to the trash are told as such.
void TestMainMenuLogic::rememberedRemovalAnswersUntilCleared() {
    // Three one-byte files, each the saved file of a completed download.
    QTemporaryDir files;
    QStringList paths;
    for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
        paths.append(files.filePath(QString::fromLatin1(name)));
        QFile f(paths.last());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    Env env({snapshot("dl-0", "completed", link("a"), paths[0]),
             snapshot("dl-1", "completed", link("b"), paths[1]),
             snapshot("dl-2", "completed", link("c"), paths[2])});
    // setSettings is what lets the logic read and store the remembered choice; the other tests
    // leave it unset.
    env.logic->setSettings(env.settings.get());
    // answer and remember are captured by reference, so the dialog uses their values at the time
    // it is raised.
    DeleteChoice::Value answer = DeleteChoice::AppOnly;
    bool remember = true;
    QObject::connect(env.dialogs.get(), &ScreenDialogs::deleteDialogRequested,
                     [&] { env.dialogs->chooseDelete(answer, remember); });

    env.logic->deleteItems({env.item("dl-0")});
    QTRY_COMPARE(env.manager->count(), 2);
    QCOMPARE(env.deleteDialogCounts.size(), 1);
    // AppOnly with remember set is stored as "keep". Storing is asynchronous, so QTRY waits for
    // it.
    QTRY_COMPARE(env.settings->rememberedRemoval(), QStringLiteral("keep"));
    // A second store on the same file reads "keep" back, which shows the choice was written to
    // disk and not only held in memory.
    SettingsStore reread{PreferenceLocation(env.ini)};
    QCoro::waitFor(reread.load());
    QCOMPARE(reread.rememberedRemoval(), QStringLiteral("keep"));

    // Answered without the dialog: the file stays, whatever the dialog would now say.
    answer = DeleteChoice::AppAndFile;
    // The dialog is not raised again (still one raised), and the file stays even though the
    // dialog's answer is now AppAndFile.
    env.logic->deleteItems({env.item("dl-1")});
    QTRY_COMPARE(env.manager->count(), 1);
    QCOMPARE(env.deleteDialogCounts.size(), 1);
    QVERIFY(QFile::exists(paths[1]));

    // Asked again once Settings clears it; the trash is named in the notice.
    QCoro::waitFor(env.settings->setRememberedRemoval(QString()));
    // With delete-to-trash on, the notice wording changes to "Removed … moved the file to the
    // trash".
    QCoro::waitFor(env.settings->setDeleteToTrash(true));
    // With remember false, this answer is not stored, so rememberedRemoval stays empty.
    remember = false;
    env.logic->deleteItems({env.item("dl-2")});
    QTRY_COMPARE(env.manager->count(), 0);
    QCOMPARE(env.deleteDialogCounts.size(), 2);
    // The dialog's answer is still AppAndFile from earlier, so the file goes, and to the trash.
    QCOMPARE(env.notices.last(),
             QStringLiteral("Removed 1 download and moved the file to the trash."));
    QVERIFY(env.settings->rememberedRemoval().isEmpty());
}

// Completed and failed downloads are taken without a dialog, since neither has a file. The paused
// and queued ones are left: 2 total, 1 Paused, 1 Queued.
void TestMainMenuLogic::deleteFinishedTakesCompletedAndFailed() {
    Env env({snapshot("dl-0", "completed", link("c")), snapshot("dl-1", "queued", link("q")),
             snapshot("dl-2", "failed", link("f")), snapshot("dl-3", "paused", link("p"))});
    env.logic->deleteFinished();
    QTRY_COMPARE(env.notices, QStringList{"Deleted 2 downloads."});
    QCOMPARE(env.logic->downloadCounts(), (QStringList{"2", "0", "0", "1", "0", "1"}));
}

// how is "finished" for deleteFinished; any other value deletes the listed ids.
void TestMainMenuLogic::deleteQuestionNamesItsDownloads_data() {
    QTest::addColumn<QString>("how"); // "finished" for the toolbar's command, else the ids
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("question");
    // One download is named with curly quotes in both the title and the question.
    QTest::newRow("one names its file")
        << "items" << QStringList{"dl-1"} << QString::fromUtf8("Delete \u201Cdl-1.bin\u201D?")
        << QString::fromUtf8("Remove \u201Cdl-1.bin\u201D from KVT, or also delete its file "
                             "from the download location?");
    QTest::newRow("several: count and names")
        << "items" << QStringList{"dl-0", "dl-1"} << "Delete 2 downloads?"
        << "Remove dl-0.bin, dl-1.bin from KVT, or also delete their files from the download "
           "location?";
    // Past three downloads, the first three are named and the rest counted: 5 − 3 = "2 more".
    QTest::newRow("more than three: the first names and the rest counted")
        << "items" << QStringList{"dl-0", "dl-1", "dl-2", "dl-3", "dl-4"} << "Delete 5 downloads?"
        << "Remove dl-0.bin, dl-1.bin, dl-2.bin and 2 more from KVT, or also delete their files "
           "from the download location?";
    // deleteFinished picks dl-0, dl-1 and dl-4, the completed ones, and the title says "finished".
    QTest::newRow("the toolbar's command says it takes the finished ones")
        << "finished" << QStringList{} << "Delete 3 finished downloads?"
        << "Remove dl-0.bin, dl-1.bin, dl-4.bin from KVT, or also delete their files from the "
           "download location?";
}

void TestMainMenuLogic::deleteQuestionNamesItsDownloads() {
    QFETCH(QString, how);
    QFETCH(QStringList, ids);
    QFETCH(QString, title);
    QFETCH(QString, question);
    QTemporaryDir files;
    QList<DownloadSnapshot> saved;
    // Every download has a file: the finished ones (0, 1, 4) a saved path, the others a partial
    // path. So the dialog is always raised.
    for (int i = 0; i < 5; ++i) {
        const QString path = files.filePath(QStringLiteral("f%1.bin").arg(i));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        const bool finished = i == 0 || i == 1 || i == 4;
        saved.append(snapshot(QStringLiteral("dl-%1").arg(i),
                              finished ? QStringLiteral("completed") : QStringLiteral("paused"),
                              link(QStringLiteral("d%1").arg(i)),
                              finished ? std::optional(path) : std::nullopt,
                              finished ? std::nullopt : std::optional(path)));
    }
    Env env(saved);
    // Cancelling right away leaves all five downloads in place.
    QObject::connect(env.dialogs.get(), &ScreenDialogs::deleteDialogRequested,
                     [&] { env.dialogs->cancelDelete(); });
    if (how == "finished") {
        env.logic->deleteFinished();
    } else {
        QList<QObject*> items;
        for (const QString& id : ids)
            items.append(env.item(id));
        env.logic->deleteItems(items);
    }
    // Only the first question raised is compared.
    QTRY_COMPARE(env.deleteTexts.size(), 1);
    QCOMPARE(env.deleteTexts.first(), (QStringList{title, question}));
    QCOMPARE(env.manager->count(), 5); // cancelled: nothing removed
}

void TestMainMenuLogic::stopAsksBeforeDiscarding_data() {
    QTest::addColumn<QString>("how"); // "all" for the toolbar's command, else the ids
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("answer"); // 1 stop, 0 cancel
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("stopped");
    // dl-0 holds 2048 bytes, shown "2.0 KB".
    const QString one = QString::fromUtf8("Stop and discard 2.0 KB of \u201Cdl-0.bin\u201D?");
    QTest::newRow("holding data, confirmed")
        << "items" << QStringList{"dl-0"} << 1 << one << QStringList{"dl-0"};
    QTest::newRow("holding data, cancelled")
        << "items" << QStringList{"dl-0"} << 0 << one << QStringList{};
    // dl-2 has received nothing, so it is stopped with no question and the answer is never read.
    QTest::newRow("nothing received: stopped without a question")
        << "items" << QStringList{"dl-2"} << 0 << QString() << QStringList{"dl-2"};
    // dl-3 is completed and not counted. 2048 + 1024 + 0 = 3072 bytes, "3.0 KB", over 3 downloads,
    // all of them named.
    QTest::newRow("several: the bytes of all, the count and the names")
        << "items" << QStringList{"dl-0", "dl-1", "dl-2", "dl-3"} << 1
        << "Stop and discard 3.0 KB of 3 downloads (dl-0.bin, dl-1.bin, dl-2.bin)?"
        << QStringList{"dl-0", "dl-1", "dl-2"};
    QTest::newRow("the toolbar's stop asks too, and a cancel keeps everything")
        << "all" << QStringList{} << 0
        << "Stop and discard 3.0 KB of 3 downloads (dl-0.bin, dl-1.bin, dl-2.bin)?"
        << QStringList{};
    QTest::newRow("the toolbar's stop, confirmed")
        << "all" << QStringList{} << 1
        << "Stop and discard 3.0 KB of 3 downloads (dl-0.bin, dl-1.bin, dl-2.bin)?"
        << QStringList{"dl-0", "dl-1", "dl-2"};
}

void TestMainMenuLogic::stopAsksBeforeDiscarding() {
    QFETCH(QString, how);
    QFETCH(QStringList, ids);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, stopped);
    QTemporaryDir files;
    // Writes size bytes of 'x' under name and returns the path, so a partial file's size matches
    // its download's received bytes.
    const auto partial = [&](const QString& name, int size) {
        const QString path = files.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, 'x'));
        return path;
    };
    QList<DownloadSnapshot> saved{
        snapshot("dl-0", "paused", link("p0"), std::nullopt, partial("p0", 2048)),
        snapshot("dl-1", "paused", link("p1"), std::nullopt, partial("p1", 1024)),
        snapshot("dl-2", "paused", link("p2")),
        snapshot("dl-3", "completed", link("c"), partial("c", 10)),
    };
    // The received-byte figures are set to the partial file sizes; the question's KB figure comes
    // from these bytes.
    saved[0].receivedBytes = 2048;
    saved[1].receivedBytes = 1024;
    Env env(saved);
    env.stopAnswer = answer;
    QSignalSpy noticeSpy(env.logic.get(), &MainMenuLogic::notice);
    if (how == "all") {
        env.logic->stopAll();
    } else {
        QList<QObject*> items;
        for (const QString& id : ids)
            items.append(env.item(id));
        env.logic->stopItems(items);
    }
    const auto isStopped = [&](const QString& id) {
        // A stopped download goes back to Queued, so being Queued marks one as stopped.
        return env.item(id)->status() == Status::Queued;
    };
    for (const QString& id : stopped)
        QTRY_VERIFY2(isStopped(id), qPrintable(id));
    // A notice is awaited only for stopAll or several items, and only when something was stopped.
    if (!stopped.isEmpty() && (how == "all" || ids.size() > 1))
        QTRY_COMPARE(noticeSpy.count(), 1);
    QCOMPARE(env.stopQuestions, question.isEmpty() ? QStringList() : QStringList{question});
    // A download that was not stopped must still be Paused, not Queued.
    for (const QString id : {"dl-0", "dl-1", "dl-2"}) {
        if (!stopped.contains(id))
            QCOMPARE(env.item(id)->status(), Status::Paused);
    }
    // The completed download is never stopped, even by stopAll.
    QCOMPARE(env.item(QStringLiteral("dl-3"))->status(), Status::Completed);
    // A cancelled stop keeps the received data.
    if (!stopped.contains(QStringLiteral("dl-0")))
        QCOMPARE(env.item(QStringLiteral("dl-0"))->receivedBytes(), 2048);
}

void TestMainMenuLogic::openLocation() {
    QTemporaryDir files;
    const QString saved = files.filePath(QStringLiteral("saved.bin"));
    QList<QString> revealed;
    bool revealAnswer = false;
    DownloadManagerOptions options;
    // The reveal hook is replaced: it records each path asked for and returns revealAnswer as it
    // stands at the call. saved is never written to disk; only its path is compared.
    options.storage.reveal = [&](QString path) -> QCoro::Task<bool> {
        revealed.append(path);
        co_return revealAnswer;
    };
    Env env(
        {snapshot("dl-0", "paused", link("p")), snapshot("dl-1", "completed", link("c"), saved)}, 0,
        0, options);

    // A download with no saved path gives a notice, and reveal is never called.
    env.logic->openLocation(env.item(QStringLiteral("dl-0")));
    QCOMPARE(env.notices, QStringList{"That download has no saved file yet."});
    QVERIFY(revealed.isEmpty());

    // reveal returns false, so the path is asked for once and a failure notice follows.
    QCoro::waitFor(env.logic->openLocationTask(env.item(QStringLiteral("dl-1"))));
    QCOMPARE(revealed, QList<QString>{saved});
    QCOMPARE(env.notices.last(), QStringLiteral("Could not open the file location."));

    env.notices.clear();
    revealAnswer = true;
    // When reveal succeeds there is no notice, and the path has been asked for twice in all.
    QCoro::waitFor(env.logic->openLocationTask(env.item(QStringLiteral("dl-1"))));
    QCOMPARE(revealed.size(), 2);
    QVERIFY(env.notices.isEmpty());
}

void TestMainMenuLogic::copySha256() {
    QTemporaryDir files;
    const QString saved = files.filePath(QStringLiteral("saved.bin"));
    // 2 MiB plus 3 bytes of a body made with seed 7. The expected hash is computed over these same
    // bytes.
    const QByteArray content = TestHttpServer::makeBody(2 * 1024 * 1024 + 3, 7);
    QFile file(saved);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    Env env(
        {snapshot("dl-0", "paused", link("p")), snapshot("dl-1", "completed", link("c"), saved)});
    // "before" marks the clipboard, so a command that must not copy can be seen to leave it alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    // A download with no saved file gives a notice and does not touch the clipboard.
    env.logic->copySha256(env.item(QStringLiteral("dl-0")));
    QCOMPARE(env.notices, QStringList{"That download has no saved file yet."});
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    env.notices.clear();
    QCoro::waitFor(env.logic->copySha256Task(env.item(QStringLiteral("dl-1"))));
    // The clipboard holds the lower-case hex SHA-256 of the file's bytes.
    QCOMPARE(
        QGuiApplication::clipboard()->text(),
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    // Two notices, one when the work starts and one when the hash is copied.
    QCOMPARE(env.notices,
             (QStringList{QStringLiteral("Computing the SHA-256 of \u201Cdl-1.bin\u201D\u2026"),
                          QStringLiteral("SHA-256 of \u201Cdl-1.bin\u201D copied.")}));

    // The file went away since it finished: the user hears so, and the clipboard stays.
    QVERIFY(QFile::remove(saved));
    // The clipboard is reset to "before" so the failed run can be seen to leave it untouched.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QCoro::waitFor(env.logic->copySha256Task(env.item(QStringLiteral("dl-1"))));
    QCOMPARE(env.notices.last(),
             QStringLiteral("Could not compute the SHA-256 of \u201Cdl-1.bin\u201D: "
                            "the file is no longer there."));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

// then is "dialogs gone" (the dialogs are destroyed unanswered), "answered, screen gone"
// (answered, then logic and dialogs destroyed), or "answered". left counts the downloads at the
// end.
void TestMainMenuLogic::aWaitingCommandEndsWhenItsDialogGoes_data() {
    QTest::addColumn<QString>("dialog"); // "add" or "delete"
    QTest::addColumn<QString>("then");   // what happens while the command waits
    QTest::addColumn<int>("left");       // downloads in the list at the end
    QTest::addColumn<QStringList>("notices");
    // The screen (and its dialogs) is rebuilt when the window crosses a width band.
    QTest::newRow("add dialog torn down") << "add"
                                          << "dialogs gone" << 1 << QStringList();
    QTest::newRow("delete dialog torn down") << "delete"
                                             << "dialogs gone" << 1 << QStringList();
    // Answered, and the screen goes before the command resumes: what was asked for is done.
    QTest::newRow("links given, then the screen goes")
        << "add"
        << "answered, screen gone" << 2 << QStringList();
    // With AppOnly chosen, dl-0 is removed even though the screen goes before the command resumes.
    QTest::newRow("removal chosen, then the screen goes")
        << "delete"
        << "answered, screen gone" << 0 << QStringList();
    // A normal answer: the restored download plus the added one, and a notice.
    QTest::newRow("links given") << "add"
                                 << "answered" << 2 << QStringList{"Download added."};
}

void TestMainMenuLogic::aWaitingCommandEndsWhenItsDialogGoes() {
    QFETCH(QString, dialog);
    QFETCH(QString, then);
    QFETCH(int, left);
    QFETCH(QStringList, notices);
    serveStalling(QStringLiteral("added"));
    QTemporaryDir files;
    const QString saved = files.filePath(QStringLiteral("saved.bin"));
    Env env({snapshot("dl-0", "completed", link("c"), saved)});
    // The command starts and stops at its dialog; the task is held so the test can tell when it
    // ends.
    QCoro::Task<> command = dialog == "add"
                                ? env.logic->addDownloadTask()
                                : env.logic->deleteItemsTask({env.item(QStringLiteral("dl-0"))});
    // Exactly one dialog, add or delete, has been raised, and the command is still waiting on it.
    QCOMPARE(env.addDialogs + int(env.deleteDialogCounts.size()), 1);
    QVERIFY(!command.isReady());
    if (then != "dialogs gone") {
        if (dialog == "add")
            env.dialogs->acceptAdd({requestFor(link(QStringLiteral("added")))});
        else
            env.dialogs->chooseDelete(DeleteChoice::AppOnly);
    }
    // With the dialogs destroyed unanswered, the command must still end, leaving the list as it
    // was with dl-0 alone.
    if (then == "dialogs gone")
        env.dialogs.reset();
    // The logic is destroyed too, so no notice reaches notices; what was answered is still carried
    // out.
    if (then == "answered, screen gone") {
        env.logic.reset();
        env.dialogs.reset();
    }
    // Up to 10 seconds for the held command to end.
    QTRY_VERIFY_WITH_TIMEOUT(command.isReady(), 10000);
    QCOMPARE(env.manager->count(), left);
    QCOMPARE(env.notices, notices);
}

void TestMainMenuLogic::eachRequestKeepsItsOwnAnswer() {
    for (const char* name : {"first", "second"})
        serveStalling(QString::fromLatin1(name));
    Env env;
    // The first dialog answers; before that command resumes, a second one asks and is answered.
    QCoro::Task<> first = env.logic->addDownloadTask();
    // The first command's dialog is answered before the second command is started.
    env.dialogs->acceptAdd({requestFor(link(QStringLiteral("first")))});
    // The second command raises a second dialog while the first command has not yet resumed.
    QCoro::Task<> second = env.logic->addDownloadTask();
    QCOMPARE(env.addDialogs, 2);
    env.dialogs->acceptAdd({requestFor(link(QStringLiteral("second")))});
    // Both commands end, each adding only the link from its own answer, first then second.
    QTRY_VERIFY(first.isReady() && second.isReady());
    QStringList links;
    for (const DownloadItem* item : env.manager->items())
        links.append(item->url());
    QCOMPARE(links, (QStringList{link(QStringLiteral("first")), link(QStringLiteral("second"))}));
    QCOMPARE(env.notices, (QStringList{"Download added.", "Download added."}));
}

void TestMainMenuLogic::pauseAsksWhereTheServerCannotResume_data() {
    // ranges decides whether the server honours Range requests, which the item reports as
    // resumable. answer is fed to Env's pause handler, which confirms on 1. asked says whether a
    // pause question must appear, and paused the status expected after.
    QTest::addColumn<bool>("ranges");     // the server serves ranges
    QTest::addColumn<int>("answer");      // 1 pause anyway, 0 cancel
    QTest::addColumn<QString>("command"); // "items", "all"
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("paused");
    QTest::newRow("ranges: paused at once") << true << 1 << "items" << false << true;
    QTest::newRow("no ranges: asked, paused anyway") << false << 1 << "items" << true << true;
    QTest::newRow("no ranges: asked, cancelled, still running")
        << false << 0 << "items" << true << false;
    QTest::newRow("pause all asks too") << false << 0 << "all" << true << false;
    QTest::newRow("pause all over ranges asks nothing") << true << 0 << "all" << false << true;
}

// Pausing a download whose server cannot resume starts it over later: the user is asked first,
// as for Stop, and the details say whether the download is resumable.
void TestMainMenuLogic::pauseAsksWhereTheServerCannotResume() {
    QFETCH(bool, ranges);
    QFETCH(int, answer);
    QFETCH(QString, command);
    QFETCH(bool, asked);
    QFETCH(bool, paused);
    TestHttpServer::Route route;
    route.body = TestHttpServer::makeBody(256 * 1024);
    route.stallAfterBytes = 1024;
    // Without ranges the server cannot resume, so pausing would lose the received bytes.
    route.honourRange = ranges;
    server.setRoute(QStringLiteral("/whole.bin"), route);
    Env env;
    env.stopAnswer = answer;
    DownloadItem* item = env.manager->add(link(QStringLiteral("whole.bin")));
    // Whether a download is resumable is known once bytes arrive, so the test waits for the first
    // bytes, for up to 15 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(item->receivedBytes() > 0, 15000);
    // resumable is an optional that holds exactly the server's range support here.
    QCOMPARE(item->resumable(), std::optional<bool>(ranges));
    // Both forms of the pause command are awaited until done, so their status is final before the
    // checks.
    if (command == "items")
        QCoro::waitFor(env.logic->pauseItemsTask({item}));
    else
        QCoro::waitFor(env.logic->pauseAllTask());
    if (asked)
        QCOMPARE(env.pauseQuestions,
                 QStringList{"This server cannot resume. Pausing will start \u201Cwhole.bin\u201D "
                             "over. Pause anyway?"});
    else
        QCOMPARE(env.pauseQuestions, QStringList{});
    // A cancelled pause leaves the download running.
    QCOMPARE(item->status(), paused ? Status::Paused : Status::Downloading);
    // The download still running in the cancelled rows is paused before the Env goes.
    env.manager->pauseAll();
}

void TestMainMenuLogic::aLinkAlreadyListedAsksFirst_data() {
    // The already-listed dialog is answered through the stop dialog's calls: confirmStop means
    // "Download again", declineStop "Show it" and cancelStop dismisses.
    QTest::addColumn<QString>("answer"); // "again", "show", "dismiss"
    QTest::addColumn<int>("count");      // downloads in the list after
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<bool>("revealed");
    // Download again keeps the listed download and adds a second one for the same link, beside the
    // new link: 3 in all.
    QTest::newRow("download again adds it beside the first")
        << "again" << 3 << QStringList{"Added 2 downloads."} << false;
    QTest::newRow("show it adds only the new link and shows the listed one")
        << "show" << 2 << QStringList{"Download added."} << true;
    QTest::newRow("dismissed: only the new link")
        << "dismiss" << 2 << QStringList{"Download added."} << false;
}

// Adding a link that is already in the list says so instead of making "song (1).mp3" without a
// word; a new link in the same answer is added whatever the answer.
void TestMainMenuLogic::aLinkAlreadyListedAsksFirst() {
    QFETCH(QString, answer);
    QFETCH(int, count);
    QFETCH(QStringList, notices);
    QFETCH(bool, revealed);
    serveStalling(QStringLiteral("song.mp3"));
    serveStalling(QStringLiteral("new.bin"));
    Env env({snapshot("dl-0", "completed", link(QStringLiteral("song.mp3")))});
    // The Completed section is selected first, so the check below can see Show it switch to All
    // Downloads (index 0).
    env.logic->handleSelection(2);
    QStringList questions;
    // One answer holds the listed link and a new one; only the listed link raises a question.
    QObject::connect(env.dialogs.get(), &ScreenDialogs::addDialogRequested, [&] {
        env.dialogs->acceptAdd({requestFor(link(QStringLiteral("song.mp3"))),
                                requestFor(link(QStringLiteral("new.bin")))});
    });
    QObject::connect(env.dialogs.get(), &ScreenDialogs::alreadyListedDialogRequested,
                     [&](const QString& question) {
                         questions.append(question);
                         if (answer == "again")
                             env.dialogs->confirmStop();
                         else if (answer == "show")
                             env.dialogs->declineStop();
                         else
                             env.dialogs->cancelStop();
                     });
    QSignalSpy reveal(env.logic.get(), &MainMenuLogic::revealRequested);
    QCoro::waitFor(env.logic->addDownloadTask());
    // The question names the listed download's file, "dl-0.bin" from the snapshot, not the name in
    // the link.
    QCOMPARE(questions, QStringList{"\u201Cdl-0.bin\u201D is already in your list."});
    QCOMPARE(env.manager->count(), count);
    QCOMPARE(env.notices, notices);
    QCOMPARE(reveal.count(), revealed ? 1 : 0);
    if (revealed) {
        // The reveal signal carries the listed item itself.
        QCOMPARE(reveal.first().first().value<DownloadItem*>(), env.item(QStringLiteral("dl-0")));
        QCOMPARE(env.logic->selectedIndex(), 0); // where every download shows
    }
    env.manager->pauseAll();
}

void TestMainMenuLogic::aFileAlreadyDownloadedOffersAnotherCopy_data() {
    QTest::addColumn<QString>("answer"); // "again", "show", "dismiss"
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("revealed");
    // Sorted by name, "song (1).mp3" comes before "song.mp3", because a space (0x20) sorts before
    // a dot (0x2E).
    QTest::newRow("download again makes a second copy")
        << "again" << QStringList{"song (1).mp3", "song.mp3"} << false;
    QTest::newRow("show it shows the download") << "show" << QStringList{"song.mp3"} << true;
    QTest::newRow("dismissed: the file in the folder stands")
        << "dismiss" << QStringList{"song.mp3"} << false;
}

// A link whose file the folder already holds, dated and sized as the server has it, asks
// "Download again" or "Show it", as a link already in the list does, instead of a second copy.
void TestMainMenuLogic::aFileAlreadyDownloadedOffersAnotherCopy() {
    QFETCH(QString, answer);
    QFETCH(QStringList, files);
    QFETCH(bool, revealed);
    // 64 KiB served, and written into the folder with the same bytes, so the sizes agree.
    const QByteArray content = TestHttpServer::makeBody(64 * 1024);
    TestHttpServer::Route route;
    route.body = content;
    // The server's date. The file's modification time is set to the same instant in UTC below, so
    // the date matches too.
    route.headers = {{"Last-Modified", "Tue, 15 Dec 2026 10:20:30 GMT"}};
    server.setRoute(QStringLiteral("/song.mp3"), route);
    Env env;
    // The local file is written straight into the manager's download folder under the link's own
    // name.
    QFile file(env.file(QStringLiteral("song.mp3"), content));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(2026, 12, 15), QTime(10, 20, 30), Qt::UTC),
                             QFileDevice::FileModificationTime));
    file.close();
    QStringList questions;
    QObject::connect(env.dialogs.get(), &ScreenDialogs::alreadyDownloadedDialogRequested,
                     [&](const QString& question) {
                         questions.append(question);
                         if (answer == "again")
                             env.dialogs->confirmStop();
                         else if (answer == "show")
                             env.dialogs->declineStop();
                         else
                             env.dialogs->cancelStop();
                     });
    QSignalSpy reveal(env.logic.get(), &MainMenuLogic::revealRequested);
    // The link is added through the manager directly. The question still reaches the test because
    // the logic, connected to this manager in Env, raises the dialog.
    DownloadItem* item = env.manager->add(link(QStringLiteral("song.mp3")));
    QTRY_COMPARE(questions.size(), 1);
    QCOMPARE(questions.first(), QStringLiteral("\u201Csong.mp3\u201D is already in your download "
                                               "folder, the same size and date as the server's "
                                               "file."));
    // Download again saves under the next free name, "song (1).mp3".
    if (answer == "again")
        QTRY_COMPARE(item->fileName(), QStringLiteral("song (1).mp3"));
    // The download ends Completed with any answer, whether it copied the file or stood on the one
    // already there.
    QTRY_COMPARE(item->status(), Status::Completed);
    QTRY_COMPARE(reveal.count(), revealed ? 1 : 0);
    QCOMPARE(QDir(env.downloads).entryList(QDir::Files, QDir::Name), files);
    // Only the answers that keep the existing file mark the item AlreadyDownloaded.
    QCOMPARE(item->nameOutcome(),
             answer == "again" ? DownloadItem::NoOutcome : DownloadItem::AlreadyDownloaded);
}

void TestMainMenuLogic::webPageRequestAnswers_data() {
    QTest::addColumn<QString>("answer"); // "remove", "start all", "remove all"
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QStringList>("waiting"); // the requests left, by file name
    QTest::addColumn<int>("count");           // downloads left in the list
    // Removing one request leaves second.bin waiting. The own download and that request remain: 2
    // in the list.
    QTest::newRow("remove one says which")
        << "remove"
        << "Removed the request for first.bin" << QStringList{"second.bin"} << 2;
    // Starting every request keeps all three downloads; none waits any more.
    QTest::newRow("start all answers every request")
        << "start all"
        << "Started 2 requested downloads" << QStringList{} << 3;
    // Only the two requests are removed; the own download stays, so 1 is left.
    QTest::newRow("remove all takes the requests only")
        << "remove all"
        << "Removed 2 requests" << QStringList{} << 1;
}

// The answers to web pages' requests act on the requests alone and say what they did; a
// second answer to a request already answered does nothing.
void TestMainMenuLogic::webPageRequestAnswers() {
    QFETCH(QString, answer);
    QFETCH(QString, notice);
    QFETCH(QStringList, waiting);
    QFETCH(int, count);
    for (const char* name : {"first.bin", "second.bin", "own.bin"})
        serveStalling(QString::fromLatin1(name));
    // A paused download of the user's own, which none of the answers below may touch.
    Env env({snapshot("dl-0", "paused", link(QStringLiteral("own.bin")))});
    WebPageRequests requests;
    // The requests list follows the manager. The two adds below appear in it with no further call,
    // giving a count of 2.
    requests.setManager(env.manager.get());
    for (const char* name : {"first.bin", "second.bin"}) {
        DownloadRequest asked = requestFor(link(QString::fromLatin1(name)));
        asked.askedBy = QStringLiteral("https://site.example");
        QVERIFY(env.manager->add(asked));
    }
    QCOMPARE(requests.count(), 2);
    // The first request is first.bin, added first.
    DownloadItem* first = requests.requests().first();
    QString said;
    if (answer == "remove")
        said = requests.remove(first);
    else if (answer == "start all")
        said = requests.startAll();
    else
        said = requests.removeAll();
    QCOMPARE(said, notice);
    QStringList left;
    for (const DownloadItem* item : requests.requests())
        left.append(item->fileName());
    QCOMPARE(left, waiting);
    QCOMPARE(env.manager->count(), count);
    // The own download is still listed and still paused after every answer.
    QVERIFY(env.item(QStringLiteral("dl-0")));
    QCOMPARE(env.item(QStringLiteral("dl-0"))->status(), Status::Paused);
    // Nothing is left to answer the same way.
    QCOMPARE(answer == "remove"      ? requests.remove(first)
             : answer == "start all" ? requests.startAll()
                                     : requests.removeAll(),
             QString());
    // Any started request is paused before the Env goes.
    env.manager->pauseAll();
}

void TestMainMenuLogic::webPageRequestCardLine_data() {
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("line");
    // The origin's scheme is dropped, and the link's host follows after a middle dot.
    QTest::newRow("secure link, short origin") << "https://site.example"
                                               << "https://files.example/setup.exe"
                                               << "Asked by site.example \u00b7 files.example";
    // A plain http link adds "· http" at the end of the line.
    QTest::newRow("a link that is not secure says so")
        << "https://site.example"
        << "http://files.example/setup.exe"
        << "Asked by site.example \u00b7 files.example \u00b7 http";
    // "downloads.eu-west-3.mirrors.site.example" loses its leading "downloads." and gets an
    // ellipsis. The end that names the site is kept.
    QTest::newRow("a long origin keeps its site")
        << "https://downloads.eu-west-3.mirrors.site.example"
        << "https://site.example/a.zip"
        << "Asked by \u2026eu-west-3.mirrors.site.example \u00b7 site.example";
}

// What a request's card says under its title: who asked, where the link points.
void TestMainMenuLogic::webPageRequestCardLine() {
    QFETCH(QString, origin);
    QFETCH(QString, url);
    Env env;
    DownloadRequest asked;
    asked.url = url;
    asked.askedBy = origin;
    DownloadItem* item = env.manager->add(asked);
    QVERIFY(item);
    // QTEST fetches the "line" column itself and compares it with the line built for the item.
    QTEST(WebPageRequests::detailLine(item), "line");
}

// QTEST_MAIN creates a GUI application, which the clipboard tests need.
QTEST_MAIN(TestMainMenuLogic)
#include "tst_main_menu_logic.moc"
