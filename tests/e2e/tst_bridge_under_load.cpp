// The real kvt's bridge while a local program holds far more connections than it will keep,
// and more than kvt may open files: kvt runs with a limit of 256 open files, and the test opens
// 1,500 connections against it over ten seconds, each sending a request head a byte at a time
// and held until kvt closes it. Meanwhile
// /ping must go on answering, and a download added through the bridge must complete intact.
// The figures (ping latency, kvt's memory and open files) are printed, not timed asserts.

#include "kvt_process.h"
#include "support/loopback.h"
#include "support/test_http_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/resource.h>

using kvt::test::freeLoopbackPort;
using kvt::test::KvtSandbox;
using kvt::test::startKvt;
using kvt::test::TestHttpServer;

namespace {

constexpr int kStartMs = 120000;
constexpr int kDownloadMs = 120000;
// Applied to kvt only, through the child process modifier; the connections made must exceed it for
// the run to count.
constexpr rlim_t kFileLimit = 256;
constexpr int kHostileConnections = 1500;
// The clients open their connections over kAttackMs - 2000 = 10000 ms, so all 1,500 are open with
// two seconds of holding left.
constexpr int kAttackMs = 12000;

// Kilobytes of resident memory of a process, 0 when unknown.
qint64 residentKb(qint64 pid, const char* field = "VmRSS:") {
    // Reads Linux's /proc status text, where a line reads like "VmRSS:   12345 kB": the field name
    // is cut off, the rest trimmed and split on spaces, and "12345" is the first token. A missing
    // file, a missing field or a non-numeric token all give 0.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

int openFiles(qint64 pid) {
    // Each entry of /proc/<pid>/fd is one open descriptor; QDir::System keeps entries such as
    // sockets in the count.
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

// Opens `count` connections to the port over `spreadMs`, each sending a request head that never
// ends, one byte a second, and holds each one until the server closes it.
class SlowClients : public QObject {
public:
    SlowClients(quint16 port, int count, int spreadMs)
        : m_port(port), m_count(count), m_spreadMs(spreadMs) {
        // One byte a second on each live connection, so kvt never sees the blank line that ends a
        // request head.
        m_trickle.callOnTimeout(this, [this] {
            for (auto& socket : m_sockets)
                if (socket->state() == QAbstractSocket::ConnectedState)
                    socket->write("a");
        });
        m_opener.callOnTimeout(this, [this] {
            // Due by now is count × elapsed / spread, capped at count: with 1500 over 10000 ms,
            // 2000 ms in gives 300. Each 10 ms tick opens the shortfall, so the opening rate stays
            // even however late the timer fires.
            const int due = int(qMin<qint64>(m_count, m_clock.elapsed() * m_count / m_spreadMs));
            while (int(m_sockets.size()) < due)
                open(m_sockets.emplace_back(std::make_unique<QTcpSocket>()).get());
            // Sockets that kvt closed stay in the vector, so the size counts openings and closed
            // connections are never replaced.
            if (int(m_sockets.size()) >= m_count)
                m_opener.stop();
        });
    }

    void start() {
        // The clock must run before the opener's first tick, as every due count is derived from
        // it.
        m_clock.start();
        m_opener.start(10);
        m_trickle.start(1000);
    }

    void stop() {
        m_opener.stop();
        m_trickle.stop();
        for (auto& socket : m_sockets) {
            // Drops the handlers tied to this object first, so aborting fires none of them.
            socket->disconnect(this);
            socket->abort();
        }
        m_sockets.clear();
    }

    // Only sockets in the connected state at this moment; those kvt has closed have left it.
    int connected() const {
        return int(std::count_if(m_sockets.begin(), m_sockets.end(), [](const auto& socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        }));
    }
    // Counts connected signals, so connections kvt later closed are still included.
    int connectionsMade() const { return m_made; }

private:
    void open(QTcpSocket* socket) {
        connect(socket, &QTcpSocket::connected, this, [this, socket] {
            ++m_made;
            // A request line and headers ending in an open header value, with no terminating blank
            // line.
            socket->write("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        });
        // Whatever kvt answers is drained so it does not pile up in the socket's buffer.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        socket->connectToHost(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port;
    int m_count;
    int m_spreadMs;
    int m_made = 0;
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    QElapsedTimer m_clock;
    QTimer m_opener;
    QTimer m_trickle;
};

// Sends one request on a fresh connection and times the whole reply.
class TimedRequest : public QObject {
public:
    TimedRequest(quint16 port, const QByteArray& request) {
        // Started at construction, so the measured time includes connecting.
        m_clock.start();
        connect(&m_socket, &QTcpSocket::connected, this,
                [this, request] { m_socket.write(request); });
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
            m_reply += m_socket.readAll();
            const qsizetype end = m_reply.indexOf("\r\n\r\n");
            // Nothing to do until the head is whole, or once the reply has already been taken.
            if (end < 0 || m_elapsedMs >= 0)
                return;
            // Searched in a lowercased copy, which keeps every index; the value sits between the
            // 15 characters of "content-length:" and the next carriage return. Without the header
            // the body is taken as empty.
            const qsizetype lengthAt = m_reply.toLower().indexOf("content-length:");
            const qsizetype length =
                lengthAt < 0
                    ? 0
                    : m_reply.mid(lengthAt + 15, m_reply.indexOf('\r', lengthAt) - lengthAt - 15)
                          .trimmed()
                          .toLongLong();
            // Whole when the head, its four-byte end and the body are in: a head ending at 60 with
            // length 17 needs 81 bytes.
            if (m_reply.size() >= end + 4 + length) {
                m_elapsedMs = m_clock.elapsed();
                // The three digits after "HTTP/1.1 ", for example 200.
                m_status = m_reply.mid(9, 3).toInt();
                m_body = m_reply.mid(end + 4, length);
                m_socket.abort();
            }
        });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    // A request that never connects or never gets a whole reply stays not done, with status 0.
    bool done() const { return m_elapsedMs >= 0; }
    qint64 elapsedMs() const { return m_elapsedMs; }
    // Age since construction, used to stop waiting for stuck pings.
    qint64 ageMs() const { return m_clock.elapsed(); }
    int status() const { return m_status; }
    const QByteArray& body() const { return m_body; }

private:
    QTcpSocket m_socket;
    QElapsedTimer m_clock;
    QByteArray m_reply;
    QByteArray m_body;
    qint64 m_elapsedMs = -1;
    int m_status = 0;
};

QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace

class TestBridgeUnderLoad : public QObject {
    Q_OBJECT

private slots:
    void pingAndDownloadWhileSlowClientsHoldConnections();
};

void TestBridgeUnderLoad::pingAndDownloadWhileSlowClientsHoldConnections() {
    // This process holds the hostile connections, so it needs room for them.
    rlimit own{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &own), 0);
    // Skipped when even the hard limit leaves no room for twice the connection count.
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 2 * kHostileConnections)
        QSKIP("the hard limit on open files is too low to hold the connections");
    // The soft limit is raised to the hard one, or to 8192 when there is no hard limit.
    own.rlim_cur = own.rlim_max == RLIM_INFINITY ? 8192 : own.rlim_max;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &own), 0);

    KvtSandbox sandbox;
    QVERIFY(sandbox.isValid());
    TestHttpServer files;
    QVERIFY(files.listen());
    const quint16 bridgePort = freeLoopbackPort();
    QVERIFY(bridgePort != 0);
    QVERIFY(sandbox.writePreferences(bridgePort));
    // 16 MiB and 77 bytes, so the size is not a whole number of 256 KiB chunks: 64 full ones plus
    // 77 bytes.
    const QByteArray body = TestHttpServer::makeBody(16 * 1024 * 1024 + 77, 5);
    TestHttpServer::Route route;
    route.body = body;
    route.chunkSize = 256 * 1024;
    route.chunkDelayMs = 5;
    files.setRoute(QStringLiteral("/files/under-load.bin"), route);
    const QUrl link = files.url(QStringLiteral("/files/under-load.bin"));

    kvt::test::KvtProcesses processes;
    QProcess* kvt = processes.add();
    // Runs in the child before kvt's program starts, so the limit applies to kvt and not to this
    // process.
    kvt->setChildProcessModifier([] {
        const rlimit limit{kFileLimit, kFileLimit};
        setrlimit(RLIMIT_NOFILE, &limit);
    });
    startKvt(*kvt, sandbox);
    QVERIFY(kvt->waitForStarted());
    const qint64 pid = kvt->processId();
    const QByteArray ping = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // Each attempt waits up to 5 s for a reply; the retry below repeats attempts until a 200 or
    // kStartMs.
    auto answersPing = [&] {
        TimedRequest request(bridgePort, ping);
        (void)QTest::qWaitFor([&] { return request.done(); }, 5000);
        return request.status() == 200;
    };
    QTRY_VERIFY_WITH_TIMEOUT(answersPing(), kStartMs);
    // The baseline figures are taken once kvt answers, before any slow client connects.
    const qint64 rssBeforeKb = residentKb(pid);
    const int filesBefore = openFiles(pid);

    SlowClients slow(bridgePort, kHostileConnections, kAttackMs - 2000);
    slow.start();
    QElapsedTimer attack;
    attack.start();

    // A ping every 50 ms for as long as the attack lasts; the link is added a second in.
    std::vector<std::unique_ptr<TimedRequest>> pings;
    std::unique_ptr<TimedRequest> add;
    const QByteArray addBody = QJsonDocument(QJsonObject{{"url", link.toString()}}).toJson();
    int mostOpenFiles = 0;
    int mostHeld = 0;
    QTimer pinger;
    // Every 50 ms a new ping starts and the peaks of kvt's open files and of held connections are
    // sampled; the add request goes out once, on the first tick past one second.
    pinger.callOnTimeout([&] {
        pings.push_back(std::make_unique<TimedRequest>(bridgePort, ping));
        mostOpenFiles = std::max(mostOpenFiles, openFiles(pid));
        mostHeld = std::max(mostHeld, slow.connected());
        if (!add && attack.elapsed() > 1000) {
            add = std::make_unique<TimedRequest>(
                bridgePort,
                "POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                "Content-Length: " +
                    QByteArray::number(addBody.size()) + "\r\n\r\n" + addBody);
        }
    });
    pinger.start(50);

    const QString path = QDir(sandbox.downloads()).filePath(QStringLiteral("under-load.bin"));
    QElapsedTimer download;
    download.start();
    bool completed = false;
    qint64 downloadMs = -1;
    // Runs for the whole attack, then on until the file is complete or kDownloadMs have passed
    // since the start, and stops early if kvt exits.
    while (attack.elapsed() < kAttackMs || (!completed && download.elapsed() < kDownloadMs)) {
        QTest::qWait(100);
        // Completion is judged by size alone; the contents are compared by hash at the end.
        if (!completed && QFileInfo(path).size() == body.size()) {
            completed = true;
            downloadMs = download.elapsed();
        }
        if (kvt->state() != QProcess::Running)
            break;
    }
    pinger.stop();
    const int made = slow.connectionsMade();
    // Pings still under way get their chance to finish before the counting.
    (void)QTest::qWaitFor(
        [&] {
            return std::all_of(pings.begin(), pings.end(),
                               [](const auto& p) { return p->done() || p->ageMs() > 10000; });
        },
        15000);
    // The slow clients are stopped only now, so pings compete with held connections to the end.
    slow.stop();
    QCOMPARE(kvt->state(), QProcess::Running);
    const qint64 rssDuringKb = residentKb(pid);
    // VmHWM is the highest resident memory the process has reached.
    const qint64 peakKb = residentKb(pid, "VmHWM:");

    std::vector<qint64> latencies;
    int failed = 0;
    for (const auto& request : pings) {
        // A ping counts as answered only with a whole reply, status 200 and "ready" in its body.
        if (request->done() && request->status() == 200 && request->body().contains("\"ready\""))
            latencies.push_back(request->elapsedMs());
        else
            ++failed;
    }
    std::sort(latencies.begin(), latencies.end());
    // Index is the smaller of n - 1 and the floor of p × n: with 240 latencies, p50 takes index
    // 120 and p99 index 237; -1 when none answered.
    auto percentile = [&](double p) {
        return latencies.empty() ? -1
                                 : latencies[std::min(latencies.size() - 1,
                                                      size_t(p * double(latencies.size())))];
    };
    qInfo().noquote() << QStringLiteral(
                             "pings: %1 sent, %2 unanswered; latency p50 %3 ms, p99 %4 ms, max "
                             "%5 ms")
                             .arg(pings.size())
                             .arg(failed)
                             .arg(percentile(0.5))
                             .arg(percentile(0.99))
                             .arg(latencies.empty() ? -1 : latencies.back());
    qInfo().noquote() << QStringLiteral("slow clients: %1 connections made, at most %2 open at "
                                        "once on the client side")
                             .arg(made)
                             .arg(mostHeld);
    qInfo().noquote() << QStringLiteral("kvt: open files %1 before, at most %2 during (limit %3); "
                                        "resident memory %4 KiB before, %5 KiB after (%6 KiB "
                                        "more), peak %7 KiB")
                             .arg(filesBefore)
                             .arg(mostOpenFiles)
                             .arg(int(kFileLimit))
                             .arg(rssBeforeKb)
                             .arg(rssDuringKb)
                             .arg(rssDuringKb - rssBeforeKb)
                             .arg(peakKb);
    qInfo().noquote()
        << QStringLiteral("download of %1 bytes: %2 ms").arg(body.size()).arg(downloadMs);

    // The clients really held more connections than kvt keeps, and more than it may open files.
    QVERIFY2(made > int(kFileLimit), QByteArray::number(made));
    // The add request must have received a whole reply, not merely been sent.
    QVERIFY(add && add->done());
    QCOMPARE(add->status(), 200);
    QCOMPARE(failed, 0);
    // Generous, so a loaded machine does not fail it; the figure above is the measure.
    QVERIFY2(percentile(0.99) < 2000, QByteArray::number(percentile(0.99)));
    QVERIFY(completed);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Equal size is not enough: the hashes prove the bytes are the ones served.
    QCOMPARE(sha256(file.readAll()), sha256(body));
#ifndef __SANITIZE_ADDRESS__
    // (AddressSanitizer holds freed memory back for a while, so its builds only print it.)
    QVERIFY2(rssDuringKb - rssBeforeKb < 100 * 1024, QByteArray::number(rssDuringKb - rssBeforeKb));
#endif
}

// Runs the test under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestBridgeUnderLoad)
#include "tst_bridge_under_load.moc"
