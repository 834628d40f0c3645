// Downloads over several connections, against a real loopback server, real files and real stores:
// how a file is shared out, what every fault ends in, and what a pause, a quit or a kill leaves
// for the next run.
#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/downloads/segmented_transfer.h"
#include "core/network/network_watch.h"
#include "core/settings/settings_store.h"
#include "support/test_http_server.h"
#include "support/without_file_rights.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

using namespace kvt;
using kvt::test::HeaderList;
using kvt::test::RecordedRequest;
using kvt::test::TestHttpServer;

Q_DECLARE_METATYPE(kvt::DownloadSegments)

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * 1024;
// Generous: the suite runs under sanitizers on a shared machine.
constexpr int longWait = 60000;

// What the child process of the kill test is told through its environment.
constexpr const char* childIniVariable = "KVT_RANGES_CHILD_INI";
constexpr const char* childUrlVariable = "KVT_RANGES_CHILD_URL";

QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Downloads that fail for a passing reason run again a few milliseconds later, in the same
// order every time; the system's network reports have no place in a test.
DownloadManagerOptions testOptions() {
    DownloadManagerOptions options;
    options.retry.firstDelay = std::chrono::milliseconds(50);
    options.retry.random = [] { return 0.5; };
    options.networkWatch = std::make_shared<NetworkWatch>();
    return options;
}

// One application's worth of stores and manager over a preference file and download folder.
struct Env {
    QString folder;
    QString ini = folder + QStringLiteral("/prefs.ini");
    QString downloads = folder + QStringLiteral("/Downloads");
    DownloadManagerOptions options;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<DownloadHistoryStore> history;
    std::unique_ptr<DownloadManager> manager;

    Env(const QString& folder, int connections, DownloadManagerOptions options = testOptions())
        : folder(folder), options(std::move(options)) {
        settings = std::make_unique<SettingsStore>(PreferenceLocation(ini));
        QCoro::waitFor(settings->load());
        QCoro::waitFor(settings->setDownloadDirectory(downloads));
        QCoro::waitFor(settings->setDownloadConnections(connections));
        start();
    }

    // The application starts (again) over the same files.
    void start() {
        history = std::make_unique<DownloadHistoryStore>(PreferenceLocation(ini));
        manager =
            std::make_unique<DownloadManager>(history.get(), nullptr, settings.get(), options);
        QCoro::waitFor(manager->restore());
    }
    // The application ends as it does on quit: the list as last saved stays.
    void quit() {
        manager.reset();
        history.reset();
    }

    // The saved list as the next start reads it (after this turn's save).
    QList<DownloadSnapshot> saved() const {
        QCoreApplication::processEvents();
        if (history)
            history->flush();
        return DownloadHistoryStore::parse(
            fileContent(DownloadHistoryStore::listFile(QDir::cleanPath(ini))));
    }
    DownloadItem* only() const { return manager->items().value(0); }
};

TestHttpServer::Route fileRoute(const QByteArray& body, const HeaderList& headers = {}) {
    TestHttpServer::Route route;
    route.body = body;
    route.headers = headers;
    return route;
}

const HeaderList version1{{"ETag", "\"v1\""}, {"Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT"}};
const HeaderList version2{{"ETag", "\"v2\""}, {"Last-Modified", "Wed, 16 Dec 2026 10:00:00 GMT"}};

// The bytes a request asked for, last included; none for a request without Range. An open range
// ("bytes=N-") ends at the last byte of the file.
struct Asked {
    qint64 first = 0;
    qint64 last = 0;
};

std::optional<Asked> askedRange(const RecordedRequest& request, qint64 total) {
    const QByteArray range = request.header("range");
    if (!range.startsWith("bytes="))
        return std::nullopt;
    const QList<QByteArray> parts = range.mid(6).split('-');
    if (parts.size() != 2)
        return std::nullopt;
    return Asked{parts[0].toLongLong(), parts[1].isEmpty() ? total - 1 : parts[1].toLongLong()};
}

// Whether any request asked again for bytes the ranges already hold.
bool asksForHeldBytes(const QList<RecordedRequest>& requests, const DownloadSegments& held,
                      qint64 total) {
    for (const RecordedRequest& request : requests) {
        const std::optional<Asked> asked = askedRange(request, total);
        const Asked span = asked.value_or(Asked{0, total - 1});
        for (const DownloadSegment& segment : held) {
            if (segment.received > 0 && span.first < segment.next() && span.last >= segment.start)
                return true;
        }
    }
    return false;
}

// A partial file that holds the body's bytes where the ranges say, and zeros elsewhere.
void writePartial(const QString& path, const QByteArray& body, const DownloadSegments& held,
                  qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
    for (const DownloadSegment& segment : held) {
        QVERIFY(file.seek(segment.start));
        QCOMPARE(file.write(body.mid(segment.start, segment.received)), segment.received);
    }
}

// What the next start would make of the saved list and the files as they are now: ranges it
// would trust hold the server's bytes, and a file it would take as written from its first byte
// on (saved without ranges) is the start of one of the server's versions. Empty when so.
QString whatTheNextStartWouldMisread(const QList<DownloadSnapshot>& saved,
                                     const QList<QByteArray>& versions) {
    for (const DownloadSnapshot& s : saved) {
        if (!s.partialPath || !QFileInfo::exists(*s.partialPath))
            continue;
        const QByteArray data = fileContent(*s.partialPath);
        if (!s.segments.isEmpty()) {
            if (!segmentsCover(s.segments, s.totalBytes) || data.size() != s.totalBytes)
                continue; // not trusted: the next start begins the file again
            const bool held = std::any_of(versions.begin(), versions.end(), [&](const auto& v) {
                return std::all_of(s.segments.begin(), s.segments.end(), [&](const auto& r) {
                    return data.mid(r.start, r.received) == v.mid(r.start, r.received);
                });
            });
            if (!held)
                return QStringLiteral("%1: its ranges claim bytes the file does not hold")
                    .arg(s.id);
        } else {
            const bool prefix = std::any_of(versions.begin(), versions.end(),
                                            [&](const auto& v) { return v.startsWith(data); });
            if (!prefix)
                return QStringLiteral("%1: saved without ranges, its file of %2 bytes is not the "
                                      "start of the server's file")
                    .arg(s.id)
                    .arg(data.size());
        }
    }
    return {};
}

// The most connections a download had at once, as its details show them.
struct MostConnections {
    int most = 0;
    QMetaObject::Connection connection;
    explicit MostConnections(DownloadItem* item) {
        connection = QObject::connect(item, &DownloadItem::changed, [this, item] {
            most = std::max(most, item->activeConnections());
        });
    }
    ~MostConnections() { QObject::disconnect(connection); }
};

// Holds the syncs of the files' data until it is opened, counting them.
class SyncGate {
public:
    QString sync(int descriptor) {
        {
            std::unique_lock locked(m_mutex);
            ++m_waiting;
            m_opened.wait(locked, [this] { return m_open; });
            --m_waiting;
        }
        const QString failure = syncFileData(descriptor);
        ++m_synced;
        return failure;
    }
    void open() {
        {
            const std::lock_guard locked(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    int waiting() {
        const std::lock_guard locked(m_mutex);
        return m_waiting;
    }
    int synced() const { return m_synced; }

    // Opens the gate when the test ends, however it ends: a run that stops waits for its sync.
    struct OpenOnExit {
        std::shared_ptr<SyncGate> gate;
        ~OpenOnExit() { gate->open(); }
    };

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
    int m_waiting = 0;
    std::atomic<int> m_synced{0};
};

// Holds the opening of a download's file while closed.
struct OpenGate {
    bool closed = false;
    int waiting = 0;
    QCoro::Task<> pass() {
        ++waiting;
        while (closed)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        --waiting;
    }
};

// The child of the kill test: a download manager that fetches one link until it is killed.
int runChild() {
    const QString ini = qEnvironmentVariable(childIniVariable);
    SettingsStore settings{PreferenceLocation(ini)};
    DownloadHistoryStore history{PreferenceLocation(ini)};
    QCoro::waitFor(settings.load());
    DownloadManager manager(&history, nullptr, &settings);
    QCoro::waitFor(manager.restore());
    manager.add(qEnvironmentVariable(childUrlVariable));
    return QCoreApplication::exec();
}

} // namespace

class TestSegmentedDownloads : public QObject {
    Q_OBJECT

    TestHttpServer server;
    std::unique_ptr<QTemporaryDir> dir;

private slots:
    void initTestCase() { QVERIFY(server.listen()); }
    void init() {
        server.clearRequests();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }
    void cleanup() {
        server.releaseStalled();
        dir.reset();
    }

    // How many connections a download uses, seen while every response waits on the server.
    void sharesOutOnlyWhatCanBeShared_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("connections");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("expected");

        QTest::newRow("16 MiB over 8") << 16 * MiB << 8 << "ranges" << 8;
        QTest::newRow("10 MiB over 8: 2 MiB a connection at least")
            << 10 * MiB << 8 << "ranges" << 5;
        QTest::newRow("3 MiB over 8: too small to share") << 3 * MiB << 8 << "ranges" << 1;
        QTest::newRow("one connection, as before") << 16 * MiB << 1 << "ranges" << 1;
        QTest::newRow("a server that refuses ranges") << 16 * MiB << 8 << "no ranges" << 1;
        QTest::newRow("a size the server does not tell") << 16 * MiB << 8 << "no length" << 1;
        QTest::newRow("an empty file") << qint64(0) << 8 << "ranges" << 0;
    }

    void sharesOutOnlyWhatCanBeShared() {
        QFETCH(qint64, size);
        QFETCH(int, connections);
        QFETCH(QString, server);
        QFETCH(int, expected);
        const QString path = QStringLiteral("/shared.bin");
        const QByteArray body = TestHttpServer::makeBody(size, 21);
        const qint64 waitAt = 100 * KiB;
        TestHttpServer::Route route = fileRoute(body, version1);
        route.honourRange = server == QLatin1String("ranges");
        route.sendContentLength = server != QLatin1String("no length");
        route.stallAfterBytes = waitAt;
        this->server.setRoute(path, route);

        Env env(dir->path(), connections);
        DownloadRequest request{this->server.url(path).toString()};
        request.userAgent = QStringLiteral("Browser/2.0");
        // A page of the file's own site: its whole address goes with every range.
        request.referer = this->server.url(QStringLiteral("/page")).toString();
        DownloadItem* item = env.manager->add(request);
        if (expected > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(this->server.stalledCount(), expected, longWait);
            // Every connection counts: progress, usage and the details panel's figure.
            QTRY_COMPARE(item->receivedBytes(), expected * waitAt);
            QCOMPARE(env.manager->usedBytes(), expected * waitAt);
            QCOMPARE(item->activeConnections(), expected);
            QCOMPARE(item->segments().size(), expected > 1 ? expected : 0);
            // However many connections it has, it is one of the downloads at once.
            QCOMPARE(env.manager->runningCount(), 1);
            route.stallAfterBytes = -1;
            this->server.setRoute(path, route);
            this->server.releaseStalled();
        }
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, longWait);
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(body));
        QCOMPARE(item->receivedBytes(), size);
        QCOMPARE(item->activeConnections(), 0);
        QVERIFY(item->segments().isEmpty());
        QVERIFY(env.saved().value(0).segments.isEmpty());
        QVERIFY(this->server.peakResponses(path) <= std::max(expected, 1));

        const QList<RecordedRequest> requests = this->server.requestsFor(path);
        QVERIFY(!requests.isEmpty());
        // With several connections allowed, the first request asks for the whole file as a range
        // (a 206 answer tells that ranges work); with one, nothing changes.
        QCOMPARE(requests.first().header("range"),
                 connections > 1 ? QByteArray("bytes=0-") : QByteArray());
        for (const RecordedRequest& asked : requests) {
            // Every connection sends what the browser sent with the link.
            QCOMPARE(asked.header("user-agent"), QByteArray("Browser/2.0"));
            QCOMPARE(asked.header("referer"),
                     this->server.url(QStringLiteral("/page")).toEncoded());
            // Every range is of the version the first answer named.
            if (asked.hasHeader("range") && &asked != &requests.first())
                QCOMPARE(asked.header("if-range"), QByteArray("\"v1\""));
        }
        if (expected <= 1)
            QCOMPARE(requests.size(), size == 0 ? 2 : 1); // the empty file: asked plainly again
    }

    // Faults on the way end in the file the server holds at the end, byte for byte.
    void faultsEndByteIdentical_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("a range answered 503 once") << "503 once";
        QTest::newRow("a range cut off once") << "cut once";
        QTest::newRow("the file changes right after the first answer") << "changes";
        QTest::newRow("the file changes to another size") << "changes size";
        QTest::newRow("the file changes, Last-Modified only") << "changes date";
        // Ranges of the new file answered with 206 by a server that does not look at If-Range.
        QTest::newRow("the file changes, If-Range ignored") << "changes ignoring If-Range";
        QTest::newRow("the file changes, Last-Modified only, If-Range ignored")
            << "changes date ignoring If-Range";
        QTest::newRow("the file changes, no validator, another size") << "changes bare";
        QTest::newRow("the server stops serving ranges") << "stops ranges";
        QTest::newRow("the file changes while its ranges run") << "changes under way";
    }

    void faultsEndByteIdentical() {
        QFETCH(QString, fault);
        const QString path = QStringLiteral("/faults.bin");
        const QByteArray first = TestHttpServer::makeBody(12 * MiB, 31);
        const QByteArray second = TestHttpServer::makeBody(
            fault.endsWith(QLatin1String("size")) || fault == QLatin1String("changes bare")
                ? 10 * MiB + 7
                : 12 * MiB,
            37);
        HeaderList headers1 = version1, headers2 = version2;
        if (fault.startsWith(QLatin1String("changes date"))) {
            headers1 = {version1[1]};
            headers2 = {version2[1]};
        } else if (fault == QLatin1String("changes bare")) {
            headers1 = headers2 = {};
        }
        TestHttpServer::Route route = fileRoute(first, headers1);
        TestHttpServer::Route after = fileRoute(second, headers2);
        QByteArray expected = second;
        if (fault == QLatin1String("503 once")) {
            route.failRanges = 1;
            route.failRangeStatus = 503;
            expected = first;
        } else if (fault == QLatin1String("cut once")) {
            route.failRanges = 1;
            route.failRangeAfterBytes = 200 * KiB;
            expected = first;
        } else if (fault == QLatin1String("stops ranges")) {
            after = fileRoute(first, headers1);
            after.honourRange = false;
            expected = first;
        } else if (fault.endsWith(QLatin1String("ignoring If-Range"))) {
            after.honourIfRange = false;
        }
        const bool underWay = fault == QLatin1String("changes under way");
        if (underWay) {
            // Every response waits, then is cut off: each range is asked for again, by when the
            // server holds the other version.
            route.stallAfterBytes = 100 * KiB;
            route.dropAfterBytes = 150 * KiB;
        } else if (fault != QLatin1String("503 once") && fault != QLatin1String("cut once")) {
            // From the first byte sent, later requests see the other file; responses under way go
            // on with the one they began.
            route.changeAfterBytes = 1;
            route.changedTo = std::make_shared<TestHttpServer::Route>(after);
        }
        server.setRoute(path, route);

        Env env(dir->path(), 4);
        DownloadItem* item = env.manager->add(server.url(path).toString());
        if (underWay) {
            QTRY_COMPARE_WITH_TIMEOUT(server.stalledCount(), 4, longWait);
            server.setRoute(path, after);
            server.releaseStalled();
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            item->status() == Status::Completed || item->status() == Status::Failed, longWait);
        QVERIFY2(item->status() == Status::Completed, qPrintable(item->errorText()));
        QCOMPARE(item->totalBytes(), expected.size());
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(expected));
        QCOMPARE(QFileInfo(item->savedPathText()).size(), expected.size());

        const QList<RecordedRequest> requests = server.requestsFor(path);
        const auto withRange = [&](const QByteArray& range) {
            return std::count_if(requests.begin(), requests.end(), [&](const RecordedRequest& r) {
                return r.header("range") == range;
            });
        };
        const auto failed = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
            return r.hasHeader("range") && !r.header("range").startsWith("bytes=0-");
        });
        QVERIFY(failed != requests.end());
        if (fault == QLatin1String("503 once")) {
            // The failed range alone is asked for again, as it was.
            QCOMPARE(withRange(failed->header("range")), 2);
            QCOMPARE(withRange("bytes=0-"), 1);
        } else if (fault == QLatin1String("cut once")) {
            // Asked for again from where the cut left it (its end may have moved meanwhile, if
            // an idle connection took its second half).
            const Asked cut = *askedRange(*failed, first.size());
            const QByteArray rest = "bytes=" + QByteArray::number(cut.first + 200 * KiB) + '-';
            QCOMPARE(std::count_if(requests.begin(), requests.end(),
                                   [&](const RecordedRequest& r) {
                                       return r.header("range").startsWith(rest);
                                   }),
                     1);
            QCOMPARE(withRange("bytes=0-"), 1);
        } else {
            // Another version: the file started over from its first byte.
            QCOMPARE(withRange("bytes=0-"), 2);
        }
    }

    // A connection that finishes its range early takes the second half of the largest range
    // still arriving, so the end of the file is not left to one connection.
    void anIdleConnectionTakesHalfOfTheLargestRange() {
        const QString path = QStringLiteral("/halves.bin");
        const QByteArray body = TestHttpServer::makeBody(16 * MiB, 71);
        TestHttpServer::Route route = fileRoute(body, version1);
        route.bytesPerSecond = 4 * MiB;
        // The second range is cut off twice at its start, so it lags the first by more than
        // a second, about 6 MiB when the first is done.
        route.failRanges = 2;
        route.failRangeAfterBytes = 100 * KiB;
        server.setRoute(path, route);
        Env env(dir->path(), 2);
        DownloadItem* item = env.manager->add(server.url(path).toString());
        const MostConnections peak(item);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, longWait);
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(body));
        // Never more than two at once, as the download shows them (the server may see a
        // connection the client has closed a moment longer).
        QVERIFY2(peak.most <= 2, qPrintable(QString::number(peak.most)));
        // The second range is asked for from 8 MiB, and again from where each cut left it; its
        // second half, from past all of those, by the connection that had finished.
        const QList<RecordedRequest> requests = server.requestsFor(path);
        const bool halved = std::any_of(requests.begin(), requests.end(), [&](const auto& r) {
            const std::optional<Asked> asked = askedRange(r, body.size());
            return asked && asked->first > 8 * MiB + 200 * KiB && asked->last == body.size() - 1;
        });
        QVERIFY(halved);
    }

    // A range that keeps failing fails the run, after its own few attempts; the download's
    // automatic retry then takes over (or, with it off, the download fails). Either way what the
    // other ranges hold stays for the next run, which asks for none of it again.
    void aRangeThatKeepsFailingEndsTheRunAndKeepsTheRest_data() {
        QTest::addColumn<bool>("autoRetry");
        QTest::newRow("the download tries again by itself") << true;
        QTest::newRow("automatic retry off: the download fails") << false;
    }

    void aRangeThatKeepsFailingEndsTheRunAndKeepsTheRest() {
        QFETCH(bool, autoRetry);
        const QString path = QStringLiteral("/failing.bin");
        const QByteArray body = TestHttpServer::makeBody(8 * MiB, 41);
        TestHttpServer::Route route = fileRoute(body, version1);
        route.failRanges = 1000;
        // A server error, not a refusal of one connection too many (those give their range
        // back while another connection streams).
        route.failRangeStatus = 500;
        server.setRoute(path, route);
        DownloadManagerOptions options = testOptions();
        options.retry.firstDelay = std::chrono::hours(1); // the test says when
        Env env(dir->path(), 4, options);
        QCoro::waitFor(env.settings->setAutoRetry(autoRetry));
        DownloadItem* item = env.manager->add(server.url(path).toString());
        if (autoRetry) {
            QTRY_COMPARE_WITH_TIMEOUT(item->retryAttempt(), 1, longWait);
            QCOMPARE(item->status(), Status::Queued);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Failed, longWait);
        }
        QVERIFY2(item->errorText().contains(QLatin1String("Server returned HTTP 500")),
                 qPrintable(item->errorText()));
        QCOMPARE(item->activeConnections(), 0);
        QTRY_COMPARE(server.activeResponses(path), 0);
        // The failing range was asked for once and then, with automatic retries on, again on
        // its own a few times; with them off, not again.
        const QList<RecordedRequest> failed = server.requestsFor(path);
        const auto askedFor = [&](const RecordedRequest& r) {
            return std::count_if(failed.begin(), failed.end(), [&](const RecordedRequest& o) {
                return o.header("range") == r.header("range");
            });
        };
        const int most = autoRetry ? 4 : 1;
        QVERIFY(std::all_of(failed.begin(), failed.end(), [&](const RecordedRequest& r) {
            return r.header("range").startsWith("bytes=0-") || askedFor(r) <= most;
        }));
        QVERIFY(std::any_of(failed.begin(), failed.end(), [&](const RecordedRequest& r) {
            return !r.header("range").startsWith("bytes=0-") && askedFor(r) == most;
        }));
        // Only bytes from the start arrived (the first response asked for the file from byte
        // 0); they are saved with the ranges.
        const DownloadSegments held = env.saved().value(0).segments;
        QVERIFY(segmentsCover(held, body.size()));
        QCOMPARE(receivedIn(held), item->receivedBytes());
        QVERIFY(item->receivedBytes() > 0);
        QCOMPARE(QFileInfo(item->partialPathText()).size(), body.size());

        server.setRoute(path, fileRoute(body, version1));
        server.clearRequests();
        if (autoRetry)
            env.manager->retryWaitingNow();
        else
            env.manager->start(item);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, longWait);
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(body));
        QVERIFY(!asksForHeldBytes(server.requestsFor(path), held, body.size()));
    }

    // A file host that allows each client two connections and turns away a third (with a
    // status, or by closing it unanswered): the refused ranges go to the connections it
    // allows, and the download ends whole instead of failing.
    void aHostThatAllowsTwoConnections_data() {
        QTest::addColumn<int>("refusal");
        QTest::addColumn<HeaderList>("headers");
        QTest::newRow("403") << 403 << HeaderList{};
        QTest::newRow("401") << 401 << HeaderList{};
        QTest::newRow("429 with Retry-After") << 429 << HeaderList{{"Retry-After", "1"}};
        QTest::newRow("503") << 503 << HeaderList{};
        QTest::newRow("closed unanswered") << 0 << HeaderList{};
    }

    void aHostThatAllowsTwoConnections() {
        QFETCH(int, refusal);
        QFETCH(HeaderList, headers);
        const QString path = QStringLiteral("/two-a-client.bin");
        const QByteArray body = TestHttpServer::makeBody(12 * MiB + 3, 61);
        TestHttpServer::Route route = fileRoute(body, version1);
        route.maxResponses = 2;
        route.refusedStatus = refusal;
        route.refusedHeaders = headers;
        route.bytesPerSecond = 8 * MiB; // every connection still streams when the third asks
        server.setRoute(path, route);
        Env env(dir->path(), 4);
        QCoro::waitFor(env.settings->setAutoRetry(false)); // no second run hides a failure
        DownloadItem* item = env.manager->add(server.url(path).toString());
        QTRY_VERIFY_WITH_TIMEOUT(
            item->status() == Status::Completed || item->status() == Status::Failed, longWait);
        QVERIFY2(item->status() == Status::Completed, qPrintable(item->errorText()));
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(body));
        QVERIFY(server.refusedResponses(path) >= 1);
        QCOMPARE(server.peakResponses(path), 2);
    }

    // A host that allows one connection: the extra ones go, and when the one left asks for
    // the next range and is refused too, nothing can make progress and the download fails.
    void aRefusalWithNoOtherConnectionFails() {
        const QString path = QStringLiteral("/one-a-client.bin");
        const QByteArray body = TestHttpServer::makeBody(8 * MiB, 67);
        TestHttpServer::Route route = fileRoute(body, version1);
        route.failRanges = 1000; // every request for a range past the first byte
        route.failRangeStatus = 403;
        route.bytesPerSecond = 8 * MiB;
        server.setRoute(path, route);
        Env env(dir->path(), 4);
        QCoro::waitFor(env.settings->setAutoRetry(false));
        DownloadItem* item = env.manager->add(server.url(path).toString());
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Failed, longWait);
        QVERIFY2(item->errorText().contains(QLatin1String("HTTP 403")),
                 qPrintable(item->errorText()));
        // The first range arrived whole before the one connection left was refused.
        const DownloadSegments held = env.saved().value(0).segments;
        QVERIFY(!held.isEmpty());
        QVERIFY(held.first().isDone());
    }

    // The ranges a save claims are on the disk: the file's data is synced before, and a save
    // while a sync is under way names the ranges as they were when it began.
    void savedRangesClaimOnlySyncedBytes() {
        const QString path = QStringLiteral("/synced.bin");
        const QByteArray body = TestHttpServer::makeBody(8 * MiB, 73);
        const qint64 waitAt = 200 * KiB;
        TestHttpServer::Route route = fileRoute(body, version1);
        route.stallAfterBytes = waitAt;
        server.setRoute(path, route);
        auto gate = std::make_shared<SyncGate>();
        DownloadManagerOptions options = testOptions();
        options.storage.syncData = [gate](int descriptor) { return gate->sync(descriptor); };
        Env env(dir->path(), 4, options);
        const SyncGate::OpenOnExit openAtTheEnd(gate);
        DownloadItem* item = env.manager->add(server.url(path).toString());
        QTRY_COMPARE_WITH_TIMEOUT(server.stalledCount(), 4, longWait);
        QTRY_COMPARE(item->receivedBytes(), 4 * waitAt);
        // A save came due and waits for its sync: the list claims nothing received yet.
        QTRY_VERIFY_WITH_TIMEOUT(gate->waiting() > 0, longWait);
        DownloadSegments saved = env.saved().value(0).segments;
        QVERIFY(segmentsCover(saved, body.size()));
        QCOMPARE(receivedIn(saved), 0);
        // Once the disk has the bytes, the list says so.
        gate->open();
        QTRY_COMPARE_WITH_TIMEOUT(receivedIn(env.saved().value(0).segments), 4 * waitAt, longWait);
        QVERIFY(gate->synced() > 0);
        route.stallAfterBytes = -1;
        server.setRoute(path, route);
        server.releaseStalled();
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, longWait);
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(body));
    }

    // The switch from one connection to several, when the list cannot be written: the file
    // is not grown (its holes would read as data at the next start), the download goes on
    // over its one connection, and a next start resumes from what the file holds.
    void aListThatCannotBeWrittenKeepsOneConnection() {
        const QString path = QStringLiteral("/unlisted.bin");
        const QByteArray body = TestHttpServer::makeBody(16 * MiB, 79);
        const qint64 waitAt = 300 * KiB;
        TestHttpServer::Route route = fileRoute(body, version1);
        route.stallAfterBytes = waitAt;
        server.setRoute(path, route);
        // The configuration folder is made read-only below; as root the test gives up the
        // right to write there anyway.
        const test::WithoutFileRights asAnyUser;
        Env env(dir->path(), 1);
        DownloadItem* item = env.manager->add(server.url(path).toString());
        QTRY_COMPARE_WITH_TIMEOUT(item->receivedBytes(), waitAt, longWait);
        env.manager->pause(item);
        QTRY_COMPARE(server.activeResponses(path), 0);
        const QString partial = item->partialPathText();
        QVERIFY(env.saved().value(0).segments.isEmpty());
        QCoro::waitFor(env.settings->setDownloadConnections(4));

        // No new file can be made in the folder of the list (nor of the preferences).
        const QFile::Permissions writable = QFile(dir->path()).permissions();
        QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        server.setRoute(path, route);
        server.clearRequests();
        env.manager->start(item);
        QTRY_COMPARE_WITH_TIMEOUT(server.stalledCount(), 1, longWait);
        QCOMPARE(server.requestsFor(path).size(), 1);
        QVERIFY(item->segments().isEmpty());
        QVERIFY(QFileInfo(partial).size() <= 2 * waitAt);
        env.quit();
        QVERIFY(QFile::setPermissions(dir->path(), writable));
        const QString misread = whatTheNextStartWouldMisread(env.saved(), {body});
        QVERIFY2(misread.isEmpty(), qPrintable(misread));

        server.releaseStalled();
        route.stallAfterBytes = -1;
        server.setRoute(path, route);
        env.start();
        item = env.only();
        env.manager->start(item);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, longWait);
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(body));
    }

    // A run that stops after its ranges were planned but before the file grew for them (a
    // pause while the file opens, a file that will not open) keeps the bytes the one
    // connection wrote: the next run goes on from them.
    void aPauseBeforeTheFileGrowsKeepsItsBytes() {
        const QString path = QStringLiteral("/planned.bin");
        const QByteArray body = TestHttpServer::makeBody(16 * MiB, 83);
        const qint64 waitAt = 300 * KiB;
        TestHttpServer::Route route = fileRoute(body, version1);
        route.stallAfterBytes = waitAt;
        server.setRoute(path, route);
        auto gate = std::make_shared<OpenGate>();
        DownloadManagerOptions options = testOptions();
        options.storage.openSink =
            [gate](QString name, std::optional<QString> directory, std::optional<QString> file,
                   bool append) -> QCoro::Task<std::shared_ptr<DownloadSink>> {
            co_await gate->pass();
            co_return co_await openDownloadSink(name, directory, file, append);
        };
        Env env(dir->path(), 1, options);
        DownloadItem* item = env.manager->add(server.url(path).toString());
        QTRY_COMPARE_WITH_TIMEOUT(item->receivedBytes(), waitAt, longWait);
        env.manager->pause(item);
        QTRY_COMPARE(server.activeResponses(path), 0);
        QCoro::waitFor(env.settings->setDownloadConnections(4));

        gate->closed = true;
        server.releaseStalled();
        route.stallAfterBytes = -1;
        server.setRoute(path, route);
        server.clearRequests();
        env.manager->start(item);
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting, 1, longWait);
        QVERIFY(!item->segments().isEmpty()); // planned, the file not grown
        env.manager->pause(item);
        gate->closed = false;
        QTRY_COMPARE(gate->waiting, 0);
        QTRY_COMPARE(server.activeResponses(path), 0);
        QCOMPARE(QFileInfo(item->partialPathText()).size(), waitAt);

        server.clearRequests();
        env.manager->start(item);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, longWait);
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(body));
        // Resumed from the bytes on disk, not from the first byte.
        QCOMPARE(server.requestsFor(path).value(0).header("range"),
                 "bytes=" + QByteArray::number(waitAt) + '-');
    }

    // Every range asks where the link led, with what the browser sent; its cookies only on the
    // link's own site.
    void rangesFollowTheLinkWithTheBrowsersContext_data() {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("the link leads to another path of its site") << false;
        QTest::newRow("the link leads to another site") << true;
    }

    void rangesFollowTheLinkWithTheBrowsersContext() {
        QFETCH(bool, elsewhere);
        TestHttpServer other;
        QVERIFY(other.listen());
        TestHttpServer& fileServer = elsewhere ? other : server;
        const QString hop = QStringLiteral("/link.bin");
        const QString path = QStringLiteral("/mirror/file.bin");
        const QByteArray body = TestHttpServer::makeBody(12 * MiB, 83);
        TestHttpServer::Route redirect;
        redirect.redirectTo = fileServer.url(path).toString();
        server.setRoute(hop, redirect);
        fileServer.setRoute(path, fileRoute(body, version1));

        Env env(dir->path(), 4);
        DownloadRequest request{server.url(hop).toString()};
        request.userAgent = QStringLiteral("Browser/2.0");
        // A page of the link's own site: another site is told only where the link came from.
        request.referer = server.url(QStringLiteral("/page")).toString();
        request.cookies = QStringLiteral("session=s3cr3t");
        DownloadItem* item = env.manager->add(request);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, longWait);
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(body));

        QCOMPARE(server.requestsFor(hop).size(), 1); // the ranges go straight to the file
        const QList<RecordedRequest> requests = fileServer.requestsFor(path);
        QVERIFY(requests.size() >= 4);
        for (const RecordedRequest& asked : requests) {
            QVERIFY(asked.hasHeader("range"));
            QCOMPARE(asked.header("user-agent"), QByteArray("Browser/2.0"));
            QCOMPARE(asked.header("referer"),
                     elsewhere ? server.url(QStringLiteral("/")).toEncoded()
                               : server.url(QStringLiteral("/page")).toEncoded());
            QCOMPARE(asked.header("cookie"),
                     elsewhere ? QByteArray() : QByteArray("session=s3cr3t"));
        }
    }

    // After a restart the ranges are asked for at the link, and its redirects pass the same
    // checks as the link's own: one to KVT's own bridge is refused, for good.
    void savedRangesFollowTheLinksRedirects_data() {
        QTest::addColumn<bool>("toTheBridge");
        QTest::newRow("a redirect to the file") << false;
        QTest::newRow("a redirect to KVT's own bridge") << true;
    }

    void savedRangesFollowTheLinksRedirects() {
        QFETCH(bool, toTheBridge);
        const QString path = QStringLiteral("/moving.bin");
        const QString moved = QStringLiteral("/moved.bin");
        const QByteArray body = TestHttpServer::makeBody(12 * MiB, 89);
        const qint64 waitAt = 200 * KiB;
        TestHttpServer::Route route = fileRoute(body, version1);
        route.stallAfterBytes = waitAt;
        server.setRoute(path, route);
        TestHttpServer bridge; // stands for the bridge: only its port matters
        QVERIFY(bridge.listen());

        Env env(dir->path(), 4);
        QCoro::waitFor(env.settings->setExtensionPort(bridge.port()));
        QVERIFY(env.settings->extensionEnabled());
        env.manager->add(server.url(path).toString());
        QTRY_COMPARE_WITH_TIMEOUT(server.stalledCount(), 4, longWait);
        QTRY_COMPARE_WITH_TIMEOUT(receivedIn(env.saved().value(0).segments), 4 * waitAt, longWait);
        env.quit();
        QTRY_COMPARE(server.activeResponses(path), 0);
        server.releaseStalled();

        TestHttpServer::Route redirect;
        redirect.redirectTo =
            toTheBridge ? bridge.url(moved).toString() : server.url(moved).toString();
        server.setRoute(path, redirect);
        server.setRoute(moved, fileRoute(body, version1));
        server.clearRequests();
        env.start();
        DownloadItem* item = env.only();
        const DownloadSegments held = item->segments();
        QCOMPARE(held.size(), 4);
        env.manager->start(item);
        QTRY_VERIFY_WITH_TIMEOUT(
            item->status() == Status::Completed || item->status() == Status::Failed, longWait);
        if (toTheBridge) {
            QCOMPARE(item->errorText(),
                     QStringLiteral("The link leads to KVT's own browser bridge."));
            QCOMPARE(item->retryAttempt(), 0);
            QVERIFY(bridge.requests().isEmpty());
            // What the ranges hold stays.
            QCOMPARE(receivedIn(env.saved().value(0).segments), 4 * waitAt);
            return;
        }
        QVERIFY2(item->status() == Status::Completed, qPrintable(item->errorText()));
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(body));
        const QList<RecordedRequest> requests = server.requestsFor(moved);
        QVERIFY(!requests.isEmpty());
        QVERIFY(!asksForHeldBytes(requests, held, body.size()));
        // Each range went on from its first missing byte, where the link led.
        for (const DownloadSegment& segment : held) {
            const QByteArray from = "bytes=" + QByteArray::number(segment.next()) + '-';
            QVERIFY2(std::any_of(requests.begin(), requests.end(),
                                 [&](const auto& r) { return r.header("range").startsWith(from); }),
                     from.constData());
        }
    }

    // Every range goes on from what is on disk after a pause or a quit, and asks for nothing
    // that the file holds.
    void resumeContinuesEveryRange_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("pause, then start") << "pause";
        QTest::newRow("quit, then start again") << "quit";
        QTest::newRow("paused over one connection, resumed over four") << "one then four";
    }

    void resumeContinuesEveryRange() {
        QFETCH(QString, how);
        const QString path = QStringLiteral("/resume.bin");
        const QByteArray body = TestHttpServer::makeBody(16 * MiB + 5, 43);
        const qint64 waitAt = 300 * KiB;
        const bool widened = how == QLatin1String("one then four");
        TestHttpServer::Route route = fileRoute(body, version1);
        route.stallAfterBytes = waitAt;
        server.setRoute(path, route);

        Env env(dir->path(), widened ? 1 : 4);
        DownloadItem* item = env.manager->add(server.url(path).toString());
        const int connections = widened ? 1 : 4;
        QTRY_COMPARE_WITH_TIMEOUT(server.stalledCount(), connections, longWait);
        QTRY_COMPARE(item->receivedBytes(), connections * waitAt);
        if (how == QLatin1String("quit")) {
            // Without a pause, what a quit keeps is what was saved last while the bytes came.
            QTRY_COMPARE_WITH_TIMEOUT(receivedIn(env.saved().value(0).segments),
                                      connections * waitAt, longWait);
            env.quit();
            QTRY_COMPARE(server.activeResponses(path), 0);
            env.start();
            item = env.only();
            QCOMPARE(item->status(), Status::Paused);
        } else {
            env.manager->pause(item);
            QTRY_COMPARE(server.activeResponses(path), 0);
        }
        const QString partial = item->partialPathText();
        const DownloadSegments held = env.saved().value(0).segments;
        const QString misread = whatTheNextStartWouldMisread(env.saved(), {body});
        QVERIFY2(misread.isEmpty(), qPrintable(misread));
        if (widened) {
            QVERIFY(held.isEmpty());
            QCOMPARE(QFileInfo(partial).size(), waitAt);
            QCoro::waitFor(env.settings->setDownloadConnections(4));
        } else {
            QCOMPARE(held.size(), 4);
            QVERIFY(segmentsCover(held, body.size()));
            for (const DownloadSegment& segment : held)
                QCOMPARE(segment.received, waitAt);
            // Created at its full size; the ranges not written yet are holes.
            QCOMPARE(QFileInfo(partial).size(), body.size());
        }

        server.clearRequests();
        env.manager->start(item);
        if (widened) {
            // The rest is shared out; the list knows the ranges before the file has holes.
            QTRY_COMPARE_WITH_TIMEOUT(server.stalledCount(), 4, longWait);
            const DownloadSegments ranges = env.saved().value(0).segments;
            QVERIFY(segmentsCover(ranges, body.size()));
            QCOMPARE(ranges.first(), (DownloadSegment{0, waitAt, waitAt}));
            QCOMPARE(server.requestsFor(path).first().header("range"),
                     "bytes=" + QByteArray::number(waitAt) + '-');
        }
        route.stallAfterBytes = -1;
        server.setRoute(path, route);
        server.releaseStalled();
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, longWait);
        QCOMPARE(item->savedPathText(), partial);
        QCOMPARE(sha256(fileContent(partial)), sha256(body));
        const QList<RecordedRequest> requests = server.requestsFor(path);
        if (!widened) {
            QVERIFY(!asksForHeldBytes(requests, held, body.size()));
            // Each range was asked for from its first missing byte.
            for (const DownloadSegment& segment : held) {
                const QByteArray from = "bytes=" + QByteArray::number(segment.next()) + '-';
                QVERIFY2(
                    std::any_of(requests.begin(), requests.end(),
                                [&](const auto& r) { return r.header("range").startsWith(from); }),
                    from.constData());
            }
        }
    }

    // Pause, stop, delete and the usage limit end every connection of the download at once.
    void controlsStopEveryConnection_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("pause") << "pause";
        QTest::newRow("stop") << "stop";
        QTest::newRow("delete with its files") << "delete";
        QTest::newRow("usage limit reached") << "usage";
    }

    void controlsStopEveryConnection() {
        QFETCH(QString, control);
        const QString path = QStringLiteral("/controls.bin");
        const QByteArray body = TestHttpServer::makeBody(12 * MiB, 47);
        const qint64 waitAt = 200 * KiB;
        TestHttpServer::Route route = fileRoute(body, version1);
        route.stallAfterBytes = waitAt;
        server.setRoute(path, route);
        Env env(dir->path(), 6);
        DownloadItem* item = env.manager->add(server.url(path).toString());
        QTRY_COMPARE_WITH_TIMEOUT(server.stalledCount(), 6, longWait);
        QTRY_COMPARE(item->receivedBytes(), 6 * waitAt);
        const QString partial = item->partialPathText();
        const QPointer<DownloadItem> watched(item);

        if (control == QLatin1String("pause"))
            env.manager->pause(item);
        else if (control == QLatin1String("stop"))
            env.manager->stop(item);
        else if (control == QLatin1String("delete"))
            env.manager->remove(item, true);
        else
            QCoro::waitFor(env.settings->setMaxUsage(6 * waitAt));

        QTRY_COMPARE(server.activeResponses(path), 0);
        QCOMPARE(server.stalledCount(), 0);
        if (control == QLatin1String("stop") || control == QLatin1String("delete")) {
            QTRY_VERIFY(!QFileInfo::exists(partial));
            QVERIFY(env.saved().isEmpty() || env.saved().value(0).segments.isEmpty());
            if (control == QLatin1String("stop")) {
                QCOMPARE(item->status(), Status::Queued);
                QVERIFY(item->segments().isEmpty());
            }
        } else {
            QCOMPARE(item->status(), Status::Paused);
            QCOMPARE(item->activeConnections(), 0);
            QCOMPARE(receivedIn(env.saved().value(0).segments), 6 * waitAt);
            QCOMPARE(QFileInfo(partial).size(), body.size());
        }
        if (watched)
            QCOMPARE(watched->receivedBytes(), control == QLatin1String("stop") ? 0 : 6 * waitAt);
    }

    // Saved ranges are trusted only while they describe the file; otherwise the file starts over,
    // and either way it ends byte for byte as the server's.
    void savedRangesAreTrustedOnlyWhenTheyFit_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("ranges that fit the file") << "fit" << true;
        QTest::newRow("a file shorter than the total") << "short file" << false;
        QTest::newRow("ranges that overlap") << "overlap" << false;
        QTest::newRow("a range claiming more than its length") << "too much" << false;
        QTest::newRow("ranges that stop before the end") << "gap at the end" << false;
        QTest::newRow("the partial file is gone") << "no file" << false;
        QTest::newRow("ranges without a partial file") << "no path" << false;
    }

    void savedRangesAreTrustedOnlyWhenTheyFit() {
        QFETCH(QString, row);
        QFETCH(bool, trusted);
        const QString path = QStringLiteral("/saved.bin");
        const QByteArray body = TestHttpServer::makeBody(9 * MiB, 53);
        const qint64 total = body.size();
        server.setRoute(path, fileRoute(body, version1));

        DownloadSegments ranges{
            {0, 3 * MiB, MiB}, {3 * MiB, 6 * MiB, 3 * MiB}, {6 * MiB, total, 5}};
        const DownloadSegments written = ranges;
        qint64 fileSize = total;
        if (row == QLatin1String("short file"))
            fileSize = 6 * MiB;
        else if (row == QLatin1String("overlap"))
            ranges[1].start = 2 * MiB;
        else if (row == QLatin1String("too much"))
            ranges[2].received = total;
        else if (row == QLatin1String("gap at the end"))
            ranges[2].end = total - 1;

        const QString partial = dir->filePath(QStringLiteral("Downloads/saved.bin"));
        if (row != QLatin1String("no file"))
            writePartial(partial, body, written, fileSize);
        DownloadSnapshot snapshot;
        snapshot.id = QStringLiteral("dl-0");
        snapshot.url = server.url(path).toString();
        snapshot.fileName = QStringLiteral("saved.bin");
        snapshot.status = QStringLiteral("paused");
        snapshot.receivedBytes = receivedIn(ranges);
        snapshot.totalBytes = total;
        if (row != QLatin1String("no path"))
            snapshot.partialPath = QDir::toNativeSeparators(partial);
        snapshot.etag = QStringLiteral("\"v1\"");
        snapshot.segments = ranges;
        {
            DownloadHistoryStore store{
                PreferenceLocation(dir->filePath(QStringLiteral("prefs.ini")))};
            QCoro::waitFor(store.save({snapshot}));
        }

        Env env(dir->path(), 4);
        DownloadItem* item = env.only();
        QVERIFY(item);
        QCOMPARE(item->segments(), ranges);
        env.manager->start(item);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, longWait);
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(body));
        const QList<RecordedRequest> requests = server.requestsFor(path);
        QCOMPARE(asksForHeldBytes(requests, written, total), !trusted);
        if (trusted) {
            QCOMPARE(item->savedPathText(), QDir::toNativeSeparators(partial));
        } else {
            // Started over: the first request asked for the file from its first byte.
            QCOMPARE(requests.first().header("range"), QByteArray("bytes=0-"));
        }
    }

    // When ranges are given up (they do not fit the file, or the server's file changed), the file
    // is emptied before the list forgets them: a list saved while the run waits for its next
    // answer, for any reason (here: another download added), never shows the file without ranges
    // while the file still has holes.
    void forgottenRangesLeaveNoHolesBehind_data() {
        QTest::addColumn<bool>("changed");
        QTest::newRow("saved ranges that do not fit the file") << false;
        QTest::newRow("the server's file changed under the ranges") << true;
    }

    void forgottenRangesLeaveNoHolesBehind() {
        QFETCH(bool, changed);
        const QString path = QStringLiteral("/forgotten.bin");
        const QByteArray first = TestHttpServer::makeBody(8 * MiB, 61);
        const QByteArray second = TestHttpServer::makeBody(8 * MiB, 67);
        const QByteArray& last = changed ? second : first;
        TestHttpServer::Route held = fileRoute(last, changed ? version2 : version1);
        held.holdHead = true;
        std::unique_ptr<Env> env;
        DownloadItem* item = nullptr;
        if (changed) {
            TestHttpServer::Route route = fileRoute(first, version1);
            route.stallAfterBytes = 100 * KiB;
            route.dropAfterBytes = 150 * KiB; // each range is asked for again, of the new file
            server.setRoute(path, route);
            env = std::make_unique<Env>(dir->path(), 4);
            item = env->manager->add(server.url(path).toString());
            QTRY_COMPARE_WITH_TIMEOUT(server.stalledCount(), 4, longWait);
            server.setRoute(path, held);
            server.releaseStalled();
            // The ranges asked for again wait for their answers; then they learn of the change.
            QTRY_COMPARE_WITH_TIMEOUT(server.stalledCount(), 4, longWait);
            server.releaseStalled();
        } else {
            // A file shorter than the ranges' total: the ranges are not trusted.
            const QString partial = dir->filePath(QStringLiteral("Downloads/forgotten.bin"));
            const DownloadSegments ranges{{0, 4 * MiB, 3 * MiB}, {4 * MiB, 8 * MiB, 2 * MiB}};
            writePartial(partial, first, ranges, 6 * MiB);
            DownloadSnapshot snapshot;
            snapshot.id = QStringLiteral("dl-0");
            snapshot.url = server.url(path).toString();
            snapshot.fileName = QStringLiteral("forgotten.bin");
            snapshot.status = QStringLiteral("paused");
            snapshot.totalBytes = first.size();
            snapshot.partialPath = QDir::toNativeSeparators(partial);
            snapshot.etag = QStringLiteral("\"v1\"");
            snapshot.segments = ranges;
            {
                DownloadHistoryStore store{
                    PreferenceLocation(dir->filePath(QStringLiteral("prefs.ini")))};
                QCoro::waitFor(store.save({snapshot}));
            }
            server.setRoute(path, held);
            env = std::make_unique<Env>(dir->path(), 4);
            item = env->only();
            env->manager->start(item);
        }
        // The run has given the ranges up and waits for the answer to its first request.
        const auto fromTheStart = [&] {
            const auto requests = server.requestsFor(path);
            return std::count_if(requests.begin(), requests.end(),
                                 [](const auto& r) { return r.header("range") == "bytes=0-"; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(server.stalledCount() == 1 && fromTheStart() == (changed ? 2 : 1),
                                 longWait);
        QVERIFY(item->segments().isEmpty());
        DownloadRequest other{server.url(QStringLiteral("/other.bin")).toString()};
        other.askedBy = QStringLiteral("https://site.example"); // added and saved, not started
        env->manager->add(other);
        const QList<DownloadSnapshot> saved = env->saved();
        QCOMPARE(saved.size(), 2);
        QVERIFY(saved[0].segments.isEmpty());
        QCOMPARE(saved[0].partialPath, item->partialPath());
        const QString misread = whatTheNextStartWouldMisread(saved, {first, second});
        QVERIFY2(misread.isEmpty(), qPrintable(misread));

        server.setRoute(path, fileRoute(last, changed ? version2 : version1));
        server.releaseStalled();
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, longWait);
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(last));
    }

    // A kill leaves the list of ranges and the file as they were when the list was last saved;
    // the next start asks for none of the bytes the list holds and ends byte for byte.
    void killedMidwayResumesFromTheSavedRanges_data() {
        QTest::addColumn<bool>("flowing");
        QTest::newRow("killed while every range waits") << false;
        QTest::newRow("killed while bytes arrive") << true;
    }

    void killedMidwayResumesFromTheSavedRanges() {
        QFETCH(bool, flowing);
        const QString path = QStringLiteral("/killed.bin");
        const QByteArray body = TestHttpServer::makeBody(24 * MiB + 3, 59);
        const qint64 waitAt = 500 * KiB;
        TestHttpServer::Route route = fileRoute(body, version1);
        if (flowing)
            route.bytesPerSecond = 2 * MiB; // each connection: long enough to be killed midway
        else
            route.stallAfterBytes = waitAt;
        server.setRoute(path, route);

        std::optional<Env> env(std::in_place, dir->path(), 4);
        env->quit(); // the child runs the application over these files
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childIniVariable), env->ini);
        environment.insert(QString::fromLatin1(childUrlVariable), server.url(path).toString());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        // Until the saved list shows the ranges well under way.
        const auto savedReceived = [&] { return receivedIn(env->saved().value(0).segments); };
        if (flowing)
            QTRY_VERIFY_WITH_TIMEOUT(savedReceived() >= 6 * MiB, longWait);
        else
            QTRY_COMPARE_WITH_TIMEOUT(savedReceived(), 4 * waitAt, longWait);
        const qint64 sentBeforeKill = server.bytesSent(path);
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QTRY_COMPARE(server.activeResponses(path), 0);
        // The list and the file as the kill left them agree.
        const QString misread = whatTheNextStartWouldMisread(env->saved(), {body});
        QVERIFY2(misread.isEmpty(), qPrintable(misread));

        server.setRoute(path, fileRoute(body, version1));
        server.clearRequests();
        env->start();
        DownloadItem* item = env->only();
        QCOMPARE(item->status(), Status::Paused);
        const DownloadSegments held = item->segments();
        QVERIFY(segmentsCover(held, body.size()));
        env->manager->start(item);
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, longWait);
        QCOMPARE(sha256(fileContent(item->savedPathText())), sha256(body));
        QVERIFY(!asksForHeldBytes(server.requestsFor(path), held, body.size()));
        // Bytes the server sent before the kill that the saved list did not hold: fetched again.
        const qint64 again = sentBeforeKill - receivedIn(held);
        qInfo("sent before the kill %lld, held by the saved list %lld, fetched again %lld",
              sentBeforeKill, receivedIn(held), again);
        if (!flowing)
            QCOMPARE(again, 0);
    }

    // The saved list keeps each download's ranges; a list without them loads as before, and a
    // member of the wrong shape makes the entry unreadable as any other member does.
    void savedListKeepsTheRanges_data() {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<DownloadSegments>("expected");
        const DownloadSegments two{{0, 10, 10}, {10, 30, 7}};
        QTest::newRow("absent") << QByteArray() << true << DownloadSegments{};
        QTest::newRow("null") << QByteArray(",\"segments\":null") << true << DownloadSegments{};
        QTest::newRow("two ranges")
            << QByteArray(",\"segments\":[[0,10,10],[10,30,7]]") << true << two;
        QTest::newRow("beyond 2^53") << QByteArray(",\"segments\":[[0,9007199254740993,1]]") << true
                                     << DownloadSegments{{0, 9007199254740993LL, 1}};
        QTest::newRow("not a list")
            << QByteArray(",\"segments\":\"0-10\"") << false << DownloadSegments{};
        QTest::newRow("two numbers")
            << QByteArray(",\"segments\":[[0,10]]") << false << DownloadSegments{};
        QTest::newRow("a text") << QByteArray(",\"segments\":[[0,10,\"7\"]]") << false
                                << DownloadSegments{};
        QTest::newRow("a fraction")
            << QByteArray(",\"segments\":[[0,10.5,7]]") << false << DownloadSegments{};
    }

    void savedListKeepsTheRanges() {
        QFETCH(QByteArray, member);
        QFETCH(bool, readable);
        QFETCH(DownloadSegments, expected);
        const QByteArray json =
            "[{\"id\":\"dl-1\",\"url\":\"http://h/f\",\"status\":\"paused\"" + member + "}]";
        const QList<DownloadSnapshot> parsed = DownloadHistoryStore::parse(json);
        QCOMPARE(parsed.size(), readable ? 1 : 0);
        if (!readable)
            return;
        QCOMPARE(parsed[0].segments, expected);
        // Written back, it reads the same.
        QCOMPARE(DownloadHistoryStore::parse(DownloadHistoryStore::encode(parsed)), parsed);
    }

    // A save where only the ranges moved writes the new ranges (each download's text is reused
    // from the last save only while nothing of it changed).
    void aSaveWritesRangesThatMoved() {
        const QString ini = dir->filePath(QStringLiteral("prefs.ini"));
        DownloadHistoryStore store{PreferenceLocation(ini)};
        DownloadSnapshot snapshot;
        snapshot.id = QStringLiteral("dl-0");
        snapshot.url = QStringLiteral("http://h/f");
        snapshot.segments = {{0, 10, 1}, {10, 20, 2}};
        QCoro::waitFor(store.save({snapshot}));
        store.flush();
        snapshot.segments[1].received = 9;
        QCoro::waitFor(store.save({snapshot}));
        store.flush();
        QCOMPARE(DownloadHistoryStore::parse(fileContent(store.listFile())).value(0).segments,
                 snapshot.segments);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(childIniVariable))
        return runChild();
    TestSegmentedDownloads test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_segmented_downloads.moc"
