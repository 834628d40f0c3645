// The kvt process itself: one KVT per user, a clean end on SIGTERM, a crashed run that does not
// block the next start, and a readable failure without a windowing platform.

#include "host/single_instance.h"
#include "kvt_process.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using kvt::host::SingleInstance;
using kvt::test::KvtSandbox;
using kvt::test::startKvt;

namespace {

// Sanitizer builds start slowly; these bound a wait, they do not measure speed.
constexpr int kStartMs = 90000;
constexpr int kExitMs = 60000;

} // namespace

class TestHostProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void laterStartAsksTheRunningOneToShowAndExits();
    void runningKvtTurnsAwayLaterStartsAndEndsCleanlyOnSigterm();
    void crashedRunDoesNotBlockTheNextStart();
    void missingWindowingPlatformFailsWithStatusOne();

private:
    bool isAnswering() const;
    void stopKvt(QProcess& process);
    QProcess* newKvt();

    std::unique_ptr<KvtSandbox> sandbox_;
    QString key_;
    kvt::test::KvtProcesses processes_;
};

void TestHostProcess::initTestCase() {
    sandbox_ = std::make_unique<KvtSandbox>();
    QVERIFY(sandbox_->isValid());
    // The test computes the instance name as kvt does, so it must see kvt's environment.
    sandbox_->enter();
    key_ = kvt::host::defaultInstanceKey();
    QVERIFY(key_.startsWith(QLatin1String("kvt-")));
}

void TestHostProcess::cleanup() {
    processes_.endAll(kExitMs);
}

QProcess* TestHostProcess::newKvt() {
    QProcess* process = processes_.add();
    return process;
}

// True when a KVT listens under the sandbox's instance name. Connecting without sending a
// request is harmless: the running KVT drops the connection.
bool TestHostProcess::isAnswering() const {
    QLocalSocket socket;
    socket.connectToServer(key_);
    return socket.waitForConnected(1000);
}

void TestHostProcess::stopKvt(QProcess& process) {
    process.terminate(); // SIGTERM
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, kExitMs);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestHostProcess::laterStartAsksTheRunningOneToShowAndExits() {
    // This test process plays the running KVT, so it can see the request arrive.
    SingleInstance running(key_);
    QCOMPARE(running.claim(), SingleInstance::Claim::First);
    QVERIFY(running.isListening());
    QSignalSpy showRequests(&running, &SingleInstance::showRequested);

    QProcess* later = newKvt();
    startKvt(*later, *sandbox_);
    QVERIFY(later->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, kStartMs);
    QCOMPARE(later->exitStatus(), QProcess::NormalExit);
    QCOMPARE(later->exitCode(), 0);
    QCOMPARE(showRequests.count(), 1);
}

void TestHostProcess::runningKvtTurnsAwayLaterStartsAndEndsCleanlyOnSigterm() {
    QProcess* first = newKvt();
    startKvt(*first, *sandbox_);
    QVERIFY(first->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isAnswering(), kStartMs);

    for (int i = 0; i < 2; ++i) {
        QProcess* later = newKvt();
        startKvt(*later, *sandbox_);
        QVERIFY(later->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, kStartMs);
        QCOMPARE(later->exitStatus(), QProcess::NormalExit);
        QCOMPARE(later->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(isAnswering());
    }

    stopKvt(*first);
    // A clean end takes its socket along, unlike a crash.
    QVERIFY(!QFile::exists(QDir(sandbox_->tmp()).filePath(key_)));
    QVERIFY(!isAnswering());
}

void TestHostProcess::crashedRunDoesNotBlockTheNextStart() {
    QProcess* crashed = newKvt();
    startKvt(*crashed, *sandbox_);
    QVERIFY(crashed->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isAnswering(), kStartMs);
    crashed->kill(); // SIGKILL: no chance to clean up
    QVERIFY(crashed->waitForFinished(kExitMs));
    // What a crash leaves behind: the socket file, with nobody listening on it.
    QVERIFY(QFile::exists(QDir(sandbox_->tmp()).filePath(key_)));
    QVERIFY(!isAnswering());

    QProcess* next = newKvt();
    startKvt(*next, *sandbox_);
    QVERIFY(next->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(isAnswering(), kStartMs);
    QCOMPARE(next->state(), QProcess::Running);
    stopKvt(*next);
}

void TestHostProcess::missingWindowingPlatformFailsWithStatusOne() {
    QProcessEnvironment env = sandbox_->environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    QProcess* kvt = newKvt();
    startKvt(*kvt, *sandbox_, {}, &env);
    QVERIFY(kvt->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(kvt->state() == QProcess::NotRunning, kStartMs);
    QCOMPARE(kvt->exitStatus(), QProcess::NormalExit);
    QCOMPARE(kvt->exitCode(), 1);
    QVERIFY(kvt->readAllStandardError().contains("kvt: cannot open the main window"));
}

QTEST_GUILESS_MAIN(TestHostProcess)
#include "tst_host_process.moc"
