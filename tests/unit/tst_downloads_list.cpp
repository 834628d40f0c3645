// The downloads list's model, filter, selection and texts over a real manager and real stores.
#include "core/themes/app_theme.h"
#include "features/list/change_link_form.h"
#include "features/list/download_commands.h"
#include "features/list/download_figures.h"
#include "features/list/download_list_model.h"
#include "features/list/download_note.h"
#include "features/list/download_selection.h"
#include "features/list/download_texts.h"
#include "features/list/file_category.h"
#include "features/menu/menu_entries.h"
#include "features/menu/web_page_requests.h"
#include "support/list_fixture.h"
#include "support/test_http_server.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace kvt;
using kvt::test::ListEnv;
using kvt::test::SavedDownload;
using kvt::test::TestHttpServer;
using namespace std::chrono_literals;

namespace {

// Five downloads, one in each restorable state and a second paused one.
QList<SavedDownload> mixedList() {
    // The restored list runs dl-0 to dl-4 in this order, and most expected id lists below are
    // written in it. A total of 0, as on dl-0 and dl-3, reads as an unknown size. Only dl-4
    // carries its own file name and link, which the search, category and copy-link cases rely on.
    return {
        {.id = "dl-0", .status = "queued", .receivedBytes = 0, .totalBytes = 0},
        {.id = "dl-1", .status = "paused", .receivedBytes = 500, .totalBytes = 1000},
        {.id = "dl-2",
         .status = "completed",
         .receivedBytes = 2048,
         .totalBytes = 2048,
         .savedPath = "/tmp/dl-2.bin"},
        {.id = "dl-3",
         .status = "failed",
         .receivedBytes = 100,
         .totalBytes = 0,
         .error = "Server returned HTTP 500"},
        {.id = "dl-4",
         .status = "paused",
         .receivedBytes = 10,
         .totalBytes = 40,
         .fileName = "Holiday Video.MP4",
         .url = "http://media.example/clip?id=4"},
    };
}

// Collects the ids in the order the list hands them over, so a comparison with a QStringList
// checks the order as well as the membership.
QStringList ids(const DownloadSelection::Items& items) {
    QStringList list;
    for (const DownloadItem* item : items)
        list.append(item->id());
    return list;
}

// A list as a table shows it: every download, the section filter and the selection over it.
struct Screen {
    // Declared first, so the environment and its manager exist before the constructor body wires
    // the model, filter and selection to it, and they go away only after those three.
    ListEnv env;
    DownloadListModel model;
    DownloadListFilter filter;
    DownloadSelection selection;

    // The wiring runs in one direction: the model mirrors the manager, the filter shows the model
    // through the section, search and order, and the selection reads the manager and the filter's
    // rows. That is why visibleItems() follows every section and order change below. Without an
    // argument the screen holds mixedList().
    explicit Screen(const QList<SavedDownload>& saved = mixedList()) : env(saved) {
        model.setManager(env.manager.get());
        filter.setSourceModel(&model);
        selection.setManager(env.manager.get());
        selection.setModel(&filter);
    }
    // Looks a download up by id through the environment. Tests call it again after removals and
    // moves instead of keeping pointers across them.
    DownloadItem* item(const QString& id) const { return env.item(id); }
};

// Records the files handed to the desktop to open.
class OpenedFiles : public QObject {
    Q_OBJECT
public:
    // Every URL handed to open(), in the order of the calls; the double-click test expects exactly
    // one file URL here.
    QList<QUrl> urls;
public slots:
    // QDesktopServices::setUrlHandler names this slot by the string "open", and openUrl then calls
    // it with the URL instead of starting a desktop program.
    void open(const QUrl& url) { urls.append(url); }
};

// Builds the fields of a standalone item that no manager owns. The id, link and name are fixed and
// only the state and byte counts vary; each test builds the DownloadItem with a clock of its own.
DownloadItem::Fields fields(Status status, qint64 received, qint64 total) {
    DownloadItem::Fields f;
    f.id = QStringLiteral("dl-9");
    f.url = QStringLiteral("http://example.test/f.bin");
    f.fileName = QStringLiteral("f.bin");
    f.status = status;
    f.receivedBytes = received;
    f.totalBytes = total;
    return f;
}

// The WCAG contrast ratio of two opaque colours.
double contrastRatio(const QColor& one, const QColor& other) {
    // Relative luminance: each channel in 0..1 is made linear, with a straight division for the
    // darkest values and the power curve above them. The results are then weighted, green the most
    // and blue the least. Black gives 0 and white gives 1.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    // Alpha is ignored here. Callers blend translucent colours over the panel first, which is why
    // the helper is for opaque colours only.
    const double a = luminance(one);
    const double b = luminance(other);
    // Taking the larger over the smaller makes the order of the arguments irrelevant, and the
    // ratio runs from 1 to 21. For example, white on black gives (1 + 0.05) / (0 + 0.05) = 21, and
    // two equal colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace

// Each private slot is one test, run in order by QTest. A slot named with _data fills the table
// rows that the slot of the same name without it reads through QFETCH and QTEST.
class TestDownloadsList : public QObject {
    Q_OBJECT

private slots:
    // A download that waits to try again counts down; the user's Retry starts the next attempt
    // at once and the note goes.
    void waitNoteCountsDownAndRetryStartsAtOnce() {
        // The route answers 503 with Retry-After: 30, so the first attempt fails into a wait
        // rather than a final failure. The 15 s timeout covers the request, its failure and the
        // start of that wait.
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/busy.bin",
                        {.body = "busy", .status = 503, .headers = {{"Retry-After", "30"}}});
        ListEnv env;
        DownloadItem* item = env.manager->add(server.url("/busy.bin").toString());
        DownloadNote note;
        note.setItem(item);
        QTRY_VERIFY_WITH_TIMEOUT(note.retrying(), 15000);
        // The note ends with the count of seconds and the attempt counter; the first failure gives
        // attempt 1 of the 5 allowed.
        QVERIFY2(note.text().endsWith(" s (attempt 1 of 5)"), qPrintable(note.text()));
        // The reason comes first, then the wait.
        QVERIFY2(
            note.text().startsWith(QStringLiteral("Server returned HTTP 503 \u2014 retrying in ")),
            qPrintable(note.text()));
        QCOMPARE(stateLabel(*item), QStringLiteral("Waiting to retry"));
        // The seconds left go down while the download waits.
        const auto secondsLeft = [&note] {
            // Built once and reused by every call. A text without the pattern captures an empty
            // string, and toInt() turns it into 0, so a vanished count fails the checks that want
            // a number above zero.
            static const QRegularExpression in(QStringLiteral("retrying in (\\d+) s"));
            return in.match(note.text()).captured(1).toInt();
        };
        const int first = secondsLeft();
        QVERIFY2(first > 0, qPrintable(note.text()));
        // Up to 10 s for the figure to drop while staying above zero. This shows the note
        // recomputes the count as time passes and that the 30 s wait is not over yet.
        QTRY_VERIFY_WITH_TIMEOUT(secondsLeft() < first && secondsLeft() > 0, 10000);
        QVERIFY(note.retrying());

        // Starting during the wait must take effect at once: the note empties and stops retrying
        // without any waiting. Whether the engine has already picked the item up is a matter of
        // timing, so either Downloading or Queued passes, and the attempt counter goes back to 0.
        env.manager->start(item);
        QVERIFY2(note.text().isEmpty(), qPrintable(note.text()));
        QVERIFY(!note.retrying());
        QVERIFY(item->status() == Status::Downloading || item->status() == Status::Queued);
        QCOMPARE(item->retryAttempt(), 0);
    }

    // One stored state covers situations a person must tell apart: the label says which.
    void stateLabelTellsQueuedStatesApart_data() {
        // Each row combines a stored status with the kind of wait set on the item and whether a
        // site asked for it. The label is what tells them apart: Queued with no wait reads
        // "Stopped", Queued waiting for a slot reads "Queued", and Queued with a retry wait reads
        // "Waiting to retry". A Paused item that a site asked for reads "Needs approval".
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("wait"); // "", "slot", "retry"
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("label");
        QTest::newRow("stopped by the user") << int(Status::Queued) << "" << false << "Stopped";
        QTest::newRow("waiting for a place") << int(Status::Queued) << "slot" << false << "Queued";
        QTest::newRow("waiting to retry")
            << int(Status::Queued) << "retry" << false << "Waiting to retry";
        QTest::newRow("a web page's request")
            << int(Status::Paused) << "" << true << "Needs approval";
        QTest::newRow("paused") << int(Status::Paused) << "" << false << "Paused";
        QTest::newRow("failed") << int(Status::Failed) << "" << false << "Failed";
    }
    void stateLabelTellsQueuedStatesApart() {
        QFETCH(int, status);
        QFETCH(QString, wait);
        QFETCH(bool, asked);
        QFETCH(QString, label);
        // The clock lambda captures now by reference, so the item reads this fixed moment. The
        // retry below falls due 7 s after it.
        TimePoint now{};
        DownloadItem::Fields f = fields(Status(status), 0, 0);
        if (asked)
            f.askedBy = QStringLiteral("https://site.example");
        DownloadItem item(f, [&now] { return now; });
        if (wait == "slot")
            item.setWaitingForSlot(true);
        if (wait == "retry")
            item.setRetryWait(1, 5, now + 7s);
        // stateLabel() and StatusLook must agree. StatusLook takes the shown state as an int, so
        // it can be set from a model role.
        QCOMPARE(stateLabel(item), label);
        // The pill reads the same label, in a colour of its own.
        StatusLook look;
        // shownState() derives the state for display from the status, the wait and the asker. The
        // stored status checked below is left as it was.
        look.setStatus(int(shownState(item)));
        QCOMPARE(look.label(), label);
        QVERIFY(look.color().isValid());
        QVERIFY(!look.icon().isEmpty());
        // The stored state stays what the engine keeps.
        QCOMPARE(int(item.status()), status);
    }

    // A download that gets no data says so, and says why while it waits and reconnects, in the
    // engine's order of steps: runs, goes quiet, fails for the stall, waits, reconnects, gets data.
    void waitLineFollowsAStalledRun() {
        // The item starts Queued with 100 of 1000 bytes. Setting it to Downloading and calling
        // markRunStarted() opens a run, and the 10 bytes count as fresh data at time zero.
        TimePoint now{};
        DownloadItem item(fields(Status::Queued, 100, 1000), [&now] { return now; });
        item.setStatus(Status::Downloading);
        item.markRunStarted();
        item.addReceivedBytes(10);
        // After 4 s without data the line stays empty. After 12 s in all it appears, and it counts
        // the whole quiet time since the last bytes rather than the time since some threshold
        // passed.
        now += 4s;
        QCOMPARE(waitLine(item), QString()); // a moment's quiet is not news
        now += 8s;
        QCOMPARE(waitLine(item), QStringLiteral("No data for 12 s"));
        // Any new bytes clear the line at once.
        item.addReceivedBytes(10);
        QCOMPARE(waitLine(item), QString());

        // The stall ends the run; the engine waits to try again.
        now += 30s;
        item.markRunStopped();
        item.setError(QStringLiteral("No data received for 30 seconds"));
        item.setStatus(Status::Queued);
        item.setRetryWait(2, 5, now + 7s);
        QCOMPARE(waitLine(item),
                 QStringLiteral("No data for 30 s \u2014 retrying in 7 s (attempt 2 of 5)"));
        QCOMPARE(stateLabel(item), QStringLiteral("Waiting to retry"));

        // The wait is over: the attempt runs and says what it is until data comes.
        now += 7s;
        // The wait is cleared with attempt 0 of 0 and no due time, the error is cleared too, and a
        // new run begins. The line still names the 30 s stall and attempt 2 of 5, now as
        // "reconnecting", so the item keeps both past these resets until data comes.
        item.setRetryWait(0, 0, std::nullopt);
        item.setError(std::nullopt);
        item.setStatus(Status::Downloading);
        item.markRunStarted();
        QCOMPARE(waitLine(item),
                 QStringLiteral("No data for 30 s \u2014 reconnecting (attempt 2 of 5)"));
        // Twenty more quiet seconds leave the reconnect line as it was instead of starting a fresh
        // "No data for 20 s" count.
        now += 20s;
        QCOMPARE(waitLine(item),
                 QStringLiteral("No data for 30 s \u2014 reconnecting (attempt 2 of 5)"));
        // A single byte is enough to end the reconnect state.
        item.addReceivedBytes(1);
        QCOMPARE(waitLine(item), QString());

        // A pause ends the reconnect: started again, the run is a plain one.
        item.setError(QStringLiteral("Connection refused"));
        item.setStatus(Status::Queued);
        item.setRetryWait(3, 5, now + 1s);
        QCOMPARE(waitLine(item),
                 QStringLiteral("Connection refused \u2014 retrying in 1 s (attempt 3 of 5)"));
        // Clearing the wait and pausing empties the line. A start after the pause is then a plain
        // run with nothing to report, even at the moment it begins.
        item.setRetryWait(0, 0, std::nullopt);
        item.setStatus(Status::Paused);
        QCOMPARE(waitLine(item), QString());
        item.setStatus(Status::Downloading);
        item.markRunStarted();
        QCOMPARE(waitLine(item), QString());
    }

    // The reason of a refused connection reaches the row while the download waits, from a
    // real port that nobody listens on.
    void refusedConnectionWaitsWithItsReason() {
        // Starts at 0 and is filled inside the block below.
        quint16 port = 0;
        {
            // The probe takes a free port and is destroyed at the end of the block, which closes
            // that port again, so the later connection to it is refused.
            TestHttpServer probe; // a free port, closed again
            QVERIFY(probe.listen());
            port = quint16(probe.url("/").port());
        }
        ListEnv env;
        DownloadItem* item =
            env.manager->add(QStringLiteral("http://127.0.0.1:%1/gone.bin").arg(port));
        DownloadNote note;
        note.setItem(item);
        QTRY_VERIFY_WITH_TIMEOUT(note.retrying(), 15000);
        // shortReason() of the engine's error text is what the note must lead with. Checking that
        // it is not empty first keeps an empty reason from passing the startsWith check by itself.
        const QString reason = shortReason(item->errorText());
        QVERIFY2(!reason.isEmpty(), qPrintable(note.text()));
        QVERIFY2(note.text().startsWith(reason + QStringLiteral(" \u2014 retrying in ")),
                 qPrintable(note.text()));
        QVERIFY2(note.text().contains(QStringLiteral("(attempt 1 of 5)")), qPrintable(note.text()));
        // The pause ends the retry loop before the environment is torn down.
        env.manager->pause(item);
    }

    // A long host gives up its start, never the part that names the site.
    void hostFromLeft_data() {
        // The host is cut at its dots, from the left. With 24 characters,
        // "…files.cdn.site.example" (23 characters) fits, and the next label would not. With 12,
        // "…site.co.uk" (11) keeps the country suffix with its name. With 10, the site
        // "averylongsitename.example" stays whole even though it passes the limit.
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short stays whole") << "site.example" << 32 << "site.example";
        QTest::newRow("long: the end stays")
            << "download-eu-west-3.files.cdn.site.example" << 24 << "\u2026files.cdn.site.example";
        QTest::newRow("country suffix kept with its name")
            << "a-very-long-mirror-name.downloads.site.co.uk" << 12 << "\u2026site.co.uk";
        QTest::newRow("too short for the site: the site all the same")
            << "mirror.averylongsitename.example" << 10 << "\u2026averylongsitename.example";
    }
    void hostFromLeft() {
        QFETCH(QString, host);
        QFETCH(int, maxChars);
        // QTEST reads the "shown" column of the current row and compares it with the result.
        QTEST(kvt::hostFromLeft(host, maxChars), "shown");
    }

    // The Paused section lists paused downloads, not the web pages' requests that never started.
    void pausedSectionLeavesRequestsOut() {
        // A request that names the site asking for it enters the list Paused, alongside the two
        // paused downloads restored from mixedList().
        Screen screen;
        DownloadRequest request;
        request.url = QStringLiteral("http://127.0.0.1:9/setup.exe");
        request.askedBy = QStringLiteral("https://site.example");
        DownloadItem* asked = screen.env.manager->add(request);
        QCOMPARE(asked->status(), Status::Paused);
        // Only the restored dl-1 and dl-4 are listed, in the order they were added; the request is
        // left out.
        screen.filter.setSection(DownloadListFilter::Paused);
        QStringList shown;
        for (int row = 0; row < screen.filter.rowCount(); ++row)
            shown.append(screen.filter.itemAt(row)->id());
        QCOMPARE(shown, (QStringList{"dl-1", "dl-4"}));
        // The row says what it is.
        const int row = int(screen.env.manager->items().indexOf(asked));
        const QModelIndex index = screen.model.index(row);
        QCOMPARE(index.data(DownloadListModel::ShownStateRole).toInt(),
                 int(ShownState::NeedsApproval));
        // Started, it is a download like any other, and its row says so at once.
        QSignalSpy changed(&screen.model, &QAbstractItemModel::dataChanged);
        screen.env.manager->start(asked);
        QTRY_VERIFY(!changed.isEmpty());
        QVERIFY(index.data(DownloadListModel::ShownStateRole).toInt() !=
                int(ShownState::NeedsApproval));
        // Pausing ends the network attempt that the start began before the test ends.
        screen.env.manager->pause(asked);
    }

    // A download that failed part-way gets a new link through the dialog's rules and the real
    // engine: the same file goes on from the bytes on disk; another file starts over only once
    // the user agrees; a link that gives no file is told and the typed link kept.
    void changeLink_data() {
        // sameFile: the new link serves the same body with the same ETag. usable: the new link
        // gives a file at all. The last row's 404 gives none.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("sameFile");
        QTest::addColumn<bool>("usable");
        QTest::newRow("same file elsewhere") << "/mirror.bin" << true << true;
        QTest::newRow("another file") << "/other.bin" << false << true;
        QTest::newRow("no file there") << "/missing.bin" << false << false;
    }

    void changeLink() {
        QFETCH(QString, path);
        QFETCH(bool, sameFile);
        QFETCH(bool, usable);
        // Two bodies of different lengths, so the completed file's bytes show which link they came
        // from.
        const QByteArray body = TestHttpServer::makeBody(256 * 1024, 5);
        const QByteArray other = TestHttpServer::makeBody(100 * 1024, 9);
        // The ETag is shared by /a.bin and /mirror.bin only. /other.bin differs in its body and
        // carries no ETag.
        const kvt::test::HeaderList tag{{"ETag", "\"v1\""}};
        TestHttpServer server;
        QVERIFY(server.listen());
        // /a.bin drops the connection after 64 KB, so the first run ends part-way with bytes on
        // disk.
        server.setRoute("/a.bin", {.body = body, .headers = tag, .dropAfterBytes = 64 * 1024});
        server.setRoute("/mirror.bin", {.body = body, .headers = tag});
        server.setRoute("/other.bin", {.body = other});
        server.setRoute("/missing.bin", {.status = 404});
        ListEnv env;
        // With retries off, the drop ends as Failed instead of a wait. The test then waits for
        // exactly that, with the received bytes above zero.
        QCoro::waitFor(env.settings->setAutoRetry(false));
        // One connection: a range asked of the new link means the bytes on disk were kept.
        QCoro::waitFor(env.settings->setDownloadConnections(1));
        DownloadItem* item = env.manager->add(server.url("/a.bin").toString());
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Failed, 15000);
        QVERIFY(item->receivedBytes() > 0);

        // The form is given the manager before the item it edits. done is counted to show when,
        // and whether, the new link is taken.
        ChangeLinkForm form;
        form.setManager(env.manager.get());
        form.setItem(item);
        QSignalSpy done(&form, &ChangeLinkForm::done);
        // The add dialog's check comes first, and asks the engine nothing.
        form.setLinkText("ftp://127.0.0.1/a.bin");
        form.submit();
        QCOMPARE(form.stage(), ChangeLinkForm::Editing);
        QCOMPARE(form.errorText(), "Not a valid http(s) link: ftp://127.0.0.1/a.bin");

        const QString link = server.url(path).toString();
        // The blanks around the link are kept in the typed text, but after submit the item's url
        // is compared with the bare link, so they are trimmed only for use. Setting new text also
        // clears the earlier error.
        form.setLinkText("  " + link + " ");
        QVERIFY(form.errorText().isEmpty());
        form.submit();
        // Submitting starts a check that runs asynchronously, so the stage reads Checking at once
        // and moves on later.
        QCOMPARE(form.stage(), ChangeLinkForm::Checking);
        // When the link gives no file, the form goes back to Editing with an error. The typed text
        // stays exactly as typed, blanks included, the download keeps its old link, and done never
        // fires.
        if (!usable) {
            QTRY_COMPARE_WITH_TIMEOUT(form.stage(), ChangeLinkForm::Editing, 15000);
            QVERIFY(!form.errorText().isEmpty());
            QCOMPARE(form.linkText(), "  " + link + " ");
            QCOMPARE(item->url(), server.url("/a.bin").toString());
            QCOMPARE(done.count(), 0);
            return;
        }
        // A different file stops at AskStartOver without touching the download. Only startOver()
        // lets it go on.
        if (!sameFile) {
            QTRY_COMPARE_WITH_TIMEOUT(form.stage(), ChangeLinkForm::AskStartOver, 15000);
            QCOMPARE(done.count(), 0);
            QCOMPARE(item->url(), server.url("/a.bin").toString());
            form.startOver();
        }
        // The new link is stored only once done has fired, and the download then completes from
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 15000);
        QCOMPARE(item->url(), link);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 15000);
        QFile saved(item->savedPath().value_or(QString()));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // savedPath() is empty only if the download never saved anything; value_or makes that an
        // empty file name, and open() then fails.
        QCOMPARE(saved.readAll(), sameFile ? body : other);
        // The same file went on from the bytes on disk; another one came from its start (the
        // check itself asks only for the start of the file).
        bool resumed = false;
        // Each request the server saw for the new path is checked. A Range that starts past byte
        // 0, such as "bytes=65536-", means the download went on from the bytes on disk. The
        // check's own request from byte 0 does not count.
        for (const auto& request : server.requestsFor(path)) {
            const QByteArray range = request.header("Range");
            resumed = resumed || (!range.isEmpty() && !range.startsWith("bytes=0-"));
        }
        QCOMPARE(resumed, sameFile);
    }

    // The site that asked, by its host.
    void askedByNote_data() {
        // The note names the host and drops the scheme and the port. The origin "null" and the
        // marker "opened-link" get texts of their own.
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https") << "https://site.example"
                               << "Asked by site.example";
        QTest::newRow("with a port") << "http://site.example:8080"
                                     << "Asked by site.example";
        QTest::newRow("no host") << "null"
                                 << "Asked by a web page that hides its address";
        QTest::newRow("a link the browser opened") << "opened-link"
                                                   << "Asked by a link you opened";
    }

    void askedByNote() {
        QFETCH(QString, origin);
        QFETCH(QString, expected);
        // A request that a site asked for is never started here, so the note shows the asker and
        // nothing of a retry.
        ListEnv env;
        DownloadRequest request;
        request.url = QStringLiteral("http://127.0.0.1:9/file.bin");
        request.askedBy = origin;
        DownloadItem* item = env.manager->add(request);
        DownloadNote note;
        note.setItem(item);
        QCOMPARE(note.text(), expected);
        QVERIFY(!note.retrying());
    }

    // A waiting request saved with a name that reads otherwise than it is (an override that
    // turns "fdp.exe" into "exe.pdf", a separator that breaks the line) shows, on its row and
    // its card, the name its file then gets on disk.
    void shownNamesAreTheNamesOnDisk_data() {
        // The saved names mix bidirectional controls and separators into ordinary text. The
        // expected names drop the override, the isolates and the marks, and turn each run of
        // separators or blanks into one space, so "invoice.pdf" followed by two line separators
        // and ".exe" becomes "invoice.pdf .exe".
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("shown");
        QTest::newRow("right-to-left override")
            << QString::fromUtf8("invoice\u202Efdp.exe") << "invoicefdp.exe";
        QTest::newRow("line separator")
            << QString::fromUtf8("invoice.pdf\u2028\u2028.exe") << "invoice.pdf .exe";
        QTest::newRow("paragraph separator and a run of blanks")
            << QString::fromUtf8("report\u2029    final.pdf") << "report final.pdf";
        QTest::newRow("isolates and marks")
            << QString::fromUtf8("\u2066photo\u2069\u200E.jpg\u200F") << "photo.jpg";
    }
    void shownNamesAreTheNamesOnDisk() {
        QFETCH(QString, saved);
        QFETCH(QString, shown);
        TestHttpServer server;
        QVERIFY(server.listen());
        // The route serves a small body, so the start later in the test completes quickly.
        server.setRoute("/file", TestHttpServer::Route{.body = "the file"});
        // A single paused download that a local page asked for. It carries the saved name with the
        // controls in it.
        Screen screen({{.id = "dl-0",
                        .status = "paused",
                        .fileName = saved,
                        .url = server.url("/file").toString(),
                        // A page of this machine: a page elsewhere may not reach the server.
                        .askedBy = "http://localhost:8080"}});
        DownloadItem* item = screen.item("dl-0");
        QVERIFY(item);
        // The name is cleaned as it is restored: the item and the model's FileNameRole both give
        // the cleaned form before any download happens.
        QCOMPARE(item->fileName(), shown);
        QCOMPARE(screen.model.index(0).data(DownloadListModel::FileNameRole).toString(), shown);
        // WebPageRequests lists this one waiting request, and its title is built from the cleaned
        // name, so the prompt reads the same as the row.
        WebPageRequests requests;
        requests.setManager(screen.env.manager.get());
        QCOMPARE(requests.requests(), QList<DownloadItem*>{item});
        QCOMPARE(WebPageRequests::title(item->fileName(), item->askedByText()),
                 "A web page asked to download " + shown);

        // Starting through WebPageRequests answers the request. The file written to disk takes the
        // cleaned name, and the item keeps it.
        requests.start(item);
        QTRY_COMPARE(item->status(), Status::Completed);
        QVERIFY(item->savedPath());
        QCOMPARE(QFileInfo(*item->savedPath()).fileName(), shown);
        QCOMPARE(item->fileName(), shown);
    }

    // Ticking every row and pressing Start starts what may start, never a web page's request:
    // only that request's own Start answers it.
    void tickingEveryRowLeavesWebPageRequestsWaiting() {
        // Three paused downloads of one link. dl-1 was asked for by a site and dl-2 by a link the
        // browser opened; dl-0 was not asked for.
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/held.bin", TestHttpServer::Route{.body = "the file"});
        Screen screen(
            {{.id = "dl-0", .status = "paused", .url = server.url("/held.bin").toString()},
             {.id = "dl-1",
              .status = "paused",
              .url = server.url("/held.bin").toString(),
              .askedBy = "https://site.example"},
             {.id = "dl-2",
              .status = "paused",
              .url = server.url("/held.bin").toString(),
              .askedBy = "opened-link"}});
        // toggleAll() here takes the QObject form of the visible rows, as a view would hand it
        // over, and ticks all three.
        screen.selection.toggleAll(screen.selection.visibleItemObjects(), true);
        QCOMPARE(screen.selection.selectedIds().size(), 3);
        screen.selection.startSelected();
        // A start answers a request at once (it forgets who asked), so this holds or never.
        for (const char* id : {"dl-1", "dl-2"}) {
            DownloadItem* waiting = screen.item(id);
            QCOMPARE(waiting->status(), Status::Paused);
            QVERIFY(waiting->askedBy());
        }
        // The server saw one request in all, dl-0's.
        QTRY_COMPARE(screen.item("dl-0")->status(), Status::Completed);
        QCOMPARE(server.requestsFor("/held.bin").size(), 1);
        // Disposing ends the manager's work before the server and the environment go away.
        screen.env.manager->dispose();
    }

    // A script of selection operations, then what is selected, focused and derived from it.
    // Steps: "tick <id>", "untick <id>", "all", "none" (the header box's tap with the given
    // value), "focus <id>", "ctrl <id>" and "shift <id>" (a click with the key held), "clear",
    // "section <n>", "remove <id>".
    void selectionOperations_data() {
        // Each row's steps run against a fresh mixedList() screen. The sections used are 0 All, 2
        // Completed, 3 Paused and 4 Failed. The last five columns are what the header box and the
        // details panel read.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("focused"); // focusedId
        QTest::addColumn<QString>("shown");   // the result of focused(visibleItems)
        QTest::addColumn<int>("selectedVisible");
        QTest::addColumn<bool>("allSelected");
        QTest::addColumn<bool>("partial");

        QTest::newRow("nothing: nothing shown in the details")
            << QStringList{} << QStringList{} << ""
            << "" << 0 << false << false;
        // With nothing focused, focused() falls back to a single ticked download. With two ticked
        // it gives none, which lets the details panel show a summary instead.
        QTest::newRow("one ticked, none focused: the details show it")
            << QStringList{"tick dl-1"} << QStringList{"dl-1"} << ""
            << "dl-1" << 1 << false << true;
        QTest::newRow("two ticked, none focused: the summary")
            << QStringList{"tick dl-1", "tick dl-3"} << QStringList{"dl-1", "dl-3"} << ""
            << "" << 2 << false << true;
        QTest::newRow("focused, then two others ticked: the focused one stays")
            << QStringList{"focus dl-0", "tick dl-1", "tick dl-3"} << QStringList{"dl-1", "dl-3"}
            << "dl-0"
            << "dl-0" << 2 << false << true;
        QTest::newRow("tapping the focused download again keeps it")
            << QStringList{"focus dl-2", "focus dl-2"} << QStringList{} << "dl-2"
            << "dl-2" << 0 << false << false;
        QTest::newRow("toggle leaves the focus alone")
            << QStringList{"focus dl-2", "tick dl-1", "untick dl-1"} << QStringList{} << "dl-2"
            << "dl-2" << 0 << false << false;
        QTest::newRow("header box from some ticked ticks every shown download")
            << QStringList{"tick dl-1", "all"}
            << QStringList{"dl-0", "dl-1", "dl-2", "dl-3", "dl-4"} << ""
            << "" << 5 << true << false;
        QTest::newRow("header box from all ticked unticks them all")
            << QStringList{"all", "none"} << QStringList{} << ""
            << "" << 0 << false << false;
        QTest::newRow("clear empties the selection and keeps the focus")
            << QStringList{"focus dl-4", "tick dl-1", "tick dl-2", "clear"} << QStringList{}
            << "dl-4"
            << "dl-4" << 0 << false << false;
        QTest::newRow("the focused download is deleted: one ticked left is shown")
            << QStringList{"focus dl-0", "tick dl-3", "remove dl-0"} << QStringList{"dl-3"} << ""
            << "dl-3" << 1 << false << true;
        QTest::newRow("a ticked download deleted leaves the selection")
            << QStringList{"tick dl-3", "tick dl-4", "remove dl-3"} << QStringList{"dl-4"} << ""
            << "dl-4" << 1 << false << true;
        // Completed shows only dl-2, so the ticks on dl-1 and dl-3 are dropped. Going back to All
        // does not bring them back.
        QTest::newRow("to Completed with three ticked: one stays, and stays on the way back")
            << QStringList{"tick dl-1", "tick dl-2", "tick dl-3", "section 2", "section 0"}
            << QStringList{"dl-2"} << ""
            << "dl-2" << 1 << false << true;
        QTest::newRow("all shown ticked in one section")
            << QStringList{"section 3", "all"} << QStringList{"dl-1", "dl-4"} << ""
            << "" << 2 << true << false;
        QTest::newRow("the focus leaves with its section")
            << QStringList{"focus dl-1", "section 4"} << QStringList{} << ""
            << "" << 0 << false << false;
        // Failed is empty once dl-3 is gone, so the tick and the focus on dl-1 are dropped. With
        // no row to leave out, allSelected reads true here.
        QTest::newRow("an empty section is pruned too")
            << QStringList{"tick dl-1", "focus dl-1", "remove dl-3", "section 4"} << QStringList{}
            << ""
            << "" << 0 << true << false;
        QTest::newRow("click, then Ctrl+click: both ticked, the second highlighted")
            << QStringList{"focus dl-1", "ctrl dl-3"} << QStringList{"dl-1", "dl-3"} << "dl-3"
            << "dl-3" << 2 << false << true;
        QTest::newRow("Ctrl+click on a ticked one unticks it alone")
            << QStringList{"focus dl-1", "ctrl dl-3", "ctrl dl-1"} << QStringList{"dl-3"} << "dl-1"
            << "dl-1" << 1 << false << true;
        QTest::newRow("Ctrl+click with nothing highlighted ticks that one")
            << QStringList{"ctrl dl-2"} << QStringList{"dl-2"} << "dl-2"
            << "dl-2" << 1 << false << true;
        QTest::newRow("click, then Shift+click: the range, downwards")
            << QStringList{"focus dl-1", "shift dl-3"} << QStringList{"dl-1", "dl-2", "dl-3"}
            << "dl-3"
            << "dl-3" << 3 << false << true;
        // The anchor stays where the focus was set. A second Shift+click from dl-3 to dl-4
        // replaces the earlier range from dl-1 to dl-3.
        QTest::newRow("Shift+click upwards, then again: the range from the same anchor")
            << QStringList{"focus dl-3", "shift dl-1", "shift dl-4"} << QStringList{"dl-3", "dl-4"}
            << "dl-4"
            << "dl-4" << 2 << false << true;
        QTest::newRow("Shift+click replaces ticks outside the range")
            << QStringList{"tick dl-0", "focus dl-2", "shift dl-3"} << QStringList{"dl-2", "dl-3"}
            << "dl-3"
            << "dl-3" << 2 << false << true;
        // The Ctrl+click on dl-3 becomes the anchor, so the range runs from dl-3 to dl-4 and drops
        // dl-0.
        QTest::newRow("Ctrl+click moves the anchor of the next range")
            << QStringList{"focus dl-0", "ctrl dl-3", "shift dl-4"} << QStringList{"dl-3", "dl-4"}
            << "dl-4"
            << "dl-4" << 2 << false << true;
        QTest::newRow("Shift+click with no anchor ticks that one")
            << QStringList{"shift dl-2"} << QStringList{"dl-2"} << "dl-2"
            << "dl-2" << 1 << false << true;
        QTest::newRow("the anchor leaves with its section: Shift+click ticks that one")
            << QStringList{"focus dl-0", "section 3", "shift dl-4"} << QStringList{"dl-4"} << "dl-4"
            << "dl-4" << 1 << false << true;
        // Paused shows only dl-1 and dl-4, so the range skips dl-2 and dl-3. Both rows shown are
        // ticked, which makes allSelected true.
        QTest::newRow("within a section the range spans the shown downloads only")
            << QStringList{"focus dl-1", "section 3", "shift dl-4"} << QStringList{"dl-1", "dl-4"}
            << "dl-4"
            << "dl-4" << 2 << true << false;
    }
    void selectionOperations() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, selected);
        QFETCH(QString, focused);
        QFETCH(QString, shown);
        QFETCH(int, selectedVisible);
        QFETCH(bool, allSelected);
        QFETCH(bool, partial);

        Screen screen;
        for (const QString& step : steps) {
            // For steps with no id, such as "all" or "clear", word.value(1) gives an empty string.
            // The section step reads its number from the same slot.
            const QStringList word = step.split(' ');
            const QString id = word.value(1);
            if (word[0] == "tick" || word[0] == "untick")
                screen.selection.toggle(screen.item(id), word[0] == "tick");
            else if (word[0] == "all" || word[0] == "none")
                screen.selection.toggleAll(screen.selection.visibleItems(), word[0] == "all");
            else if (word[0] == "focus")
                screen.selection.focus(screen.item(id));
            else if (word[0] == "ctrl")
                screen.selection.tickAlso(screen.item(id));
            else if (word[0] == "shift")
                screen.selection.tickRange(screen.item(id));
            else if (word[0] == "clear")
                screen.selection.clearSelection();
            else if (word[0] == "section")
                screen.filter.setSection(id.toInt());
            else if (word[0] == "remove")
                screen.env.manager->remove(screen.item(id), false);
            else
                QFAIL(qPrintable("unknown step " + step));
        }
        // What is selected is compared in the manager's order, whatever order the steps ticked in.
        QCOMPARE(screen.selection.selectedIds(), selected);
        QCOMPARE(screen.selection.focusedId(), focused);
        // focused() takes the visible rows and gives the item for the details panel: the focused
        // one if it is shown, otherwise the single ticked one, otherwise none. The cached
        // focusedItem() must agree with it.
        DownloadItem* shownItem = screen.selection.focused(screen.selection.visibleItems());
        QCOMPARE(shownItem ? shownItem->id() : QString(), shown);
        QCOMPARE(screen.selection.focusedItem(), shownItem);
        // selectedCount(), allSelected() and partiallySelected() are what the header box shows,
        // and they are counted over the visible rows.
        QCOMPARE(screen.selection.selectedCount(), selectedVisible);
        QCOMPARE(screen.selection.allSelected(), allSelected);
        QCOMPARE(screen.selection.partiallySelected(), partial);
    }

    // prune() keeps only the ticks and the focus found in the given list, and emits no
    // selectionChanged. The spy checks that it stays silent through both calls.
    void pruneKeepsOnlyTheGivenDownloadsAndAnnouncesNothing() {
        Screen screen;
        screen.selection.toggleAll(screen.selection.visibleItems(), true);
        screen.selection.focus(screen.item("dl-3"));
        QSignalSpy announced(&screen.selection, &DownloadSelection::selectionChanged);
        screen.selection.prune({screen.item("dl-1"), screen.item("dl-3")});
        QCOMPARE(screen.selection.selectedIds(), (QStringList{"dl-1", "dl-3"}));
        QCOMPARE(screen.selection.focusedId(), QStringLiteral("dl-3"));
        // dl-3 was focused and is not in this list, so the focus is cleared along with its tick.
        screen.selection.prune({screen.item("dl-1")});
        QCOMPARE(screen.selection.focusedId(), QString());
        QCOMPARE(announced.count(), 0);
        // selectedItems is in the manager's order, whatever the order of ticking.
        screen.selection.toggle(screen.item("dl-4"), true);
        screen.selection.toggle(screen.item("dl-0"), true);
        QCOMPARE(ids(screen.selection.selectedItems()), (QStringList{"dl-0", "dl-1", "dl-4"}));
    }

    // Which selected downloads each bulk operation acts on; the others keep their record.
    void bulkOperationsSkip_data() {
        // Each row ticks some downloads and runs one bulk command. actedOn lists the ones that
        // must reach the command's state; all the others must keep both their state and their byte
        // count.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<QStringList>("actedOn");

        QTest::newRow("start: one completed and one paused starts the paused one")
            << "start" << QStringList{"dl-2", "dl-1"} << QStringList{"dl-1"};
        QTest::newRow("start: queued, paused and failed start; completed does not")
            << "start" << QStringList{"dl-0", "dl-1", "dl-2", "dl-3"}
            << QStringList{"dl-0", "dl-1", "dl-3"};
        // A Queued download is not stopped again; only the running one moves, to Queued.
        QTest::newRow("stop: a queued and a downloading one stops the downloading one")
            << "stop" << QStringList{"dl-0", "running"} << QStringList{"running"};
        QTest::newRow("stop: paused stops; completed and failed do not")
            << "stop" << QStringList{"dl-1", "dl-2", "dl-3"} << QStringList{"dl-1"};
        QTest::newRow("pause: only the downloading one")
            << "pause" << QStringList{"dl-0", "dl-1", "dl-2", "dl-3", "running"}
            << QStringList{"running"};
        QTest::newRow("start with nothing ticked does nothing")
            << "start" << QStringList{} << QStringList{};
    }
    void bulkOperationsSkip() {
        QFETCH(QString, operation);
        QFETCH(QStringList, ticked);
        QFETCH(QStringList, actedOn);

        // The route holds the connection after 64 KB, so any download that starts stays
        // Downloading for the rest of the test.
        TestHttpServer server;
        QVERIFY(server.listen());
        TestHttpServer::Route stalled;
        stalled.body = TestHttpServer::makeBody(256 * 1024);
        stalled.stallAfterBytes = 64 * 1024;
        server.setRoute("/run.bin", stalled);
        // Starting a queued, paused or failed download must find a server that holds it running.
        QList<SavedDownload> saved = mixedList();
        for (SavedDownload& d : saved)
            d.url = server.url("/run.bin").toString();
        saved[0].receivedBytes = 300; // a wrong stop would discard these
        saved[0].totalBytes = 256 * 1024;
        saved[1].receivedBytes = 0;
        saved[3].receivedBytes = 0;
        Screen screen(saved);

        // The ids map to items, and the added download goes in under the key "running".
        QHash<QString, DownloadItem*> items;
        for (DownloadItem* item : screen.env.manager->items())
            items.insert(item->id(), item);
        // The running download is added only when a row needs it, and it must be Downloading
        // before the states are recorded.
        if (ticked.contains("running")) {
            DownloadItem* running = screen.env.manager->add(server.url("/run.bin").toString());
            QTRY_COMPARE(running->status(), Status::Downloading);
            items.insert("running", running);
        }
        // The states and byte counts are recorded before the command, to check every download it
        // must leave alone.
        QHash<QString, Status> before;
        QHash<QString, qint64> bytesBefore;
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            before.insert(it.key(), it.value()->status());
            bytesBefore.insert(it.key(), it.value()->receivedBytes());
        }
        for (const QString& id : ticked)
            screen.selection.toggle(items[id], true);
        const QStringList selectedBefore = screen.selection.selectedIds();

        if (operation == "start")
            screen.selection.startSelected();
        else if (operation == "pause")
            screen.selection.pauseSelected();
        else
            screen.selection.stopSelected();

        // Start leads to Downloading, pause to Paused, and stop to Queued.
        const Status expectedAfter = operation == "start"   ? Status::Downloading
                                     : operation == "pause" ? Status::Paused
                                                            : Status::Queued;
        // Each acted-on download gets up to 5 s to reach the command's state.
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            if (actedOn.contains(it.key()))
                QTRY_COMPARE_WITH_TIMEOUT(it.value()->status(), expectedAfter, 5000);
        }
        QTest::qWait(100); // a start that should not have happened would have begun by now
        // Besides the ones acted on, the running one is skipped, since its state may change
        // independently of the command.
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            if (actedOn.contains(it.key()) || it.key() == "running")
                continue;
            QVERIFY2(it.value()->status() == before[it.key()], qPrintable(it.key()));
            QCOMPARE(it.value()->receivedBytes(), bytesBefore[it.key()]);
        }
        // The command leaves the ticks as they were.
        QCOMPARE(screen.selection.selectedIds(), selectedBefore); // the selection stays
        // Disposing stops the held runs before the server is destroyed.
        screen.env.manager->dispose();
    }

    // An empty list asks nothing. The non-empty one emits deleteRequested exactly once, with
    // QObject pointers in the manager's order (dl-1 before dl-3, though dl-3 was ticked first). It
    // removes nothing and keeps the ticks.
    void deleteHandsOnANonEmptyListOnce() {
        Screen screen;
        QSignalSpy asked(&screen.selection, &DownloadSelection::deleteRequested);
        screen.selection.requestDelete(DownloadSelection::Items{});
        QCOMPARE(asked.count(), 0);
        screen.selection.toggle(screen.item("dl-3"), true);
        screen.selection.toggle(screen.item("dl-1"), true);
        screen.selection.requestDelete(screen.selection.selectedVisible());
        QCOMPARE(asked.count(), 1);
        const auto handed = asked[0][0].value<QList<QObject*>>();
        QCOMPARE(handed, (QList<QObject*>{screen.item("dl-1"), screen.item("dl-3")}));
        QCOMPARE(screen.selection.selectedIds(), (QStringList{"dl-1", "dl-3"}));
        QCOMPARE(screen.env.manager->count(), 5); // deleting is the main screen's business
    }

    // The selection follows the filter's rows as they come and go, one change at a time, rather
    // than reading the whole list again: after every step of a long random script (removals of
    // scattered downloads, state changes that move downloads in and out of the section, new
    // downloads, section and search changes, ticks and taps) what it holds must equal what a
    // fresh reading of the filter gives.
    void theSelectionFollowsRowsAsTheyComeAndGo() {
        // Sixty downloads cycling through the five states of mixedList(), twelve of each. Every i
        // % 5 == 2 one is completed and has a saved path.
        QList<SavedDownload> saved;
        const char* states[] = {"queued", "paused", "completed", "failed", "paused"};
        for (int i = 0; i < 60; ++i)
            saved.append(
                {.id = QStringLiteral("dl-%1").arg(i),
                 .status = QString::fromLatin1(states[i % 5]),
                 .receivedBytes = 10,
                 .totalBytes = 100,
                 .savedPath = i % 5 == 2 ? QStringLiteral("/tmp/x-%1").arg(i) : QString()});
        Screen screen(saved);
        // A fixed seed makes the same script run every time, so a failure repeats. The step number
        // in each message tells where it happened.
        QRandomGenerator random(20261216);
        DownloadManager& manager = *screen.env.manager;
        // Picks any current download, or null once removals have emptied the list. Each step that
        // uses it checks for null first.
        const auto any = [&]() -> DownloadItem* {
            const QList<DownloadItem*> all = manager.items();
            return all.isEmpty() ? nullptr : all.at(random.bounded(int(all.size())));
        };
        for (int step = 0; step < 400; ++step) {
            const QString what = QStringLiteral("step %1").arg(step);
            switch (random.bounded(8)) {
            // Each download is removed with a chance of one in six, all in a single call, so the
            // removed rows are scattered.
            case 0: { // scattered downloads removed at once
                QList<DownloadItem*> some;
                for (DownloadItem* item : manager.items()) {
                    if (random.bounded(6) == 0)
                        some.append(item);
                }
                manager.remove(some, false);
                break;
            }
            case 1:
                if (DownloadItem* item = any())
                    manager.stop(item); // paused -> queued, leaving the paused section
                break;
            case 2:
                // The step number makes each added link different.
                manager.add(QStringLiteral("http://127.0.0.1:9/new-%1.bin").arg(step));
                break;
            case 3:
                // Any of the first five sections, 0 to 4.
                screen.filter.setSection(int(random.bounded(5)));
                break;
            case 4:
                // One time in three the search is a single digit, which matches only some ids;
                // otherwise the search is cleared.
                screen.filter.setSearchText(random.bounded(3) == 0
                                                ? QStringLiteral("%1").arg(random.bounded(10))
                                                : QString());
                break;
            case 5:
            // Two of the eight cases tick or untick, so selection changes come up twice as often
            // as the others.
            case 6:
                if (DownloadItem* item = any())
                    screen.selection.toggle(item, random.bounded(2) == 0);
                break;
            case 7:
                if (DownloadItem* item = any())
                    screen.selection.focus(item);
                break;
            }
            // Lets any queued updates reach the selection before the checks.
            QCoreApplication::processEvents();
            // The checks compare the selection's kept state with a fresh reading of the shown
            // rows: the QObject list matches, the ticks counted over the shown rows match both
            // selectedCount() and the number of ids, and the focus matches focused().
            const DownloadSelection::Items shown = screen.selection.visibleItems();
            QList<QObject*> expected;
            for (DownloadItem* item : shown)
                expected.append(item);
            QVERIFY2(screen.selection.visibleItemObjects() == expected, qPrintable(what));
            int selected = 0;
            for (const DownloadItem* item : shown)
                selected += screen.selection.isSelected(item->id()) ? 1 : 0;
            QVERIFY2(screen.selection.selectedCount() == selected, qPrintable(what));
            QVERIFY2(screen.selection.selectedIds().size() == selected, qPrintable(what));
            QVERIFY2(screen.selection.focusedItem() == screen.selection.focused(shown),
                     qPrintable(what));
        }
        // The script must not end with an empty list, which would leave its later steps with
        // nothing to act on.
        QVERIFY(manager.count() > 0);
    }

    void sectionAndSearchNarrowTheList_data() {
        // The sections are numbered 0 All, 1 Downloading, 2 Completed, 3 Paused and 4 Failed.
        // Queued and the category sections are used through their enum names. The search narrows
        // whatever the section shows.
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");

        QTest::newRow("all") << 0 << "" << QStringList{"dl-0", "dl-1", "dl-2", "dl-3", "dl-4"};
        QTest::newRow("completed") << 2 << "" << QStringList{"dl-2"};
        QTest::newRow("paused") << 3 << "" << QStringList{"dl-1", "dl-4"};
        QTest::newRow("failed") << 4 << "" << QStringList{"dl-3"};
        QTest::newRow("downloading: none") << 1 << "" << QStringList{};
        QTest::newRow("queued") << int(DownloadListFilter::Queued) << "" << QStringList{"dl-0"};
        // The search ignores case and matches the file name in one row and the link's host in the
        // next.
        QTest::newRow("file name, ignoring case")
            << 0 << "holiday video.mp4" << QStringList{"dl-4"};
        QTest::newRow("link") << 0 << "MEDIA.example" << QStringList{"dl-4"};
        QTest::newRow("search within the section") << 2 << "dl-" << QStringList{"dl-2"};
        QTest::newRow("no match") << 0 << "nothing-like-this" << QStringList{};
        // "Holiday Video.MP4" counts as a movie because its extension is compared without regard
        // to case. The other four have no category and fall to Others.
        QTest::newRow("movies: the name's extension, ignoring case")
            << int(DownloadListFilter::Movies) << "" << QStringList{"dl-4"};
        QTest::newRow("others: what no category claims")
            << int(DownloadListFilter::Others) << "" << QStringList{"dl-0", "dl-1", "dl-2", "dl-3"};
        QTest::newRow("an empty category") << int(DownloadListFilter::Music) << "" << QStringList{};
        QTest::newRow("search within a category")
            << int(DownloadListFilter::Others) << "dl-3" << QStringList{"dl-3"};
    }
    void sectionAndSearchNarrowTheList() {
        QFETCH(int, section);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        Screen screen;
        screen.filter.setSection(section);
        screen.filter.setSearchText(search);
        QCOMPARE(ids(screen.selection.visibleItems()), shown);
    }

    // The lambda uses the name both as the row's tag and as its data; the last row's tag is empty.
    void fileCategoryByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("category");
        const auto row = [](const char* name, FileCategory category) {
            QTest::newRow(name) << QString::fromUtf8(name) << int(category);
        };
        // The category comes from the last extension without regard to case. "notes.v2.txt" is
        // read by ".txt".
        row("a.mp3", FileCategory::Music);
        row("Track 01.FLAC", FileCategory::Music);
        row("voice.opus", FileCategory::Music);
        row("report.pdf", FileCategory::Documents);
        row("notes.v2.txt", FileCategory::Documents);
        row("sheet.XLSX", FileCategory::Documents);
        row("README.md", FileCategory::Documents);
        row("clip.mkv", FileCategory::Movies);
        row("film.mpeg", FileCategory::Movies);
        row("game.apk", FileCategory::Games);
        row("cart.nds", FileCategory::Games);
        row("data.pak", FileCategory::Games);
        // Not in the table: the type the name suggests decides.
        row("page.html", FileCategory::Documents);
        row("clip.3gp", FileCategory::Movies);
        row("tune.mid", FileCategory::Music);
        // Installers, archives and disc images are no category of their own.
        row("setup.exe", FileCategory::Others);
        row("disc.iso", FileCategory::Others);
        row("source.tar.gz", FileCategory::Others);
        row("photo.png", FileCategory::Others);
        row("data.qqz", FileCategory::Others);
        row("no-extension", FileCategory::Others);
        // A trailing dot gives an empty extension. A name made only of an extension, as in ".mp3",
        // counts as having none. Both fall to Others, as does the empty name.
        row("ends-with-dot.", FileCategory::Others);
        row(".mp3", FileCategory::Others);
        row("", FileCategory::Others);
    }
    void fileCategoryByName() {
        QFETCH(QString, name);
        QTEST(int(fileCategory(name)), "category");
    }

    // The queued section shows the queue's order, whatever order the list is sorted in, and
    // moves made there count among the queued downloads only: the others keep their places.
    // Ticked downloads move together when the moved one is among them. The order is the saved
    // list's, so the next start shows it too.
    void theQueuedSectionShowsTheQueueOrder() {
        // Three queued downloads among two others. The names a.bin to e.bin make name_desc the
        // exact reverse of the added order.
        Screen screen({
            {.id = "dl-0", .status = "queued", .fileName = "a.bin"},
            {.id = "dl-1", .status = "completed", .fileName = "b.bin"},
            {.id = "dl-2", .status = "queued", .fileName = "c.bin"},
            {.id = "dl-3", .status = "queued", .fileName = "d.bin"},
            {.id = "dl-4", .status = "paused", .fileName = "e.bin"},
        });
        // name_desc is set before the section, and the Queued section ignores it in favour of the
        // manager's order.
        screen.filter.setOrder(QStringLiteral("name_desc"));
        screen.filter.setSection(DownloadListFilter::Queued);
        QCOMPARE(ids(screen.selection.visibleItems()), (QStringList{"dl-0", "dl-2", "dl-3"}));
        const auto managerOrder = [&] { return ids(screen.env.manager->items()); };
        // The model mirrors the manager's list row by row, through every move.
        const auto mirrored = [&] {
            QStringList rows;
            for (int row = 0; row < screen.model.rowCount(); ++row)
                rows.append(screen.model.itemAt(row)->id());
            return rows;
        };

        // The move counts among the queued downloads only: dl-3 goes ahead of dl-0 and dl-2, and
        // the three are put back into the queued places 0, 2 and 3 of the full list. dl-1 and dl-4
        // stay at 1 and 4.
        QVERIFY(screen.selection.move(screen.item("dl-3"), DownloadManager::MoveToTop));
        QCOMPARE(ids(screen.selection.visibleItems()), (QStringList{"dl-3", "dl-0", "dl-2"}));
        QCOMPARE(managerOrder(), (QStringList{"dl-3", "dl-1", "dl-0", "dl-2", "dl-4"}));
        QCOMPARE(mirrored(), managerOrder());
        // At the top already: nothing moves.
        QVERIFY(!screen.selection.move(screen.item("dl-3"), DownloadManager::MoveUp));

        // dl-0 and dl-3 are ticked. Moving the ticked dl-0 to the bottom takes dl-3 with it, so
        // the queue reads dl-2, dl-3, dl-0, and the full list reads dl-2, dl-1, dl-3, dl-0, dl-4.
        screen.selection.toggle(screen.item("dl-0"), true);
        screen.selection.toggle(screen.item("dl-3"), true);
        QVERIFY(screen.selection.move(screen.item("dl-0"), DownloadManager::MoveToBottom));
        QCOMPARE(ids(screen.selection.visibleItems()), (QStringList{"dl-2", "dl-3", "dl-0"}));
        QCOMPARE(managerOrder(), (QStringList{"dl-2", "dl-1", "dl-3", "dl-0", "dl-4"}));
        QCOMPARE(mirrored(), managerOrder());
        QCOMPARE(screen.selection.selectedCount(), 2); // the ticks stay
        // moveSelected() moves both ticked downloads up one place together, which gives dl-3,
        // dl-0, dl-2.
        QVERIFY(screen.selection.moveSelected(DownloadManager::MoveUp));
        QCOMPARE(ids(screen.selection.visibleItems()), (QStringList{"dl-3", "dl-0", "dl-2"}));
        // Other sections keep the chosen sort.
        screen.filter.setSection(DownloadListFilter::All);
        QCOMPARE(ids(screen.selection.visibleItems()),
                 (QStringList{"dl-4", "dl-3", "dl-2", "dl-1", "dl-0"}));

        // The next start reads the list in the queue's order.
        QCoreApplication::processEvents();
        QVERIFY(screen.env.history->flush());
        // A second store and manager over the same file play the next start. Its Queued section
        // reads the moved order dl-3, dl-0, dl-2.
        DownloadHistoryStore history{PreferenceLocation(screen.env.ini)};
        DownloadManager next(&history, nullptr, screen.env.settings.get());
        QCoro::waitFor(next.restore());
        DownloadListModel model;
        model.setManager(&next);
        DownloadListFilter filter;
        filter.setSourceModel(&model);
        filter.setSection(DownloadListFilter::Queued);
        QStringList shown;
        for (int row = 0; row < filter.rowCount(); ++row)
            shown.append(filter.itemAt(row)->id());
        QCOMPARE(shown, (QStringList{"dl-3", "dl-0", "dl-2"}));
    }

    // The filter's category sections are numbered as the sidebar lists the categories.
    void categorySectionsFollowTheSidebar() {
        // The five category labels sit in the sidebar's entries at the filter's section numbers,
        // from Games onwards. The first and the one after the last must match the sidebar's index
        // constants.
        const QStringList labels = {"Games", "Documents", "Movies", "Music", "Others"};
        for (int i = 0; i < labels.size(); ++i)
            QCOMPARE(menuEntries().value(DownloadListFilter::Games + i).label, labels[i]);
        QCOMPARE(int(DownloadListFilter::Games), categoryStartIndex);
        QCOMPARE(int(DownloadListFilter::Others) + 1, appStartIndex);
    }

    // A download whose name changes moves to the category of its new name.
    void aRenamedDownloadChangesCategory() {
        // "download" has no extension, so it starts outside Music.
        Screen screen({{.id = "dl-0", .status = "paused", .fileName = "download"}});
        screen.filter.setSection(DownloadListFilter::Music);
        QCOMPARE(screen.filter.rowCount(), 0);
        // As the manager renames a download when the server names its file.
        DownloadItem* item = screen.item("dl-0");
        // The rename is followed by the manager's itemChanged, emitted by hand as the manager
        // would. The filter then places the row again, and QTRY is used because that update may
        // come later.
        item->setFileName(QStringLiteral("download.ogg"));
        emit screen.env.manager->itemChanged(item);
        QTRY_COMPARE(screen.filter.rowCount(), 1);
    }

    void sizeLabelAndTexts_data() {
        // chunkBytes is recorded once as the data of the last two seconds. For example, 2097152
        // bytes give 1 MB per second, read as "1.0 MB/s".
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("chunkBytes"); // received in the last two seconds
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<QString>("timeLeft");
        QTest::addColumn<QString>("percent");

        // The statuses are kept as ints so they fit the int column.
        const int queued = Status::Queued, running = Status::Downloading, paused = Status::Paused,
                  completed = Status::Completed;
        QTest::newRow("queued, never started") << queued << 0LL << 0LL << 0LL << "--"
                                               << "--"
                                               << "--"
                                               << "--";
        // 3355443 bytes over 1048576 is 3.2 MB. With no total there is no time left and no
        // percentage.
        QTest::newRow("running without a size")
            << running << 3355443LL << 0LL << 2097152LL << "3.2 MB"
            << "1.0 MB/s"
            << "--"
            << "--";
        QTest::newRow("running with a size, no speed")
            << running << 100LL << 1000LL << 0LL << "100 B / 1000 B"
            << "--"
            << "--"
            << "10%";
        // 157286400 bytes is 150 MB, which makes 15% of 1 GB once rounded from 14.6%. The
        // remaining 916455424 bytes are 874 MB, and at 1 MB/s that is 874 s, shown as "14m 34s".
        QTest::newRow("running: 150 MB of 1 GB at 1 MB/s")
            << running << 157286400LL << 1073741824LL << 2097152LL << "150 MB / 1.0 GB"
            << "1.0 MB/s"
            << "14m 34s"
            << "15%";
        QTest::newRow("running with everything received")
            << running << 1000LL << 1000LL << 2097152LL << "1000 B / 1000 B"
            << "1.0 MB/s"
            << "0s"
            << "100%";
        // A paused download shows no speed, even with data recorded.
        QTest::newRow("paused keeps a stale speed out")
            << paused << 500LL << 1000LL << 2097152LL << "500 B / 1000 B"
            << "--"
            << "--"
            << "50%";
        QTest::newRow("completed without a size") << completed << 2048LL << 0LL << 0LL << "2.0 KB"
                                                  << "--"
                                                  << "--"
                                                  << "--";
        // A negative count reads the same as a download never started.
        QTest::newRow("negative received reads as nothing") << queued << -5LL << 0LL << 0LL << "--"
                                                            << "--"
                                                            << "--"
                                                            << "--";
    }
    void sizeLabelAndTexts() {
        QFETCH(int, status);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(qint64, chunkBytes);
        // The clock gives a single fixed moment, so the recorded chunk falls within the last two
        // seconds and the speed reads as a full rate.
        const TimePoint now = systemNow();
        DownloadItem item(fields(static_cast<Status>(status), received, total),
                          [now] { return now; });
        item.speedMonitor()->recordDownload(chunkBytes);
        QTEST(sizeLabel(item), "size");
        QTEST(speedText(item), "speed");
        QTEST(timeLeftText(item), "timeLeft");
        QTEST(progressText(item), "percent");
    }

    void detailFigures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("downloaded");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<QString>("totalSize");
        QTest::addColumn<QString>("speed");

        QTest::newRow("queued, never started") << int(Status::Queued) << 0LL << 0LL << "0 B"
                                               << "--"
                                               << "--"
                                               << "--";
        // 4194304 bytes is 4 MB of a 10485760-byte (10 MB) total, which leaves 6 MB. Only the
        // running download shows the recorded 1 MB/s.
        QTest::newRow("running: 4 of 10 MB")
            << int(Status::Downloading) << 4194304LL << 10485760LL << "4.0 MB"
            << "6.0 MB"
            << "10.0 MB"
            << "1.0 MB/s";
        QTest::newRow("completed") << int(Status::Completed) << 2048LL << 2048LL << "2.0 KB"
                                   << "0 B"
                                   << "2.0 KB"
                                   << "--";
    }
    void detailFigures() {
        QFETCH(int, status);
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        // The clock reads now by reference, so moving now forward shows up in timeSpent(). Before
        // a run starts it reads "0s", whatever the state.
        TimePoint now = systemNow();
        DownloadItem item(fields(static_cast<Status>(status), received, total),
                          [&now] { return now; });
        item.speedMonitor()->recordDownload(2097152);
        DownloadFigures figures;
        figures.setItem(&item);
        QTEST(figures.downloaded(), "downloaded");
        QTEST(figures.remaining(), "remaining");
        QTEST(figures.totalSize(), "totalSize");
        QTEST(figures.speed(), "speed");
        QCOMPARE(figures.timeSpent(), QStringLiteral("0s"));
        // Time spent counts the running period.
        item.markRunStarted();
        // 125 s is 2 minutes and 5 seconds, and the seconds are shown with two digits.
        now += 125s;
        QCOMPARE(figures.timeSpent(), QStringLiteral("2m 05s"));
    }

    // Each order of the list, over downloads that differ in every column and tie in some: ties
    // keep the order the downloads were added in, whichever the direction.
    void ordersOfTheList_data() {
        // "name" compares numbers inside names by value and ignores case: alpha, beta, "File 2",
        // "file 10", gamma. "size" uses the received bytes when the total is unknown, so c counts
        // 100. a and e tie at 1000 and keep the added order, even largest first. Progress runs c
        // (unknown), d 0, e 0.01, a 0.5, b 1.0.
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("shown");
        // a: "file 10.iso" paused 500/1000, b: "File 2.txt" completed 2048/2048, c: "alpha.zip"
        // failed 100/?, d: "beta.bin" queued 0/4000, e: "gamma" paused 10/1000.
        QTest::newRow("added, oldest first") << "added_asc" << QStringList{"a", "b", "c", "d", "e"};
        QTest::newRow("added, newest first")
            << "added_desc" << QStringList{"e", "d", "c", "b", "a"};
        QTest::newRow("name, numbers by value, case ignored")
            << "name_asc" << QStringList{"c", "d", "b", "a", "e"};
        QTest::newRow("name, Z to A") << "name_desc" << QStringList{"e", "a", "b", "d", "c"};
        QTest::newRow("size, unknown total by what arrived")
            << "size_asc" << QStringList{"c", "a", "e", "b", "d"};
        QTest::newRow("size, largest first") << "size_desc" << QStringList{"d", "b", "a", "e", "c"};
        QTest::newRow("progress, unknown first")
            << "progress_asc" << QStringList{"c", "d", "e", "a", "b"};
        QTest::newRow("progress, furthest first")
            << "progress_desc" << QStringList{"b", "a", "e", "d", "c"};
        QTest::newRow("status, as the labels read")
            << "status_asc" << QStringList{"b", "c", "a", "e", "d"};
        QTest::newRow("status, reversed") << "status_desc" << QStringList{"d", "a", "e", "c", "b"};
    }
    void ordersOfTheList() {
        QFETCH(QString, order);
        QFETCH(QStringList, shown);
        Screen screen({
            {.id = "a",
             .status = "paused",
             .receivedBytes = 500,
             .totalBytes = 1000,
             .fileName = "file 10.iso"},
            {.id = "b",
             .status = "completed",
             .receivedBytes = 2048,
             .totalBytes = 2048,
             .fileName = "File 2.txt",
             .savedPath = "/tmp/b.txt"},
            {.id = "c",
             .status = "failed",
             .receivedBytes = 100,
             .fileName = "alpha.zip",
             .error = "Server returned HTTP 500"},
            {.id = "d", .status = "queued", .totalBytes = 4000, .fileName = "beta.bin"},
            {.id = "e",
             .status = "paused",
             .receivedBytes = 10,
             .totalBytes = 1000,
             .fileName = "gamma"},
        });
        // Reads the filter's rows directly, to compare them with the selection's view of the same
        // order.
        const auto rows = [&screen] {
            QStringList list;
            for (int row = 0; row < screen.filter.rowCount(); ++row)
                list.append(screen.filter.itemAt(row)->id());
            return list;
        };
        // Until something is chosen, the list stays in the order the downloads were added.
        QCOMPARE(screen.filter.order(), QStringLiteral("added_asc"));
        QCOMPARE(rows(), (QStringList{"a", "b", "c", "d", "e"}));
        // Setting the order it already has emits no orderChanged; any other known order emits it
        // once.
        QSignalSpy changed(&screen.filter, &DownloadListFilter::orderChanged);
        screen.filter.setOrder(order);
        QCOMPARE(screen.filter.order(), order);
        QCOMPARE(changed.count(), order == QLatin1String("added_asc") ? 0 : 1);
        QCOMPARE(rows(), shown);
        // The selection's rows follow the order shown.
        QCOMPARE(ids(screen.selection.visibleItems()), shown);
        // A section keeps the order of what it leaves: the two paused ones, tied on state.
        screen.filter.setSection(DownloadListFilter::Paused);
        QStringList paused = shown;
        paused.removeIf([](const QString& id) { return id != "a" && id != "e"; });
        QCOMPARE(rows(), paused);
        screen.filter.setSection(DownloadListFilter::All);
        // An order the list does not know changes nothing.
        screen.filter.setOrder(QStringLiteral("colour_asc"));
        screen.filter.setOrder(QStringLiteral("name_sideways"));
        QCOMPARE(screen.filter.order(), order);
    }

    // A row whose sorted value changes moves to its new place; a new download takes its place
    // in the order.
    void rowsMoveAsTheirValuesChange() {
        // status_asc over mixedList() puts dl-2 first, then dl-3, dl-1 and dl-4 tied on their
        // state in the added order, and dl-0 last.
        Screen screen;
        screen.filter.setOrder(QStringLiteral("status_asc"));
        const auto position = [&screen](const QString& id) {
            for (int row = 0; row < screen.filter.rowCount(); ++row) {
                if (screen.filter.itemAt(row)->id() == id)
                    return row;
            }
            return -1;
        };
        // Completed, Failed, Paused, Paused, Queued.
        QCOMPARE(position("dl-1"), 2);
        // Once dl-1 is stopped it ties with dl-0. Having been added later, it goes after it, to
        // row 4.
        screen.env.manager->stop(screen.item("dl-1"));
        QCOMPARE(screen.item("dl-1")->status(), Status::Queued);
        QCOMPARE(position("dl-1"), 4); // the last queued one: it was added after dl-0
        // With added_desc the newest download comes first, so the download just added must be row
        // 0 at once.
        screen.filter.setOrder(QStringLiteral("added_desc"));
        DownloadItem* added = screen.env.manager->add(QStringLiteral("http://127.0.0.1:9/new.bin"));
        QVERIFY(added);
        QCOMPARE(screen.filter.itemAt(0), added);
    }

    // Speed and time left order running downloads by their figures; the downloads that have
    // none ("--") come after them, whichever way.
    void speedAndTimeLeftSort_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("first"); // the running download's place: "first" or "last"
        QTest::newRow("fastest first") << "speed_desc"
                                       << "first";
        QTest::newRow("slowest first: the ones without a speed before it") << "speed_asc"
                                                                           << "last";
        QTest::newRow("least time left first") << "timeleft_asc"
                                               << "first";
    }
    void speedAndTimeLeftSort() {
        QFETCH(QString, order);
        QFETCH(QString, first);
        // 4 MB paced at 128 KB/s is about 32 s of running, which keeps the download running with a
        // speed and a time left throughout the test.
        TestHttpServer server;
        QVERIFY(server.listen());
        // Running for a good while at a steady rate, so it has a speed and a time left.
        server.setRoute("/held.bin", {.body = TestHttpServer::makeBody(4 * 1024 * 1024),
                                      .chunkSize = 8 * 1024,
                                      .bytesPerSecond = 128 * 1024});
        Screen screen;
        DownloadItem* running = screen.env.manager->add(server.url("/held.bin").toString());
        // The order is applied only once the download shows bytes and a speed, so it has figures
        // to sort by.
        QTRY_VERIFY_WITH_TIMEOUT(running->receivedBytes() > 0 && running->speedBytesPerSecond() > 0,
                                 15000);
        screen.filter.setOrder(order);
        QCOMPARE(screen.filter.order(), order);
        // The running download is the only one with figures. For speed_asc the test expects it in
        // the last row, and for the other two in the first.
        const int at = first == "first" ? 0 : screen.filter.rowCount() - 1;
        QCOMPARE(screen.filter.itemAt(at), running);
        // Pausing ends the paced transfer before the server goes away.
        screen.env.manager->pause(running);
    }

    // Clicking a header: the same column turns the direction, another starts ascending, "added"
    // starts with the newest; the choice goes to the preference file and comes back from it.
    void theOrderIsChosenByColumnAndRemembered() {
        // The filter reads and writes its order through the settings store. The clicks go: name
        // ascending, name again descending, size ascending, added descending (newest first), added
        // again ascending, then status ascending.
        Screen screen;
        screen.filter.setSettings(screen.env.settings.get());
        QCOMPARE(screen.filter.order(), QStringLiteral("added_asc"));
        const QStringList clicks = {"name", "name", "size", "added", "added", "status"};
        const QStringList orders = {"name_asc",   "name_desc", "size_asc",
                                    "added_desc", "added_asc", "status_asc"};
        for (int i = 0; i < clicks.size(); ++i) {
            screen.filter.sortBy(clicks[i]);
            QCOMPARE(screen.filter.order(), orders[i]);
            QCOMPARE(screen.filter.sortColumn(), clicks[i]);
            QCOMPARE(screen.filter.sortDescending(), orders[i].endsWith(QLatin1String("_desc")));
        }
        // A name that is not one of the list's columns leaves the order as it was.
        screen.filter.sortBy(QStringLiteral("colour")); // not a column of the list
        QCOMPARE(screen.filter.order(), QStringLiteral("status_asc"));
        // QTRY is used because the store may save the order asynchronously.
        QTRY_COMPARE(screen.env.settings->listSort(), QStringLiteral("status_asc"));

        // A new store over the same file: the next start.
        SettingsStore again{PreferenceLocation(screen.env.ini)};
        QCoro::waitFor(again.load());
        QCOMPARE(again.listSort(), QStringLiteral("status_asc"));
        DownloadListFilter next;
        next.setSourceModel(&screen.model);
        next.setSettings(&again);
        QCOMPARE(next.order(), QStringLiteral("status_asc"));
        QCOMPARE(next.itemAt(0)->id(), QStringLiteral("dl-2")); // the completed one

        // A value the list does not know, written by hand, leaves the default order.
        QTemporaryDir handMade;
        const QString ini = handMade.filePath(QStringLiteral("prefs.ini"));
        {
            QSettings file(ini, QSettings::IniFormat);
            file.setValue(QStringLiteral("list_sort"), QStringLiteral("sideways"));
        }
        SettingsStore edited{PreferenceLocation(ini)};
        QCoro::waitFor(edited.load());
        DownloadListFilter third;
        third.setSourceModel(&screen.model);
        third.setSettings(&edited);
        QCOMPARE(third.order(), QStringLiteral("added_asc"));
    }

    // A failure refused by a real server reads as its reason in the rows and the details, the
    // link the engine logs with it left out, and a reason without that tail kept as it is.
    void failuresReadAsTheirReason_data() {
        // The second link holds a comma and "uri=" itself, and the shown reason must end at the
        // same place as for the plain link.
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not found") << 404 << "/gone.bin"
                                   << "Server returned HTTP 404";
        QTest::newRow("a link holding a comma and \"uri=\"") << 404 << "/a,%20uri=b/c.bin"
                                                             << "Server returned HTTP 404";
    }
    void failuresReadAsTheirReason() {
        QFETCH(int, httpStatus);
        QFETCH(QString, path);
        QFETCH(QString, reason);
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute(path, {.body = "no", .status = httpStatus});
        // The list starts empty, so the failed download is the model's only row.
        Screen screen(QList<SavedDownload>{});
        DownloadItem* item = screen.env.manager->add(server.url(path).toString());
        QVERIFY(item);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Failed, 20000);
        // The engine's own text goes on past the reason; the screens show the reason alone.
        QVERIFY2(item->errorText().startsWith(reason + QStringLiteral(", ")),
                 qPrintable(item->errorText()));
        const int row = static_cast<int>(screen.env.manager->items().indexOf(item));
        QCOMPARE(screen.model.index(row).data(DownloadListModel::ErrorRole).toString(), reason);
        DownloadFigures figures;
        figures.setItem(item);
        QCOMPARE(figures.error(), reason);
    }

    void readableErrorKeepsTheWholeReason_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("shown");
        // A line break and the blank after it join into one space. A ", uri=" tail is dropped, and
        // the comma inside the brackets before it stays.
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("a reason alone") << "Disk full"
                                        << "Disk full";
        QTest::newRow("a reason over lines") << "The server refused the download:\n sign in again"
                                             << "The server refused the download: sign in again";
        QTest::newRow("the engine's tail") << "Too many redirects (more than 10), uri=http://h/x"
                                           << "Too many redirects (more than 10)";
    }
    void readableErrorKeepsTheWholeReason() {
        QFETCH(QString, error);
        QTEST(readableError(error), "shown");
    }

    // The red of a failure stays readable (WCAG contrast of at least 4.5:1) on every fill a row or
    // a card can have on the dark panel.
    void failureTextContrastsWithEveryRowFill_data() {
        // Each name is a colour property of the dark theme data, looked up by name at run time.
        QTest::addColumn<QString>("fill");
        for (const char* fill : {"panel", "selectedFill", "focusedFill", "selectedCard",
                                 "focusedCard", "surface", "tile"})
            QTest::newRow(fill) << QString::fromLatin1(fill);
    }
    void failureTextContrastsWithEveryRowFill() {
        QFETCH(QString, fill);
        AppTheme theme;
        const ThemeData& dark = *theme.dark();
        const QColor panel = dark.panel;
        // An unknown property name gives an invalid QVariant, so the colour is invalid and the
        // QVERIFY catches a mistyped name.
        const QColor over = dark.property(fill.toLatin1().constData()).value<QColor>();
        QVERIFY(over.isValid());
        // A translucent fill is seen over the panel.
        const auto blend = [](const QColor& top, const QColor& under) {
            const double a = top.alphaF();
            return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                                    float(top.greenF() * a + under.greenF() * (1 - a)),
                                    float(top.blueF() * a + under.blueF() * (1 - a)));
        };
        // The failure text colour against the fill as seen must reach 4.5:1. The failure message
        // shows the ratio to two decimals.
        const double ratio = contrastRatio(dark.dangerText, blend(over, panel));
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
    }

    // Each state's label is readable on its pill: the state's colour on a faint fill of it,
    // over the panel.
    void statusLabelsContrastWithTheirPills_data() {
        QTest::addColumn<int>("state"); // a ShownState
        QTest::newRow("queued") << int(ShownState::Queued);
        QTest::newRow("downloading") << int(ShownState::Downloading);
        QTest::newRow("paused") << int(ShownState::Paused);
        QTest::newRow("completed") << int(ShownState::Completed);
        QTest::newRow("failed") << int(ShownState::Failed);
        QTest::newRow("stopped") << int(ShownState::Stopped);
        QTest::newRow("waiting to retry") << int(ShownState::WaitingToRetry);
        QTest::newRow("needs approval") << int(ShownState::NeedsApproval);
    }
    void statusLabelsContrastWithTheirPills() {
        QFETCH(int, state);
        AppTheme theme;
        const QColor panel = theme.dark()->panel;
        // StatusLook::color() is called without an instance and gives the state's colour. The
        // pill's fill is the same colour mixed at 14 % with 86 % panel.
        const QColor text = StatusLook::color(ShownState(state));
        // The pill's fill: the colour at 14 % over the panel.
        const QColor pill = QColor::fromRgbF(float(text.redF() * 0.14 + panel.redF() * 0.86),
                                             float(text.greenF() * 0.14 + panel.greenF() * 0.86),
                                             float(text.blueF() * 0.14 + panel.blueF() * 0.86));
        const double ratio = contrastRatio(text, pill);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1:1").arg(ratio, 0, 'f', 2)));
    }

    // What a download's commands can do in each state, read three ways that must agree: the
    // list's roles (rows and cards), DownloadFigures (the row menu and the details panel) and the
    // commands themselves, which act exactly when they may.
    void whatADownloadCanDo_data() {
        // Each flag is checked three ways, through the model's roles, through DownloadFigures, and
        // through the commands acting. "running" and "asked" are added during the test, and the
        // rest come from mixedList().
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("canStart");
        QTest::addColumn<bool>("canPause");
        QTest::addColumn<bool>("canStop");
        QTest::addColumn<bool>("canOpenLocation");

        QTest::newRow("queued: start") << "dl-0" << true << false << false << false;
        // dl-1 holds 500 bytes, so its stop is handed on through stopRequested instead of being
        // done. The site's request holds none and stops straight to Queued.
        QTest::newRow("paused: start or stop") << "dl-1" << true << false << true << false;
        QTest::newRow("completed: open its location only")
            << "dl-2" << false << false << false << true;
        QTest::newRow("failed: start again") << "dl-3" << true << false << false << false;
        QTest::newRow("running: pause or stop") << "running" << false << true << true << false;
        QTest::newRow("asked for by a web page: the user's start answers it")
            << "asked" << true << false << true << false;
    }
    void whatADownloadCanDo() {
        QFETCH(QString, id);
        QFETCH(bool, canStart);
        QFETCH(bool, canPause);
        QFETCH(bool, canStop);
        QFETCH(bool, canOpenLocation);
        TestHttpServer server;
        QVERIFY(server.listen());
        // The held route keeps the running download running, and gives any download started by a
        // command a server that holds it open.
        TestHttpServer::Route held;
        held.body = TestHttpServer::makeBody(256 * 1024);
        held.stallAfterBytes = 64 * 1024;
        server.setRoute("/held.bin", held);
        QList<SavedDownload> saved = mixedList();
        for (SavedDownload& d : saved)
            d.url = server.url("/held.bin").toString();
        Screen screen(saved);
        DownloadCommands commands;
        commands.setManager(screen.env.manager.get());
        DownloadItem* item = nullptr;
        if (id == "running") {
            item = screen.env.manager->add(server.url("/held.bin").toString());
            QTRY_COMPARE(item->status(), Status::Downloading);
        } else if (id == "asked") {
            DownloadRequest request;
            request.url = server.url("/held.bin").toString();
            request.askedBy = QStringLiteral("https://site.example");
            item = screen.env.manager->add(request);
        } else {
            item = screen.item(id);
        }
        QVERIFY(item);
        // The model's row is the item's index in the manager, and ItemRole gives the item itself.
        const int row = static_cast<int>(screen.env.manager->items().indexOf(item));
        const QModelIndex at = screen.model.index(row);
        QCOMPARE(at.data(DownloadListModel::ItemRole).value<DownloadItem*>(), item);
        QCOMPARE(at.data(DownloadListModel::CanStartRole).toBool(), canStart);
        QCOMPARE(at.data(DownloadListModel::CanPauseRole).toBool(), canPause);
        QCOMPARE(at.data(DownloadListModel::CanStopRole).toBool(), canStop);
        QCOMPARE(at.data(DownloadListModel::CanOpenLocationRole).toBool(), canOpenLocation);
        DownloadFigures figures;
        figures.setItem(item);
        QCOMPARE(figures.canStart(), canStart);
        QCOMPARE(figures.canPause(), canPause);
        QCOMPARE(figures.canStop(), canStop);
        QCOMPARE(figures.canOpenLocation(), canOpenLocation);

        // A command that may not act leaves the download as it is; one that may, acts.
        const Status before = item->status();
        commands.pause(item);
        QCOMPARE(item->status(), canPause ? Status::Paused : before);
        if (!canPause) {
            // Received data is not discarded without a question: that stop is handed on.
            QSignalSpy handedOn(&commands, &DownloadCommands::stopRequested);
            // The bytes are read before the stop: with data held, a permitted stop emits one
            // stopRequested and changes nothing; with none, it goes to Queued.
            const bool holdsData = item->receivedBytes() > 0;
            commands.stop(item);
            QCOMPARE(item->status(), canStop && !holdsData ? Status::Queued : before);
            QCOMPARE(handedOn.count(), canStop && holdsData ? 1 : 0);
        }
        if (!canPause && !canStop) {
            commands.start(item);
            if (canStart)
                QTRY_COMPARE(item->status(), Status::Downloading);
            else
                QCOMPARE(item->status(), before);
        }
        // Disposing ends the held runs before the server is destroyed.
        screen.env.manager->dispose();
    }

    // Opening a download's location and deleting it are the main screen's commands, handed on.
    void commandsHandOnLocationAndDeletion() {
        // Neither command acts on the list. openLocation() hands the item on, and remove() hands
        // on a one-item QObject list, so the count stays at 5.
        Screen screen;
        DownloadCommands commands;
        commands.setManager(screen.env.manager.get());
        QSignalSpy located(&commands, &DownloadCommands::openLocationRequested);
        QSignalSpy deleted(&commands, &DownloadCommands::deleteRequested);
        commands.openLocation(screen.item("dl-2"));
        commands.remove(screen.item("dl-3"));
        QCOMPARE(located.count(), 1);
        QCOMPARE(located[0][0].value<DownloadItem*>(), screen.item("dl-2"));
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted[0][0].value<QList<QObject*>>(), QList<QObject*>{screen.item("dl-3")});
        QCOMPARE(screen.env.manager->count(), 5); // nothing removed here
    }

    // A state change updates its row alone, naming the roles whose values changed.
    void aChangeUpdatesOneRowWithItsRoles() {
        // Stopping the paused dl-1 (500 of 1000) makes it queued with 0 of 1000. The one
        // dataChanged covers row 1 only and names every role that changed: status, received bytes,
        // progress and its text, the size text, whether it can stop, and the shown state.
        Screen screen;
        QSignalSpy changed(&screen.model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&screen.model, &QAbstractItemModel::modelAboutToBeReset);
        screen.env.manager->stop(screen.item("dl-1")); // paused 500 of 1000 -> queued 0 of 1000
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), 1);
        QCOMPARE(changed[0][1].toModelIndex().row(), 1);
        QList<int> roles = changed[0][2].value<QList<int>>();
        std::sort(roles.begin(), roles.end());
        QCOMPARE(roles,
                 (QList<int>{DownloadListModel::StatusRole, DownloadListModel::ReceivedBytesRole,
                             DownloadListModel::ProgressRole, DownloadListModel::ProgressTextRole,
                             DownloadListModel::SizeTextRole, DownloadListModel::CanStopRole,
                             DownloadListModel::ShownStateRole}));
        // The size text shows the stop's discard: 0 of the 1000 bytes.
        QCOMPARE(screen.model.index(1).data(DownloadListModel::SizeTextRole).toString(),
                 QStringLiteral("0 B / 1000 B"));
        // A change that alters nothing shown emits nothing.
        changed.clear();
        // Stopping an already queued download changes nothing shown, so there is no dataChanged
        // and no reset.
        screen.env.manager->stop(screen.item("dl-1"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(reset.count(), 0);
    }

    // Many changes of a running download's figures in a row show once, as they are then, and
    // the figures of all rows show together; a new state shows at once, with the figures held.
    void runningFiguresShowTogetherAndStatesAtOnce() {
        // Ten rounds of byte changes on two rows are emitted in quick succession. The test expects
        // no dataChanged while they run, then one per row carrying the final figures: 600 of 1000
        // for dl-1, and 10 more bytes than before for dl-4.
        Screen screen;
        DownloadItem* first = screen.item("dl-1"); // paused, 500 of 1000
        DownloadItem* second = screen.item("dl-4");
        const qint64 secondBytes = second->receivedBytes();
        QSignalSpy changed(&screen.model, &QAbstractItemModel::dataChanged);
        for (qint64 bytes = 510; bytes <= 600; bytes += 10) {
            first->setReceivedBytes(bytes);
            emit screen.env.manager->itemChanged(first);
            second->setReceivedBytes(second->receivedBytes() + 1);
            emit screen.env.manager->itemChanged(second);
        }
        QCOMPARE(changed.count(), 0); // not while the changes keep coming
        QTRY_COMPARE(changed.count(), 2);
        // The two updates are for rows 1 and 4 in either order, so their sum of 5 checks both.
        QCOMPARE(changed[0][0].toModelIndex().row() + changed[1][0].toModelIndex().row(), 1 + 4);
        QCOMPARE(screen.model.index(1).data(DownloadListModel::SizeTextRole).toString(),
                 QStringLiteral("600 B / 1000 B"));
        QCOMPARE(screen.model.index(1).data(DownloadListModel::ReceivedBytesRole).toLongLong(),
                 600);
        QCOMPARE(screen.model.index(4).data(DownloadListModel::ReceivedBytesRole).toLongLong(),
                 secondBytes + 10);

        // Held figures go with a new state, which shows at once.
        changed.clear();
        first->setReceivedBytes(700);
        emit screen.env.manager->itemChanged(first);
        first->setStatus(Status::Failed);
        first->setError(QStringLiteral("No data received for 30 seconds"));
        emit screen.env.manager->itemChanged(first);
        QCOMPARE(changed.count(), 1);
        const QList<int> roles = changed[0][2].value<QList<int>>();
        QVERIFY(roles.contains(DownloadListModel::StatusRole));
        QVERIFY(roles.contains(DownloadListModel::SizeTextRole));
        QCOMPARE(screen.model.index(1).data(DownloadListModel::SizeTextRole).toString(),
                 QStringLiteral("700 B / 1000 B"));
    }

    // A bar moves only by what it can show: a thousandth of its length.
    void progressChangesTooSmallToShowAreNotAnnounced() {
        // 5000000 of 10000000 is exactly 0.5. A change of 100 bytes moves it by 0.00001, too small
        // to announce, and the role still reads 0.5. 5015000 gives 0.5015, which is announced and
        // read as 0.501.
        Screen screen({{.id = "dl-0",
                        .status = "paused",
                        .receivedBytes = 5000000,
                        .totalBytes = 10000000,
                        .fileName = "big.bin"}});
        DownloadItem* item = screen.item("dl-0");
        QSignalSpy changed(&screen.model, &QAbstractItemModel::dataChanged);
        item->setReceivedBytes(5000100);
        emit screen.env.manager->itemChanged(item);
        QTRY_COMPARE(changed.count(), 1);
        QVERIFY(!changed[0][2].value<QList<int>>().contains(DownloadListModel::ProgressRole));
        QCOMPARE(screen.model.index(0).data(DownloadListModel::ProgressRole).toDouble(), 0.5);
        changed.clear();
        item->setReceivedBytes(5015000);
        emit screen.env.manager->itemChanged(item);
        QTRY_COMPARE(changed.count(), 1);
        QVERIFY(changed[0][2].value<QList<int>>().contains(DownloadListModel::ProgressRole));
        QCOMPARE(screen.model.index(0).data(DownloadListModel::ProgressRole).toDouble(), 0.501);
    }

    // 512 KB in 32 KB chunks with 100 ms between them takes about 1.6 s, long enough for several
    // figure updates while it runs.
    void receivedChunksUpdateOnlyTheRunningRow() {
        TestHttpServer server;
        QVERIFY(server.listen());
        TestHttpServer::Route slow;
        slow.body = TestHttpServer::makeBody(512 * 1024);
        slow.chunkSize = 32 * 1024;
        // Long enough for several of the manager's ticks, which carry the running figures.
        slow.chunkDelayMs = 100;
        server.setRoute("/slow.bin", slow);
        Screen screen;
        QSignalSpy changed(&screen.model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&screen.model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&screen.model, &QAbstractItemModel::modelAboutToBeReset);
        DownloadItem* item = screen.env.manager->add(server.url("/slow.bin").toString());
        // The new download is appended as row 5, after the five saved ones, and rowsInserted names
        // that row as the first of the range.
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted[0][1].toInt(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 10000);
        // Every update while it runs names row 5 alone, and at least one names the received bytes.
        QVERIFY(changed.count() > 3);
        bool sawBytes = false;
        for (const auto& signal : std::as_const(changed)) {
            QCOMPARE(signal[0].toModelIndex().row(), 5);
            QCOMPARE(signal[1].toModelIndex().row(), 5);
            sawBytes = sawBytes ||
                       signal[2].value<QList<int>>().contains(DownloadListModel::ReceivedBytesRole);
        }
        QVERIFY(sawBytes);
        QCOMPARE(screen.model.index(5).data(DownloadListModel::SizeTextRole).toString(),
                 QStringLiteral("512 KB / 512 KB"));
        // Removing takes out its row alone.
        QSignalSpy removed(&screen.model, &QAbstractItemModel::rowsRemoved);
        // Removing dl-2 takes out row 2 alone. The count goes back to 5 and the new download moves
        // up to row 4, all without a reset.
        screen.env.manager->remove(screen.item("dl-2"), false);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed[0][1].toInt(), 2);
        QCOMPARE(screen.model.rowCount(), 5);
        QCOMPARE(screen.model.index(4).data(DownloadListModel::ItemRole).value<DownloadItem*>(),
                 item);
        QCOMPARE(reset.count(), 0);
    }

    void aDownloadLeavesItsSectionWhenItCompletes() {
        TestHttpServer server;
        QVERIFY(server.listen());
        TestHttpServer::Route held;
        held.body = TestHttpServer::makeBody(128 * 1024);
        // The server holds the connection after 16 KB, so the download can be ticked and focused
        // inside the Downloading section before it completes.
        held.stallAfterBytes = 16 * 1024;
        server.setRoute("/held.bin", held);
        Screen screen;
        screen.filter.setSection(DownloadListFilter::Downloading);
        DownloadItem* item = screen.env.manager->add(server.url("/held.bin").toString());
        QTRY_COMPARE(screen.selection.visibleCount(), 1);
        screen.selection.toggle(item, true);
        screen.selection.focus(item);
        // stalledCount() reaching 1 shows the server is holding this download, and releasing it
        // lets the transfer finish.
        QTRY_COMPARE(server.stalledCount(), 1);
        server.releaseStalled();
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 10000);
        // On completion the download leaves the Downloading section, and its tick and focus go
        // with it.
        QCOMPARE(screen.selection.visibleCount(), 0);
        QCOMPARE(screen.selection.selectedIds(), QStringList());
        QCOMPARE(screen.selection.focusedId(), QString());
    }

    void doubleClickOpensACompletedFileAndFocusesOthers() {
        OpenedFiles opened;
        // With a "file" handler set, QDesktopServices::openUrl calls opened.open instead of
        // starting a desktop program; the handler is removed again at the end.
        QDesktopServices::setUrlHandler("file", &opened, "open");
        Screen screen;
        // A completed download is opened from its saved path and activate() returns true, leaving
        // the focus unset. A paused download opens nothing, returns false and takes the focus.
        QVERIFY(screen.selection.activate(screen.item("dl-2")));
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile("/tmp/dl-2.bin")});
        QCOMPARE(screen.selection.focusedId(), QString());
        QVERIFY(!screen.selection.activate(screen.item("dl-1")));
        QCOMPARE(opened.urls.size(), 1);
        QCOMPARE(screen.selection.focusedId(), QStringLiteral("dl-1"));
        QDesktopServices::unsetUrlHandler("file");
    }

    void keysMoveTheFocusAndTick() {
        Screen screen;
        // moveFocus() gives the new row. With nothing focused, the first step lands on row 0, and
        // a step of 10 stops at the last row, 4. tickFocused() toggles the focused dl-3 on and
        // then off.
        QCOMPARE(screen.selection.moveFocus(1), 0); // nothing focused: the first row
        QCOMPARE(screen.selection.moveFocus(1), 1);
        QCOMPARE(screen.selection.moveFocus(10), 4); // stops at the last row
        QCOMPARE(screen.selection.moveFocus(-1), 3);
        screen.selection.tickFocused();
        QCOMPARE(screen.selection.selectedIds(), QStringList{"dl-3"});
        screen.selection.tickFocused();
        QCOMPARE(screen.selection.selectedIds(), QStringList());
        screen.filter.setSection(DownloadListFilter::Failed);
        // Failed shows only dl-3, which is row 0 there. The empty Downloading section gives -1.
        QCOMPARE(screen.selection.moveFocus(-1), 0);
        screen.filter.setSection(DownloadListFilter::Downloading);
        QCOMPARE(screen.selection.moveFocus(1), -1);
    }

    void copyLinkPutsTheLinkOnTheClipboard() {
        Screen screen;
        DownloadCommands commands;
        // No manager is set on these commands; copying needs only the item's link.
        commands.copyLink(screen.item("dl-4"));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("http://media.example/clip?id=4"));
    }
};

// QTEST_MAIN creates the application object and runs every test slot. The .moc include is needed
// because Q_OBJECT classes are declared in this .cpp file.
QTEST_MAIN(TestDownloadsList)
#include "tst_downloads_list.moc"
