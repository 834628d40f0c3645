// KVT from the outside: the real kvt binary in a sandbox takes a link from the browser bridge,
// fetches it from a loopback server into the Downloads folder, records it in its saved list,
// ends cleanly on SIGTERM and comes back with the list restored.

#include "kvt_process.h"
#include "support/loopback.h"
#include "support/test_http_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>

using kvt::test::freeLoopbackPort;
using kvt::test::KvtSandbox;
using kvt::test::startKvt;
using kvt::test::TestHttpServer;

namespace {

// Sanitizer builds start slowly; these bound a wait, they do not measure speed.
constexpr int kStartMs = 120000;
// kDownloadMs bounds each poll for a download to show as completed on disk and in the saved list;
// kExitMs bounds the wait after SIGTERM and is also what cleanup gives each leftover kvt.
constexpr int kDownloadMs = 120000;
constexpr int kExitMs = 60000;

// A bridge reply that did arrive; status stays 0 when the reply carried no HTTP status attribute.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// Downloads are compared by digest, so a mismatch reports two 32-byte hashes rather than whole
// multi-megabyte bodies.
QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace

// One test function drives kvt through three starts against one sandbox, so the saved list and the
// Downloads folder carry over from one start to the next.
class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void linkFromTheBridgeIsDownloadedSavedAndRestored();

private:
    // Every process is registered with processes_ first, so cleanup still ends it when a check
    // returns early.
    QProcess* startInSandbox();
    void stopKvt(QProcess& process);
    // Empty when kvt refused the connection, stalled or was aborted; any other outcome, an HTTP
    // error status included, yields an answer.
    std::optional<HttpAnswer> request(const QByteArray& method, const QString& path,
                                      const QByteArray& body = {});
    // Used as a readiness probe inside QTRY loops, so it reports false instead of failing the
    // test.
    bool bridgeAnswers();
    // Its checks return only from addLink itself, which is why each caller tests
    // QTest::currentTestFailed() afterwards.
    void addLink(const QUrl& link);
    // The saved list as kvt last wrote it, read from a copy so no cached view of the file is used.
    QJsonArray savedList() const;
    // The first entry whose url matches; an empty object when none does, so later lookups read an
    // empty string or zero.
    static QJsonObject entryFor(const QJsonArray& list, const QUrl& link);
    // Polled until true: the file on disk, the recorded status and the received byte count must
    // all agree with the served body.
    bool isCompleted(const QUrl& link, const QByteArray& body, const QString& fileName) const;

    // Created in initTestCase and shared by every start, which is what lets the restarted kvt find
    // the earlier list.
    std::unique_ptr<KvtSandbox> sandbox_;
    TestHttpServer files_;
    QNetworkAccessManager network_;
    // Written into the sandbox preferences before any start, so kvt listens on the port request()
    // targets.
    quint16 bridgePort_ = 0;
    // Owns every started kvt; endAll stops whichever are still running.
    kvt::test::KvtProcesses processes_;
};

// The port is chosen and the preferences written here, before the test function starts kvt for the
// first time.
void TestEndToEnd::initTestCase() {
    sandbox_ = std::make_unique<KvtSandbox>();
    QVERIFY(sandbox_->isValid());
    QVERIFY(files_.listen());
    bridgePort_ = freeLoopbackPort();
    QVERIFY(bridgePort_ != 0);
    QVERIFY(sandbox_->writePreferences(bridgePort_));
}

// Runs after each test function, even one that returned early, so no kvt outlives the test.
void TestEndToEnd::cleanup() {
    processes_.endAll(kExitMs);
}

QProcess* TestEndToEnd::startInSandbox() {
    QProcess* process = processes_.add();
    startKvt(*process, *sandbox_);
    return process;
}

// A crash, a kill or a nonzero code on SIGTERM fails here.
void TestEndToEnd::stopKvt(QProcess& process) {
    process.terminate(); // SIGTERM
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, kExitMs);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

std::optional<HttpAnswer> TestEndToEnd::request(const QByteArray& method, const QString& path,
                                                const QByteArray& body) {
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(bridgePort_).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // A stalled transfer ends as TimeoutError after 30 s, which request() reports as no answer.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network_.sendCustomRequest(request, method, body);
    // The loopback file server runs on this event loop, so wait by spinning it.
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 60000))
        reply->abort();
    std::optional<HttpAnswer> answer;
    // Refused means kvt is not listening yet, cancelled comes from the abort after 60 s, and
    // timeout from the transfer timeout; all three count as no answer.
    if (reply->isFinished() && reply->error() != QNetworkReply::ConnectionRefusedError &&
        reply->error() != QNetworkReply::OperationCanceledError &&
        reply->error() != QNetworkReply::TimeoutError) {
        answer = HttpAnswer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                            reply->readAll()};
    }
    reply->abort();
    // Released on a later pass of the event loop, not here.
    reply->deleteLater();
    return answer;
}

bool TestEndToEnd::bridgeAnswers() {
    const std::optional<HttpAnswer> answer = request("GET", QStringLiteral("/ping"));
    if (!answer || answer->status != 200)
        return false;
    // The whole object must match, so a missing field, an extra field or another version fails the
    // probe.
    return QJsonDocument::fromJson(answer->body).object() ==
           QJsonObject{{QStringLiteral("app"), QStringLiteral("kvt")},
                       {QStringLiteral("version"), QStringLiteral("1.0.0")},
                       {QStringLiteral("status"), QStringLiteral("ready")}};
}

void TestEndToEnd::addLink(const QUrl& link) {
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("url"), link.toString()}}).toJson();
    const std::optional<HttpAnswer> answer = request("POST", QStringLiteral("/add"), body);
    QVERIFY(answer.has_value());
    QCOMPARE(answer->status, 200);
    const QJsonObject reply = QJsonDocument::fromJson(answer->body).object();
    // Compared as a JSON boolean, so a string "true" would not pass.
    QCOMPARE(reply.value(QStringLiteral("ok")), QJsonValue(true));
    QCOMPARE(reply.value(QStringLiteral("queued")).toString(), link.toString());
}

QJsonArray TestEndToEnd::savedList() const {
    QFile file(sandbox_->listFile());
    // A list kvt has not yet written gives an empty array, and isCompleted keeps polling instead
    // of failing.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Invalid JSON or a top-level object also gives an empty array.
    return QJsonDocument::fromJson(file.readAll()).array();
}

QJsonObject TestEndToEnd::entryFor(const QJsonArray& list, const QUrl& link) {
    for (const QJsonValue& value : list) {
        if (value.toObject().value(QStringLiteral("url")).toString() == link.toString())
            return value.toObject();
    }
    return {};
}

bool TestEndToEnd::isCompleted(const QUrl& link, const QByteArray& body,
                               const QString& fileName) const {
    const QString path = QDir(sandbox_->downloads()).filePath(fileName);
    const QJsonObject entry = entryFor(savedList(), link);
    // For the first file this is 3145851 bytes, the 3 MiB plus 123 of its body.
    return QFileInfo(path).size() == body.size() &&
           entry.value(QStringLiteral("status")).toString() == QLatin1String("completed") &&
           entry.value(QStringLiteral("receivedBytes")).toInteger() == body.size();
}

void TestEndToEnd::linkFromTheBridgeIsDownloadedSavedAndRestored() {
    // Bodies of a few chunks each, in several writes, so a lost, repeated or reordered block
    // shows in the checksum.
    const QByteArray firstBody = TestHttpServer::makeBody(3 * 1024 * 1024 + 123, 7);
    // 3145851 bytes at 256 KiB per chunk make 12 full chunks and a last one of 123 bytes, 20 ms
    // apart; this second body uses the route's default chunking.
    const QByteArray secondBody = TestHttpServer::makeBody(1024 * 1024 + 5, 11);
    TestHttpServer::Route first;
    first.body = firstBody;
    first.chunkSize = 256 * 1024;
    first.chunkDelayMs = 20;
    files_.setRoute(QStringLiteral("/files/first.bin"), first);
    TestHttpServer::Route second;
    second.body = secondBody;
    files_.setRoute(QStringLiteral("/files/second.bin"), second);
    const QUrl firstLink = files_.url(QStringLiteral("/files/first.bin"));
    const QUrl secondLink = files_.url(QStringLiteral("/files/second.bin"));
    const QString firstPath = QDir(sandbox_->downloads()).filePath(QStringLiteral("first.bin"));
    const QString secondPath = QDir(sandbox_->downloads()).filePath(QStringLiteral("second.bin"));

    QProcess* kvt = startInSandbox();
    QVERIFY(kvt->waitForStarted());
    // waitForStarted only says the binary was launched; readiness is kvt's bridge answering /ping.
    QTRY_VERIFY_WITH_TIMEOUT(bridgeAnswers(), kStartMs);

    // A second start while KVT runs hands over to it and leaves it running.
    QProcess* later = startInSandbox();
    QVERIFY(later->waitForStarted());
    // The later start must end by itself with status 0 while the first kvt keeps running and
    // answering.
    QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, kStartMs);
    QCOMPARE(later->exitStatus(), QProcess::NormalExit);
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(kvt->state(), QProcess::Running);
    QVERIFY(bridgeAnswers());

    addLink(firstLink);
    // Without this, a rejected link would still leave the test waiting the full kDownloadMs.
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(isCompleted(firstLink, firstBody, QStringLiteral("first.bin")),
                             kDownloadMs);
    QFile firstFile(firstPath);
    QVERIFY(firstFile.open(QIODevice::ReadOnly));
    QCOMPARE(sha256(firstFile.readAll()), sha256(firstBody));
    firstFile.close();
    const QJsonObject saved = entryFor(savedList(), firstLink);
    QCOMPARE(saved.value(QStringLiteral("fileName")).toString(), QStringLiteral("first.bin"));
    QCOMPARE(saved.value(QStringLiteral("totalBytes")).toInteger(), firstBody.size());
    // Canonical paths, so a symlinked or relative savedPath still matches the file in Downloads.
    QCOMPARE(QFileInfo(saved.value(QStringLiteral("savedPath")).toString()).canonicalFilePath(),
             QFileInfo(firstPath).canonicalFilePath());

    // The list must survive a SIGTERM end, since the restart below depends on it.
    stopKvt(*kvt);
    if (QTest::currentTestFailed())
        return;

    // The next start comes back with the list and takes more links beside it.
    QProcess* restarted = startInSandbox();
    QVERIFY(restarted->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(bridgeAnswers(), kStartMs);
    addLink(secondLink);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(isCompleted(secondLink, secondBody, QStringLiteral("second.bin")),
                             kDownloadMs);
    QFile secondFile(secondPath);
    QVERIFY(secondFile.open(QIODevice::ReadOnly));
    QCOMPARE(sha256(secondFile.readAll()), sha256(secondBody));
    secondFile.close();

    stopKvt(*restarted);
    if (QTest::currentTestFailed())
        return;

    // Read after the second stop, so this is the list the restarted kvt left behind.
    const QJsonArray list = savedList();
    // Exactly two: the restored first entry plus the new one, with no duplicate.
    QCOMPARE(list.size(), 2);
    QCOMPARE(entryFor(list, firstLink).value(QStringLiteral("status")).toString(),
             QStringLiteral("completed"));
    QCOMPARE(entryFor(list, secondLink).value(QStringLiteral("status")).toString(),
             QStringLiteral("completed"));
    // A finished download is restored as it was, not fetched again, and nothing else was written.
    QCOMPARE(files_.requestsFor(QStringLiteral("/files/first.bin")).size(), 1);
    // Files only and sorted by name, so any leftover partial or extra file breaks the match.
    QCOMPARE(QDir(sandbox_->downloads()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("first.bin"), QStringLiteral("second.bin")}));
}

// A core application without a GUI; its event loop drives both the bridge requests and the
// loopback file server.
QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_end_to_end.moc"
