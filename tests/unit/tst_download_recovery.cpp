// Downloads that meet a bad network: they try again by themselves from the bytes on disk,
// reconnect after a stall, go at once when the network is back, and take a new link.
#include "support/engine_env.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace kvt;
using namespace kvt::test;
using namespace std::chrono_literals;

namespace {

// Answers the requests of one path in turn with the routes given; the last one stays.
class Script : public QObject {
public:
    // Installs the first route at once, so the path is answered before any request arrives. Each
    // request to the path then picks its route by count: with routes {a, b, c}, the first request
    // gets a (index min(1,3)-1 = 0), the second gets b, and the fourth and later get c (min(4,3)-1
    // = 2). The list must not be empty, since first() and the index both assume one route.
    Script(TestHttpServer& server, QString path, QList<TestHttpServer::Route> routes)
        : m_server(server), m_path(std::move(path)), m_routes(std::move(routes)) {
        m_server.setRoute(m_path, m_routes.first());
        // The clock starts when the script is made, so the first recorded time is measured from
        // construction; only the differences between times are used.
        m_clock.start();
        // The server takes its copy of the route after announcing the request.
        connect(&m_server, &TestHttpServer::requestReceived, this,
                [this](const RecordedRequest& request) {
                    // Several scripts can share the one server (controlsCancelTheWait makes two),
                    // so requests for other paths are left to their own scripts.
                    if (request.path != m_path)
                        return;
                    // The time is appended before the index is worked out, so the list size is
                    // this request's 1-based number.
                    m_times.append(m_clock.elapsed());
                    const qsizetype next = std::min<qsizetype>(m_times.size(), m_routes.size()) - 1;
                    // A copy, so the beforeEach callback changes only this answer and each request
                    // starts again from the route as it was given.
                    TestHttpServer::Route route = m_routes[next];
                    if (m_before)
                        m_before(route);
                    m_server.setRoute(m_path, route);
                });
    }

    // Counts only requests to this script's path since the script was made; init() clearing the
    // server's records does not reset it.
    int requests() const { return static_cast<int>(m_times.size()); }
    // Milliseconds between the nth request and the one before it.
    qint64 gapBefore(int n) const { return m_times[n] - m_times[n - 1]; }
    // Changes each route just before it answers (e.g. a date made at that moment).
    void beforeEach(std::function<void(TestHttpServer::Route&)> change) {
        // Replaces any earlier callback; it runs on the copy for every request, including the
        // first one answered by the script's handler.
        m_before = std::move(change);
    }

private:
    // Held by reference, so the server must outlive the script; the connection uses the script as
    // its context and ends when the script is destroyed.
    TestHttpServer& m_server;
    QString m_path;
    QList<TestHttpServer::Route> m_routes;
    QElapsedTimer m_clock;
    QList<qint64> m_times;
    std::function<void(TestHttpServer::Route&)> m_before;
};

// A route that answers with the given status and a short body; the headers replace any that
// bodyRoute set.
TestHttpServer::Route status(int code, HeaderList headers = {}) {
    TestHttpServer::Route route = bodyRoute("not now\n");
    route.status = code;
    route.headers = std::move(headers);
    return route;
}

// Formats the time as an HTTP date in UTC. The C locale keeps the day and month names in English
// whatever the machine's locale, and the format drops milliseconds.
QByteArray httpDate(const QDateTime& time) {
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// One entry per request, in order; a request without a Range header gives an empty entry, as the
// first request of a download shows in the expectations below.
QStringList rangesOf(const QList<RecordedRequest>& requests) {
    QStringList ranges;
    for (const RecordedRequest& request : requests)
        ranges.append(QString::fromLatin1(request.header("range")));
    return ranges;
}

} // namespace

// Each test drives a fresh EngineEnv against one shared local HTTP server and checks the requests
// the server recorded, the item's state history and the files on disk.
class TestDownloadRecovery : public QObject {
    Q_OBJECT

    TestHttpServer server;

private slots:
    // The server listens once for the whole run; each test sets the routes for its own paths.
    void initTestCase() { QVERIFY(server.listen()); }
    // Clearing the records before each test keeps requestsFor counts to the current test's
    // requests.
    void init() { server.clearRequests(); }
    // Releases any connection a stalling route still holds, so it cannot carry over into the next
    // test.
    void cleanup() { server.releaseStalled(); }

    // A connection cut twice in the middle of the body: each attempt resumes from the file.
    void aConnectionCutTwiceResumesByItself() {
        // 1 MiB body, so both cuts fall well inside it.
        const QByteArray body = TestHttpServer::makeBody(1024 * 1024, 61);
        TestHttpServer::Route first = bodyRoute(body), second = first, third = first;
        // The first cut is after 300000 bytes of the full body; the second answer starts at 300000
        // and is cut 200000 bytes later, at 500000, so the third request must ask for
        // bytes=500000-.
        first.dropAfterBytes = 300000;
        second.dropAfterBytes = 200000; // of the rest, from byte 300000
        Script script(server, QStringLiteral("/cut.bin"), {first, second, third});
        EngineEnv env;
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/cut.bin")).toString());
        ItemStates states(item);
        // The two cuts would fail the download for good if it did not retry, so completing within
        // the timeout shows it retried by itself.
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 20000);

        QCOMPARE(rangesOf(server.requestsFor(QStringLiteral("/cut.bin"))),
                 (QStringList{"", "bytes=300000-", "bytes=500000-"}));
        QCOMPARE(sha256(fileContent(*item->savedPath())), sha256(body));
        // Only the finished file is left in the folder: no second copy of the partial file
        // remains.
        QCOMPARE(filesIn(env.downloads), QStringList{QStringLiteral("cut.bin")});
        // Each cut came after progress, so each wait is a first attempt again.
        QCOMPARE(states.retryTexts().size(), 2);
        for (const QString& text : states.retryTexts())
            QVERIFY2(text.endsWith(QLatin1String("(attempt 1 of 5)")), qPrintable(text));
        // The attempt counter is back to zero once the download completes.
        QCOMPARE(item->retryAttempt(), 0);
        QVERIFY(!item->error());
        // Completion is reported exactly once, despite three requests.
        QCOMPARE(env.completed.size(), 1);
    }

    // A busy server's Retry-After is honoured, in seconds or as a date.
    void retryAfterIsHonoured_data() {
        QTest::addColumn<bool>("asDate");
        QTest::newRow("seconds") << false;
        QTest::newRow("date") << true;
    }

    void retryAfterIsHonoured() {
        QFETCH(bool, asDate);
        const QByteArray body = TestHttpServer::makeBody(64 * 1024, 67);
        const QString path = QStringLiteral("/busy.bin");
        // The first answer is a 503 asking for a two-second wait; the second serves the body.
        Script script(server, path, {status(503, {{"Retry-After", "2"}}), bodyRoute(body)});
        if (asDate) {
            script.beforeEach([](TestHttpServer::Route& route) {
                if (route.status == 503) // three seconds ahead, to the whole second
                    route.headers = {
                        {"Retry-After", httpDate(QDateTime::currentDateTimeUtc().addSecs(3))}};
            });
        }
        EngineEnv env; // its own backoff would call back after 20 ms
        DownloadItem* item = env.manager->add(server.url(path).toString());
        ItemStates states(item);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 15000);
        QCOMPARE(script.requests(), 2);
        // The gap from the first request to the second must be close to the two seconds asked for;
        // 100 ms of slack allows for timer rounding. In the date row the whole-second date lies
        // between two and three seconds ahead, so the same bound holds.
        QVERIFY2(script.gapBefore(1) >= 1900, QByteArray::number(script.gapBefore(1)));
        QCOMPARE(fileContent(*item->savedPath()), body);

        const QStringList texts = states.retryTexts();
        QCOMPARE(texts.size(), 1);
        // The wait in the text is only exact for the seconds row; a date rounded to the second
        // gives a varying number.
        if (!asDate)
            QCOMPARE(texts[0], QStringLiteral("Retrying in 2 s (attempt 1 of 5)"));
        // The first recorded state with an attempt counter set is the wait itself: while waiting
        // the download shows as Queued, with the limit of five attempts and the 503 as its error.
        const auto waiting = std::find_if(states.states.begin(), states.states.end(),
                                          [](const auto& s) { return s.retryAttempt > 0; });
        QCOMPARE(waiting->status, Status::Queued);
        QCOMPARE(waiting->retryAttempts, 5);
        QVERIFY(waiting->error.startsWith(QLatin1String("Server returned HTTP 503")));
    }

    // Failures that another attempt cannot mend fail at once, after one request.
    void permanentFailuresFailAtOnce_data() {
        QTest::addColumn<int>("code");
        QTest::newRow("404") << 404;
        QTest::newRow("403") << 403;
        QTest::newRow("410") << 410;
        QTest::newRow("501") << 501;
    }

    void permanentFailuresFailAtOnce() {
        QFETCH(int, code);
        // Each code gets its own path, so the rows do not share a route or recorded requests.
        const QString path = QStringLiteral("/gone-%1").arg(code);
        server.setRoute(path, status(code));
        EngineEnv env;
        DownloadItem* item = env.manager->add(server.url(path).toString());
        ItemStates states(item);
        QTRY_COMPARE(item->status(), Status::Failed);
        // The error text names the code and the full link, which becomes the download's final
        // error.
        QCOMPARE(item->errorText(), QStringLiteral("Server returned HTTP %1, uri=%2")
                                        .arg(code)
                                        .arg(server.url(path).toString()));
        // One request only: none of these codes is tried again.
        QCOMPARE(server.requestsFor(path).size(), 1);
        QVERIFY(states.retryTexts().isEmpty());
    }

    void withTheSwitchOffATransientFailureFailsAtOnce() {
        const QString path = QStringLiteral("/unavailable");
        server.setRoute(path, status(503));
        EngineEnv env;
        // waitFor blocks until the setting is stored, so it is already off when the download's
        // first request fails.
        QCoro::waitFor(env.settings->setAutoRetry(false));
        DownloadItem* item = env.manager->add(server.url(path).toString());
        ItemStates states(item);
        QTRY_COMPARE(item->status(), Status::Failed);
        QVERIFY(item->errorText().startsWith(QLatin1String("Server returned HTTP 503, uri=")));
        // 503 is retried when the switch is on (retryAfterIsHonoured), so a single request here
        // shows the switch is what stopped it.
        QCOMPARE(server.requestsFor(path).size(), 1);
        QVERIFY(states.retryTexts().isEmpty());
    }

    // Attempts that get nowhere count up to the last; its error is the download's.
    void theLastAttemptsFailureStands() {
        const QString path = QStringLiteral("/always-busy");
        // Every request gets a 502, so no attempt can succeed.
        server.setRoute(path, status(502));
        EngineEnv env;
        DownloadItem* item = env.manager->add(server.url(path).toString());
        ItemStates states(item);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Failed, 15000);
        QCOMPARE(server.requestsFor(path).size(), 6); // the first run and five attempts
        QStringList attempts;
        for (const QString& text : states.retryTexts())
            attempts.append(text.mid(text.indexOf(u'(')));
        QCOMPARE(attempts, (QStringList{"(attempt 1 of 5)", "(attempt 2 of 5)", "(attempt 3 of 5)",
                                        "(attempt 4 of 5)", "(attempt 5 of 5)"}));
        QVERIFY(item->errorText().startsWith(QLatin1String("Server returned HTTP 502, uri=")));
        // After the last failure the attempt counter is reset to zero while the error stays.
        QCOMPARE(item->retryAttempt(), 0);
        // The failure is also what was saved for the download.
        QCOMPARE(env.saved().value(0).status, QStringLiteral("failed"));

        // The user's Retry starts a new round of attempts.
        server.setRoute(path, bodyRoute("here now"));
        // Starting the failed item again serves the body now set on the path, so it completes.
        env.manager->start(item);
        QTRY_COMPARE(item->status(), Status::Completed);
    }

    // A transfer that receives nothing reconnects from the bytes on disk; when the last attempt
    // stalls too, its message stands.
    void aStallReconnects_data() {
        QTest::addColumn<bool>("stallsEveryTime");
        QTest::newRow("once") << false;
        QTest::newRow("every time") << true;
    }

    void aStallReconnects() {
        QFETCH(bool, stallsEveryTime);
        const QByteArray body = TestHttpServer::makeBody(512 * 1024, 71);
        TestHttpServer::Route stalls = bodyRoute(body);
        // Zero means the route sends nothing before stalling; 100000 lets the first answer get
        // that far before it stops.
        stalls.stallAfterBytes = stallsEveryTime ? 0 : 100000;
        const QString path = QStringLiteral("/stall.bin");
        // With stallsEveryTime both routes stall, and the last one stays for every further
        // request; otherwise the second request gets the whole body.
        Script script(server, path, {stalls, stallsEveryTime ? stalls : bodyRoute(body)});
        DownloadManagerOptions options = quickRetries();
        // The 300 ms timeout gives the "0.3 seconds" in the messages below.
        options.transferTimeout = 300ms;
        // With two attempts, a transfer that always stalls makes three requests (the first run and
        // two attempts) and shows two retry texts.
        options.retry.attempts = 2;
        EngineEnv env(options);
        DownloadItem* item = env.manager->add(server.url(path).toString());
        ItemStates states(item);
        if (stallsEveryTime) {
            QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Failed, 10000);
            QCOMPARE(item->errorText(), QStringLiteral("No data received for 0.3 seconds"));
            QCOMPARE(script.requests(), 3);
            QCOMPARE(states.retryTexts().size(), 2);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 10000);
        // The reconnect asks for the rest from the 100000 bytes already on disk.
        QCOMPARE(rangesOf(server.requestsFor(path)), (QStringList{"", "bytes=100000-"}));
        QCOMPARE(sha256(fileContent(*item->savedPath())), sha256(body));
        QCOMPARE(states.retryTexts().size(), 1);
        const auto waiting = std::find_if(states.states.begin(), states.states.end(),
                                          [](const auto& s) { return s.retryAttempt > 0; });
        // The error shown during the wait is the stall's message.
        QCOMPARE(waiting->error, QStringLiteral("No data received for 0.3 seconds"));
    }

    // The stall timeout is the user's setting.
    void theStallTimeoutIsTheSetting() {
        // Sends 1000 bytes and then holds the connection open with nothing more.
        TestHttpServer::Route stalls = bodyRoute(TestHttpServer::makeBody(100000, 73));
        stalls.stallAfterBytes = 1000;
        server.setRoute(QStringLiteral("/slow-to-stall.bin"), stalls);
        DownloadManagerOptions options = quickRetries();
        // With the option cleared the stall timeout comes from the settings instead.
        options.transferTimeout.reset();
        EngineEnv env(options);
        // With auto retry off the first stall fails the download, so the elapsed time measures one
        // timeout.
        QCoro::waitFor(env.settings->setAutoRetry(false));
        QCoro::waitFor(env.settings->setStallTimeoutSeconds(1)); // taken as the least, 5
        QElapsedTimer timer;
        timer.start();
        DownloadItem* item =
            env.manager->add(server.url(QStringLiteral("/slow-to-stall.bin")).toString());
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Failed, 20000);
        QCOMPARE(item->errorText(), QStringLiteral("No data received for 5 seconds"));
        // The failure cannot come before about five seconds, the least timeout the setting allows;
        // 100 ms of slack for timers.
        QVERIFY2(timer.elapsed() >= 4900, QByteArray::number(timer.elapsed()));
        // The bytes that came before the stall are still counted.
        QCOMPARE(item->receivedBytes(), 1000);
    }

    // Pause, stop and remove take a download out of its wait: its attempt never comes.
    void controlsCancelTheWait_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("pause") << "pause";
        QTest::newRow("stop") << "stop";
        QTest::newRow("remove") << "remove";
    }

    void controlsCancelTheWait() {
        QFETCH(QString, action);
        const QByteArray body = TestHttpServer::makeBody(50000, 79);
        // Both paths first answer 503 and then the body; the victim is the download whose wait
        // gets cancelled.
        Script victim(server, QStringLiteral("/victim.bin"), {status(503), bodyRoute(body)});
        Script witness(server, QStringLiteral("/witness.bin"), {status(503), bodyRoute(body)});
        // Retries come 300 ms after a failure.
        EngineEnv env(quickRetries(300ms));
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/victim.bin")).toString());
        // Attempt 1 being scheduled means the first request failed and the wait has begun.
        QTRY_COMPARE(item->retryAttempt(), 1);
        QCOMPARE(item->status(), Status::Queued);
        QVERIFY(item->waiting());
        QVERIFY(item->nextAttemptAt() > QDateTime::currentDateTime());
        // A waiting download counts as pausable, so all three actions apply to it.
        QVERIFY(DownloadManager::isPausable(item));
        if (action == QLatin1String("pause"))
            env.manager->pause(item);
        else if (action == QLatin1String("stop"))
            env.manager->stop(item);
        else
            env.manager->remove(item, true);

        // A download that failed later with the same wait has its attempt after the victim's
        // would have been.
        DownloadItem* later =
            env.manager->add(server.url(QStringLiteral("/witness.bin")).toString());
        // The witness failed after the victim, so once its retry completes the victim's attempt
        // would also have been due.
        QTRY_COMPARE_WITH_TIMEOUT(later->status(), Status::Completed, 10000);
        QCOMPARE(witness.requests(), 2);
        // One request: the victim's scheduled attempt never came.
        QCOMPARE(victim.requests(), 1);
        if (action == QLatin1String("remove")) {
            // Only the witness is left in the list.
            QCOMPARE(env.manager->count(), 1);
            return;
        }
        QVERIFY(!item->waiting());
        QCOMPARE(item->retryAttempt(), 0);
        QVERIFY(item->retryText().isEmpty());
        QVERIFY(!item->nextAttemptAt().isValid());
        // Stop leaves the download Queued, not waiting; pause leaves it Paused.
        QCOMPARE(item->status(),
                 action == QLatin1String("pause") ? Status::Paused : Status::Queued);
        env.manager->start(item);
        QTRY_COMPARE(item->status(), Status::Completed);
        // Starting by hand makes the second request, which gets the body.
        QCOMPARE(victim.requests(), 2);
    }

    // When the network comes back, downloads waiting to try again go at once.
    void backOnlineRetriesAtOnce() {
        const QByteArray body = TestHttpServer::makeBody(40000, 83);
        // The first answer is a 503; the second serves the body.
        Script script(server, QStringLiteral("/online.bin"), {status(503), bodyRoute(body)});
        TestHttpServer::Route held = bodyRoute(body);
        // Holds the second download after 100 bytes, so it is still running when it is paused.
        held.stallAfterBytes = 100;
        server.setRoute(QStringLiteral("/paused.bin"), held);
        // A ten-minute wait cannot pass within the test, so only the reachable signal can bring
        // the attempt about.
        DownloadManagerOptions options = quickRetries(10min);
        // The test owns the watch and emits its signal itself.
        auto watch = std::make_shared<NetworkWatch>();
        options.networkWatch = watch;
        EngineEnv env(options);
        DownloadItem* waiting =
            env.manager->add(server.url(QStringLiteral("/online.bin")).toString());
        DownloadItem* paused =
            env.manager->add(server.url(QStringLiteral("/paused.bin")).toString());
        // Waits for the held download's first bytes, so it is really running before it is paused.
        QTRY_COMPARE(paused->receivedBytes(), 100);
        env.manager->pause(paused);
        QTRY_COMPARE(waiting->retryAttempt(), 1);
        QVERIFY(waiting->retryText().startsWith(QLatin1String("Retrying in 10 min")));
        emit watch->reachable();
        QTRY_COMPARE_WITH_TIMEOUT(waiting->status(), Status::Completed, 10000);
        QCOMPARE(script.requests(), 2);
        QCOMPARE(paused->status(), Status::Paused); // only waiting downloads go
    }

    // The sentence counts down with the manager's ticker, with nothing else going on.
    void theCountdownMoves() {
        server.setRoute(QStringLiteral("/later.bin"), status(503, {{"Retry-After", "600"}}));
        // The manager's clock is fixed at one hour and moves only when the test moves it.
        TimePoint now{std::chrono::hours(1)};
        DownloadManagerOptions options = quickRetries();
        options.clock = [&now] { return now; };
        // A 20 ms tick lets the test see the countdown quickly.
        options.tickInterval = 20ms;
        EngineEnv env(options);
        DownloadItem* item = env.manager->add(server.url(QStringLiteral("/later.bin")).toString());
        // Retry-After 600 gives exactly ten minutes on the fixed clock.
        QTRY_COMPARE(item->retryText(), QStringLiteral("Retrying in 10 min (attempt 1 of 5)"));
        QSignalSpy changed(item, &DownloadItem::changed);
        // Moves the clock five seconds on; no request or network event follows, so only the ticker
        // can change the text.
        now += 5s;
        QVERIFY(changed.wait(5000)); // a tick tells the screens
        QCOMPARE(item->retryText(), QStringLiteral("Retrying in 9 min 55 s (attempt 1 of 5)"));
        env.manager->pause(item);
        // Pausing clears the countdown text at once, without waiting for a tick.
        QCOMPARE(item->retryText(), QString());
    }

    // Retry on a failed row: the row leaves "failed" at once (also while the partial file is
    // still being measured), and the download resumes.
    void retryShowsTheNewAttemptAtOnce() {
        const QByteArray body = TestHttpServer::makeBody(100000, 89);
        const QString path = QStringLiteral("/again.bin");
        TestHttpServer::Route drops = bodyRoute(body);
        // Cuts after 1000 bytes; with auto retry off below, this fails the download and leaves a
        // partial file.
        drops.dropAfterBytes = 1000;
        server.setRoute(path, drops);
        EngineEnv env;
        QCoro::waitFor(env.settings->setAutoRetry(false));
        DownloadItem* item = env.manager->add(server.url(path).toString());
        QTRY_COMPARE(item->status(), Status::Failed);
        QVERIFY(item->partialPath());
        TestHttpServer::Route slow = bodyRoute(body);
        // The resumed transfer sends ten bytes and then holds, so its running state can be
        // checked.
        slow.stallAfterBytes = 10;
        server.setRoute(path, slow);
        env.manager->start(item);
        // Checked right after start, without waiting: the row leaves Failed and its error is
        // cleared at once.
        QCOMPARE(item->status(), Status::Queued);
        QVERIFY(!item->error());
        // 1010 is the 1000 bytes on disk plus the 10 the new answer sent.
        QTRY_COMPARE(item->receivedBytes(), 1010);
        QCOMPARE(item->status(), Status::Downloading);
        QCOMPARE(server.requestsFor(path).last().header("range"), QByteArray("bytes=1000-"));
    }

    // A new link for a download: the same file keeps the bytes, another starts over, and
    // a link that does not answer is reported.
    void changeLink_data() {
        QTest::addColumn<QString>("row");
        // Stored as an int so the enum travels in the test data.
        QTest::addColumn<int>("match"); // DownloadManager::LinkMatch
        QTest::newRow("same file") << "same file" << int(DownloadManager::LinkMatches);
        QTest::newRow("same file, no validators")
            << "same file, no validators" << int(DownloadManager::LinkMatches);
        QTest::newRow("other size") << "other size" << int(DownloadManager::LinkDiffers);
        QTest::newRow("same size, other ETag")
            << "same size, other ETag" << int(DownloadManager::LinkDiffers);
        QTest::newRow("same file behind a redirect")
            << "same file behind a redirect" << int(DownloadManager::LinkMatches);
        QTest::newRow("404") << "404" << int(DownloadManager::LinkUnusable);
        QTest::newRow("not a link") << "not a link" << int(DownloadManager::LinkUnusable);
    }

    void changeLink() {
        QFETCH(QString, row);
        QFETCH(int, match);
        // Where the old link breaks; a kept partial file must hold exactly this many bytes.
        const qint64 cut = 300000;
        const QByteArray body = TestHttpServer::makeBody(1024 * 1024, 97);
        // The other body has seed 101 instead of 97; it is 700000 bytes in the other-size row and
        // 1 MiB, the same size as the body, in every other row.
        const QByteArray other = TestHttpServer::makeBody(
            row == QLatin1String("other size") ? 700000 : 1024 * 1024, 101);
        TestHttpServer::Route old = bodyRoute(body);
        // The validators the old answer sends, which the new link's answer is compared against.
        old.headers = {{"ETag", "\"v1\""}, {"Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT"}};
        old.dropAfterBytes = cut;
        // The data tag goes into the path, so each row has its own routes and records.
        const QString oldPath = QStringLiteral("/expiring/%1").arg(QTest::currentDataTag());
        server.setRoute(oldPath, old);
        EngineEnv env;
        // With auto retry off the cut fails the download and leaves the partial file in place.
        QCoro::waitFor(env.settings->setAutoRetry(false));
        DownloadItem* item = env.manager->add(server.url(oldPath).toString());
        QTRY_COMPARE(item->status(), Status::Failed);
        const QString partial = *item->partialPath();
        // Waits until the file on disk holds all the bytes up to the cut.
        QTRY_COMPARE(QFileInfo(partial).size(), cut);
        // Any request to the old link now fails; the final check that the old path got no requests
        // shows the download used only the new link.
        server.setRoute(oldPath, status(403)); // the link expired

        TestHttpServer::Route fresh = bodyRoute(body);
        fresh.headers = old.headers;
        if (row == QLatin1String("same file, no validators"))
            fresh.headers.clear();
        else if (row == QLatin1String("other size"))
            fresh = bodyRoute(other);
        else if (row == QLatin1String("same size, other ETag"))
            fresh = bodyRoute(other), fresh.headers = {{"ETag", "\"v2\""}};
        else if (row == QLatin1String("404"))
            fresh = status(404);
        const QString newPath = QStringLiteral("/fresh/%1").arg(QTest::currentDataTag());
        server.setRoute(newPath, fresh);
        QString link = server.url(newPath).toString();
        if (row == QLatin1String("same file behind a redirect")) {
            TestHttpServer::Route hop;
            // The hop only redirects to the new path, so the row checks that the probe follows
            // redirects.
            hop.redirectTo = newPath;
            server.setRoute(newPath + QStringLiteral("/hop"), hop);
            link = server.url(newPath + QStringLiteral("/hop")).toString();
        } else if (row == QLatin1String("not a link")) {
            // A scheme the manager does not accept.
            link = QStringLiteral("ftp://files.example/a.bin");
        }

        QVERIFY(env.manager->canChangeLink(item));
        QSignalSpy checked(env.manager.get(), &DownloadManager::newLinkChecked);
        env.manager->checkNewLink(item, link);
        QVERIFY(checked.isEmpty()); // the answer comes from the event loop
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 10000);
        // The signal's arguments are, in order, the item, the link as given, the match and a
        // message.
        QCOMPARE(checked[0][0].value<DownloadItem*>(), item);
        QCOMPARE(checked[0][1].toString(), link);
        QCOMPARE(int(checked[0][2].value<DownloadManager::LinkMatch>()), match);
        const QString message = checked[0][3].toString();
        if (match == DownloadManager::LinkUnusable) {
            if (row == QLatin1String("404")) {
                // A 404 is reported with the server's error text, and the row ends there.
                QVERIFY2(message.startsWith(QLatin1String("Server returned HTTP 404")),
                         qPrintable(message));
                return;
            }
            QCOMPARE(message, QStringLiteral("Only http and https URLs are supported."));
            // An unusable link is refused; the download keeps its old link and its partial file.
            QVERIFY(!env.manager->changeLink(item, link, false));
            QCOMPARE(item->url(), server.url(oldPath).toString());
            QCOMPARE(QFileInfo(partial).size(), cut); // nothing lost
            return;
        }
        // The probe asked for the first byte only.
        QCOMPARE(server.requestsFor(newPath).value(0).header("range"), QByteArray("bytes=0-0"));
        // Clears the probe's records, so the counts below hold only the download's own requests.
        server.clearRequests();

        QSignalSpy changed(item, &DownloadItem::changed);
        // The match decides the choice: keep the bytes only when the new link serves the same
        // file.
        const bool keep = match == DownloadManager::LinkMatches;
        QVERIFY(env.manager->changeLink(item, link, keep));
        QCOMPARE(item->url(), link);
        QVERIFY(!changed.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 20000);
        // The new link is also what was saved for the download.
        QCOMPARE(env.saved().value(0).url, link);
        QVERIFY(server.requestsFor(oldPath).isEmpty());
        const QList<RecordedRequest> fetched = server.requestsFor(newPath);
        // A single request to the new path serves the whole download; in the redirect row the hop
        // is recorded under its own path.
        QCOMPARE(fetched.size(), 1);
        if (keep) {
            // A kept file resumes from the cut, in the same partial file, and ends with the old
            // body.
            QCOMPARE(fetched[0].header("range"), "bytes=" + QByteArray::number(cut) + "-");
            QCOMPARE(*item->savedPath(), partial);
            QCOMPARE(sha256(fileContent(partial)), sha256(body));
        } else {
            // Starting over fetches the whole new body with no range.
            QVERIFY(!fetched[0].hasHeader("range"));
            QCOMPARE(sha256(fileContent(*item->savedPath())), sha256(other));
            // The old partial file was removed; only the new download's file is left.
            QCOMPARE(filesIn(env.downloads).size(), 1); // the old bytes went
        }
    }

    void changeLinkAppliesToFailedPausedAndWaitingDownloadsOnly() {
        TestHttpServer::Route running = bodyRoute(TestHttpServer::makeBody(100000, 103));
        // Holds the transfer after 100 bytes, so it stays running.
        running.stallAfterBytes = 100;
        server.setRoute(QStringLiteral("/running.bin"), running);
        server.setRoute(QStringLiteral("/done.bin"), bodyRoute("done"));
        EngineEnv env;
        DownloadItem* busy =
            env.manager->add(server.url(QStringLiteral("/running.bin")).toString());
        DownloadItem* done = env.manager->add(server.url(QStringLiteral("/done.bin")).toString());
        QTRY_COMPARE(busy->receivedBytes(), 100);
        QTRY_COMPARE(done->status(), Status::Completed);
        const QString elsewhere = server.url(QStringLiteral("/done.bin")).toString();
        // A running download cannot take a new link, nor can a completed one.
        QVERIFY(!env.manager->canChangeLink(busy));
        QVERIFY(!env.manager->changeLink(busy, elsewhere, true));
        QVERIFY(!env.manager->changeLink(done, elsewhere, true));
        QCOMPARE(busy->url(), server.url(QStringLiteral("/running.bin")).toString());
        env.manager->pause(busy);
        // Once paused it can take a new link, but a string that is not a link is still refused.
        QVERIFY(env.manager->canChangeLink(busy));
        QVERIFY(!env.manager->changeLink(busy, QStringLiteral("not a link"), true));
    }

    // Downloads that wait when KVT ends (for a free place, for their next attempt) come back
    // paused, as a running one does: none of them starts by itself, and each resumes from its
    // file when started. The list as saved while they wait is what an end without a goodbye
    // leaves, and the next start reads it.
    void waitingDownloadsComeBackPausedAfterARestart() {
        const QString retryPath = QStringLiteral("/ends/retry.bin");
        const QString runningPath = QStringLiteral("/ends/running.bin");
        const QString placePath = QStringLiteral("/ends/place.bin");
        const QByteArray retryBody = TestHttpServer::makeBody(200000, 131);
        const QByteArray runningBody = TestHttpServer::makeBody(200000, 137);
        const QByteArray placeBody = TestHttpServer::makeBody(50000, 139);
        TestHttpServer::Route cut = bodyRoute(retryBody);
        cut.dropAfterBytes = 1000;
        server.setRoute(retryPath, cut);
        TestHttpServer::Route held = bodyRoute(runningBody);
        held.stallAfterBytes = 5000;
        server.setRoute(runningPath, held);
        server.setRoute(placePath, bodyRoute(placeBody));

        // The next attempt after a cut is ten minutes away: it is still waiting at the end.
        EngineEnv env(quickRetries(10min));
        // Two places, so the download that will wait and the running one each get a place.
        QCoro::waitFor(env.settings->setMaxActiveDownloads(2));
        DownloadItem* retry = env.manager->add(server.url(retryPath).toString());
        // The cut after 1000 bytes schedules the next attempt ten minutes away.
        QTRY_VERIFY(retry->retryDueAt().has_value());
        QCOMPARE(retry->receivedBytes(), 1000);
        DownloadItem* running = env.manager->add(server.url(runningPath).toString());
        QTRY_COMPARE(running->receivedBytes(), 5000);
        // With one place, held by the running download, the third download must wait for a place.
        QCoro::waitFor(env.settings->setMaxActiveDownloads(1));
        DownloadItem* place = env.manager->add(server.url(placePath).toString());
        QVERIFY(place->waitingForSlot());
        QCOMPARE(retry->status(), Status::Queued);
        QCOMPARE(place->status(), Status::Queued);
        QCOMPARE(running->status(), Status::Downloading);
        const QStringList ids{retry->id(), running->id(), place->id()};

        QHash<QString, DownloadSnapshot> saved;
        for (const DownloadSnapshot& s : env.saved())
            saved.insert(s.id, s);
        // The download waiting for its attempt is saved as paused without its error, and the one
        // waiting for a place as paused too, while the running one is saved as downloading.
        QCOMPARE(saved.value(ids[0]).status, QStringLiteral("paused"));
        QVERIFY(!saved.value(ids[0]).error);
        QCOMPARE(saved.value(ids[1]).status, QStringLiteral("downloading"));
        QCOMPARE(saved.value(ids[2]).status, QStringLiteral("paused"));
        // A new manager on the same files, as the next start makes it.
        env.makeManager(quickRetries(10min));
        QList<DownloadItem*> items = env.manager->items();
        QCOMPARE(items.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // The list keeps the order the downloads were added in.
            QCOMPARE(items[i]->id(), ids[i]);
            QCOMPARE(items[i]->status(), Status::Paused);
            QVERIFY(!items[i]->waiting());
            QVERIFY(!items[i]->error());
            QVERIFY(DownloadManager::isStartable(items[i]));
        }
        // Nothing starts by itself after the restart.
        QCOMPARE(env.manager->runningCount(), 0);
        QCOMPARE(items[0]->receivedBytes(), 1000);
        QCOMPARE(items[1]->receivedBytes(), 5000);

        // Started by the user, each goes on from what its file holds.
        server.releaseStalled();
        server.setRoute(retryPath, bodyRoute(retryBody));
        server.setRoute(runningPath, bodyRoute(runningBody));
        // Three places, so all three downloads run together.
        QCoro::waitFor(env.settings->setMaxActiveDownloads(3));
        env.manager->startAll();
        for (DownloadItem* item : std::as_const(items))
            QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, 15000);
        // Both resume from the bytes their files kept before the restart.
        QCOMPARE(server.requestsFor(retryPath).last().header("range"), QByteArray("bytes=1000-"));
        QCOMPARE(server.requestsFor(runningPath).last().header("range"), QByteArray("bytes=5000-"));
        QCOMPARE(sha256(fileContent(*items[0]->savedPath())), sha256(retryBody));
        QCOMPARE(sha256(fileContent(*items[1]->savedPath())), sha256(runningBody));
        QCOMPARE(sha256(fileContent(*items[2]->savedPath())), sha256(placeBody));
        QCOMPARE(server.requestsFor(placePath).size(), 1); // it never started before the end
    }

private:
    // Only plain files, sorted by name, so a one-entry comparison does not depend on directory
    // order.
    static QStringList filesIn(const QString& folder) {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }
};

// Runs the tests with a non-GUI application object, which provides the event loop the managers and
// the QTRY macros need.
QTEST_GUILESS_MAIN(TestDownloadRecovery)
#include "tst_download_recovery.moc"
