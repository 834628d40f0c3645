// The real kvt, allowed 256 open files, handed 1,000 links through its bridge whose server
// never finishes a body. Every running download holds a connection; started all at once they
// would take more descriptors than kvt may open. kvt must keep to its "downloads at once" (16
// by default), keep answering /ping, and keep every link in its saved list, also across a kill.
// The figures (connections, kvt's open files) are printed; the limits are asserted.

#include "kvt_process.h"
#include "support/loopback.h"
#include "support/test_http_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

using kvt::test::freeLoopbackPort;
using kvt::test::KvtSandbox;
using kvt::test::startKvt;
using kvt::test::TestHttpServer;

namespace {

constexpr int kStartMs = 120000;
constexpr rlim_t kFileLimit = 256;
constexpr int kLinks = 1000;
constexpr int kAtOnce = 16;  // the default of "Downloads at once"
constexpr int kInFlight = 8; // bridge requests under way at a time

int openFiles(qint64 pid) {
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                   .size());
}

// One request on a fresh connection; status 0 until a whole answer came.
class BridgeRequest : public QObject {
public:
    BridgeRequest(quint16 port, const QByteArray& request) {
        connect(&m_socket, &QTcpSocket::connected, this,
                [this, request] { m_socket.write(request); });
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
            m_reply += m_socket.readAll();
            const qsizetype end = m_reply.indexOf("\r\n\r\n");
            const qsizetype lengthAt = m_reply.toLower().indexOf("content-length:");
            if (end < 0 || lengthAt < 0)
                return;
            const qsizetype lineEnd = m_reply.indexOf('\r', lengthAt);
            const qint64 length =
                m_reply.mid(lengthAt + 15, lineEnd - lengthAt - 15).trimmed().toLongLong();
            if (m_reply.size() >= end + 4 + length) {
                m_status = m_reply.mid(9, 3).toInt();
                m_socket.abort();
            }
        });
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] { m_failed = true; });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool done() const { return m_status != 0 || m_failed; }
    int status() const { return m_status; }

private:
    QTcpSocket m_socket;
    QByteArray m_reply;
    int m_status = 0;
    bool m_failed = false;
};

QByteArray addRequest(const QString& link) {
    const QByteArray body =
        QJsonDocument(QJsonObject{{"url", link}}).toJson(QJsonDocument::Compact);
    return "POST /add HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The links of the saved list, with how many downloads have each status.
struct SavedList {
    QSet<QString> links;
    QHash<QString, int> statuses;
};

SavedList readList(const QString& path) {
    QFile file(path);
    SavedList list;
    if (!file.open(QIODevice::ReadOnly))
        return list;
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).array()) {
        list.links.insert(entry[QStringLiteral("url")].toString());
        ++list.statuses[entry[QStringLiteral("status")].toString()];
    }
    return list;
}

} // namespace

class TestManyDownloads : public QObject {
    Q_OBJECT

private slots:
    void aThousandEndlessLinksKeepWithinTheDescriptors();
};

void TestManyDownloads::aThousandEndlessLinksKeepWithinTheDescriptors() {
    KvtSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const quint16 bridgePort = freeLoopbackPort();
    QVERIFY(bridgePort != 0);
    QVERIFY(sandbox.writePreferences(bridgePort));
    TestHttpServer files;
    QVERIFY(files.listen());
    TestHttpServer::Route endless;
    endless.body = TestHttpServer::makeBody(1024 * 1024, 3);
    endless.stallAfterBytes = 1000; // and then nothing, for as long as the test lasts
    files.setRoute(QStringLiteral("/endless"), endless);

    kvt::test::KvtProcesses processes;
    QProcess* kvt = processes.add();
    kvt->setChildProcessModifier([] {
        const rlimit limit{kFileLimit, kFileLimit};
        setrlimit(RLIMIT_NOFILE, &limit);
    });
    startKvt(*kvt, sandbox);
    QVERIFY(kvt->waitForStarted());
    const qint64 pid = kvt->processId();
    const QByteArray ping = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const auto answersPing = [&] {
        BridgeRequest request(bridgePort, ping);
        (void)QTest::qWaitFor([&] { return request.done(); }, 10000);
        return request.status() == 200;
    };
    QTRY_VERIFY_WITH_TIMEOUT(answersPing(), kStartMs);

    // The links go in a few at a time; meanwhile the connections to the file server and
    // kvt's open files are sampled.
    QSet<QString> links;
    int mostConnections = 0;
    int mostFiles = 0;
    QTimer sampler;
    sampler.callOnTimeout([&] {
        mostConnections = std::max(mostConnections, files.openConnectionCount());
        mostFiles = std::max(mostFiles, openFiles(pid));
    });
    sampler.start(20);
    std::vector<std::unique_ptr<BridgeRequest>> inFlight;
    int next = 0, accepted = 0, refused = 0;
    QElapsedTimer adding;
    adding.start();
    while ((next < kLinks || !inFlight.empty()) && kvt->state() == QProcess::Running) {
        while (next < kLinks && int(inFlight.size()) < kInFlight) {
            const QString link = files.url(QStringLiteral("/endless?n=%1").arg(next++)).toString();
            links.insert(link);
            inFlight.push_back(std::make_unique<BridgeRequest>(bridgePort, addRequest(link)));
        }
        (void)QTest::qWaitFor([&] { return inFlight.front()->done(); }, 30000);
        for (auto it = inFlight.begin(); it != inFlight.end();) {
            if (!(*it)->done()) {
                ++it;
                continue;
            }
            ((*it)->status() == 200 ? accepted : refused) += 1;
            it = inFlight.erase(it);
        }
    }
    const qint64 addMs = adding.elapsed();
    QCOMPARE(kvt->state(), QProcess::Running);
    QCOMPARE(accepted, kLinks);
    QCOMPARE(refused, 0);

    // Every link is in the saved list; exactly as many run as may, the others wait.
    QTRY_VERIFY_WITH_TIMEOUT(readList(sandbox.listFile()).links.size() == kLinks, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(files.stalledCount(), kAtOnce, 60000);
    QVERIFY(answersPing());
    (void)QTest::qWaitFor(
        [&] { return readList(sandbox.listFile()).statuses.value("downloading") == kAtOnce; },
        30000);
    sampler.stop();
    const SavedList saved = readList(sandbox.listFile());
    qInfo().noquote() << QStringLiteral("%1 links added through the bridge in %2 ms; at most %3 "
                                        "connections to the file server; kvt's open files at most "
                                        "%4 (limit %5)")
                             .arg(kLinks)
                             .arg(addMs)
                             .arg(mostConnections)
                             .arg(mostFiles)
                             .arg(int(kFileLimit));
    QCOMPARE(saved.links, links);
    QCOMPARE(saved.statuses.value("downloading"), kAtOnce);
    // The others wait for a place; saved as the next start finds them: paused.
    QCOMPARE(saved.statuses.value("paused"), kLinks - kAtOnce);
    QVERIFY2(mostConnections <= kAtOnce, QByteArray::number(mostConnections));
    QVERIFY2(mostFiles < int(kFileLimit), QByteArray::number(mostFiles));

    // Killed now, it loses none of them.
    kvt->kill();
    QVERIFY(kvt->waitForFinished(60000));
    QCOMPARE(readList(sandbox.listFile()).links, links);
}

QTEST_GUILESS_MAIN(TestManyDownloads)
#include "tst_many_downloads.moc"
