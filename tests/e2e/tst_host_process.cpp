// The kvt process itself: one KVT per user, a clean end on SIGTERM, a crashed run that does not
// block the next start, a start that only a live KVT of the same user can refuse (not a full or
// read-only folder, nor a lock file or socket of someone else), a readable failure without a
// windowing platform, and --version and --help answered without a window or a running KVT.
//
// Every wait is for an event (a process ending, a socket answering, KVT's bridge answering once
// its first screen is loaded), bounded generously: sanitizer builds on a busy machine are slow.

#include "host/command_line.h"
#include "host/single_instance.h"
#include "kvt_process.h"
#include "support/loopback.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

using kvt::host::InstancePlace;
using kvt::host::SingleInstance;
using kvt::host::StartAction;
using kvt::test::KvtSandbox;
using kvt::test::startKvt;

namespace {

// Sanitizer builds start slowly, the more so on a busy machine; these bound a wait, they do not
// measure speed.
constexpr int kStartMs = 180000;
constexpr int kExitMs = 120000;
// One answer of a process that runs: a show request, a ping of the bridge.
constexpr int kAnswerMs = 30000;
// The unprivileged user that plays "another local user" (nobody).
constexpr uid_t kOtherUser = 65534;

// Runs a tmpfs of the test's own at a folder; gone with the object. Only the test process (and
// the kvt processes it starts) see it: the test runs in a mount namespace of its own.
class TmpfsMount {
public:
    TmpfsMount(const QString& folder, const QByteArray& options) : folder_(folder) {
        QDir().mkpath(folder);
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                           options.constData()) == 0;
    }
    ~TmpfsMount() {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    bool isMounted() const { return mounted_; }
    bool remountReadOnly() {
        return ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs",
                       MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Writes until the folder has no room left.
    bool fill() {
        QFile filler(QDir(folder_).filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'x');
        for (int i = 0; i < 100000; ++i)
            if (filler.write(block) != block.size() || !filler.flush())
                return true;
        return false;
    }

private:
    QString folder_;
    bool mounted_ = false;
};

} // namespace

Q_DECLARE_METATYPE(InstancePlace)
Q_DECLARE_METATYPE(StartAction)

class TestHostProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void laterStartAsksTheRunningOneToShowAndExits();
    void runningKvtTurnsAwayLaterStartsAndEndsCleanlyOnSigterm();
    void crashedRunDoesNotBlockTheNextStart();
    void unusableFoldersStartWithoutTheGuard_data();
    void unusableFoldersStartWithoutTheGuard();
    void foreignLockOrSocketDoesNotStopTheStart_data();
    void foreignLockOrSocketDoesNotStopTheStart();
    void liveKvtHoldingTheLockRefusesTheStart();
    void requestOfAnotherUserIsIgnored();
    void missingWindowingPlatformFailsWithStatusOne();
    void commandLineIsReadBeforeTheStart_data();
    void commandLineIsReadBeforeTheStart();
    void versionAndHelpNeedNoWindowAndLeaveTheRunningKvtAlone_data();
    void versionAndHelpNeedNoWindowAndLeaveTheRunningKvtAlone();
    void unknownArgumentsStillStartKvt();

private:
    bool isAnswering() const;
    bool bridgeAnswers() const;
    // Waits until kvt has started: its bridge answers, which it does once its first screen is
    // loaded and its event loop is free. False when kvt ended first.
    bool waitUntilStarted(QProcess& kvt) const;
    void stopKvt(QProcess& process);
    QProcess* newKvt();
    // Starts kvt and waits until it has started as the one KVT of the sandbox.
    QProcess* startKvtAndWait(const QStringList& arguments = {});
    // Lock file content naming pid as its holder, as QLockFile writes it.
    QByteArray lockContent(qint64 pid, const QString& appName) const;

    std::unique_ptr<KvtSandbox> sandbox_;
    QString key_;
    InstancePlace place_;
    // The bridge port in the sandbox's preferences.
    quint16 bridgePort_ = 0;
    // Whether this test may mount folders of its own (root in a mount namespace of its own).
    bool canMount_ = false;
    kvt::test::KvtProcesses processes_;
};

void TestHostProcess::initTestCase() {
    sandbox_ = std::make_unique<KvtSandbox>();
    QVERIFY(sandbox_->isValid());
    // The test computes the instance name as kvt does, so it must see kvt's environment.
    sandbox_->enter();
    key_ = kvt::host::defaultInstanceKey();
    QVERIFY(key_.startsWith(QLatin1String("kvt-")));
    place_ = kvt::host::instancePlace(key_);
    QVERIFY2(place_.error.isEmpty(), qPrintable(place_.error));
    // Socket and lock live in the private runtime folder, not in the shared temporary folder.
    QCOMPARE(QFileInfo(place_.serverName).absolutePath(),
             QFileInfo(sandbox_->runtime()).absoluteFilePath());
    QCOMPARE(QFileInfo(place_.lockPath).absolutePath(),
             QFileInfo(sandbox_->runtime()).absoluteFilePath());
    bridgePort_ = kvt::test::freeLoopbackPort();
    QVERIFY(bridgePort_ != 0);
    QVERIFY(sandbox_->writePreferences(bridgePort_));

    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0)
        canMount_ = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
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
    socket.connectToServer(place_.serverName);
    return socket.waitForConnected(1000);
}

bool TestHostProcess::bridgeAnswers() const {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, bridgePort_);
    if (!socket.waitForConnected(kAnswerMs))
        return false;
    socket.write("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    const QDeadlineTimer deadline(kAnswerMs);
    while (!reply.contains("\"app\":\"kvt\"") &&
           socket.waitForReadyRead(int(deadline.remainingTime())))
        reply += socket.readAll();
    return reply.startsWith("HTTP/1.1 200") && reply.contains("\"app\":\"kvt\"");
}

bool TestHostProcess::waitUntilStarted(QProcess& kvt) const {
    return QTest::qWaitFor([&] { return kvt.state() != QProcess::Running || bridgeAnswers(); },
                           kStartMs) &&
           kvt.state() == QProcess::Running;
}

QProcess* TestHostProcess::startKvtAndWait(const QStringList& arguments) {
    QProcess* kvt = newKvt();
    startKvt(*kvt, *sandbox_, arguments);
    if (!kvt->waitForStarted() || !waitUntilStarted(*kvt) || !isAnswering())
        return nullptr;
    return kvt;
}

QByteArray TestHostProcess::lockContent(qint64 pid, const QString& appName) const {
    // Take a real lock to learn the format, then name another holder in it.
    QTemporaryDir dir;
    QLockFile probe(dir.filePath(QStringLiteral("probe.lock")));
    if (!probe.tryLock(0))
        return {};
    QFile file(dir.filePath(QStringLiteral("probe.lock")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    probe.unlock();
    if (lines.size() < 3)
        return {};
    lines[0] = QByteArray::number(pid);
    lines[1] = appName.toUtf8();
    return lines.join('\n');
}

void TestHostProcess::stopKvt(QProcess& process) {
    process.terminate(); // SIGTERM
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, kExitMs);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestHostProcess::laterStartAsksTheRunningOneToShowAndExits() {
    // This test process plays the running KVT, so it can see the request arrive.
    SingleInstance running(place_);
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
    // Listening comes before the first screen is loaded, and a later start gives a silent KVT only
    // a few seconds: the later starts come once the first one is up.
    QProcess* first = startKvtAndWait();
    QVERIFY(first);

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
    QVERIFY(!QFile::exists(place_.serverName));
    QVERIFY(!isAnswering());
}

void TestHostProcess::crashedRunDoesNotBlockTheNextStart() {
    QProcess* crashed = startKvtAndWait();
    QVERIFY(crashed);
    crashed->kill(); // SIGKILL: no chance to clean up
    QVERIFY(crashed->waitForFinished(kExitMs));
    // What a crash leaves behind: the socket file, with nobody listening on it.
    QVERIFY(QFile::exists(place_.serverName));
    QVERIFY(!isAnswering());

    QProcess* next = startKvtAndWait();
    QVERIFY(next);
    stopKvt(*next);
}

void TestHostProcess::unusableFoldersStartWithoutTheGuard_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("runtime and temporary folders read-only") << "read-only";
    QTest::newRow("runtime and temporary folders full") << "full";
    QTest::newRow("runtime folder open to others, temporary folder read-only") << "open";
}

void TestHostProcess::unusableFoldersStartWithoutTheGuard() {
    QFETCH(QString, state);
    const QString runtime = sandbox_->path(QStringLiteral("bad-run-") + state);
    const QString temp = sandbox_->path(QStringLiteral("bad-tmp-") + state);
    std::unique_ptr<TmpfsMount> runtimeMount;
    std::unique_ptr<TmpfsMount> tempMount;
    if (canMount_) {
        runtimeMount = std::make_unique<TmpfsMount>(runtime, state == "open" ? "size=64k,mode=0777"
                                                                             : "size=8k,mode=0700");
        tempMount = std::make_unique<TmpfsMount>(temp, "size=8k,mode=0700");
        QVERIFY(runtimeMount->isMounted() && tempMount->isMounted());
        if (state == "full") {
            QVERIFY(runtimeMount->fill());
            QVERIFY(tempMount->fill());
        } else {
            if (state == "read-only")
                QVERIFY(runtimeMount->remountReadOnly());
            QVERIFY(tempMount->remountReadOnly());
        }
    } else if (state == "full" || ::geteuid() == 0) {
        QSKIP("needs a folder of its own to fill or make read-only (root)");
    } else {
        QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(temp));
        QVERIFY(QFile::setPermissions(temp, QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(QFile::setPermissions(runtime, state == "open"
                                                   ? QFile::Permissions(0x7777)
                                                   : QFile::ReadOwner | QFile::ExeOwner));
    }

    QProcessEnvironment env = sandbox_->environment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("TMPDIR"), temp);
    QProcess* kvt = newKvt();
    startKvt(*kvt, *sandbox_, {}, &env);
    QVERIFY(kvt->waitForStarted());
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT(
        (errors += kvt->readAllStandardError()).contains("without the single-instance guard") ||
            kvt->state() != QProcess::Running,
        kStartMs);
    // It says so on the console, and runs: its first screen loads, and only a SIGTERM ends it, and
    // then cleanly.
    QVERIFY2(errors.contains("starting without the single-instance guard."), errors.constData());
    QVERIFY(waitUntilStarted(*kvt));
    stopKvt(*kvt);
}

void TestHostProcess::foreignLockOrSocketDoesNotStopTheStart_data() {
    QTest::addColumn<QString>("planted");
    QTest::newRow("lock and answering socket under the old names in the shared temporary folder")
        << "shared";
    QTest::newRow("lock of a live program that is not KVT") << "other program";
    QTest::newRow("lock of another user") << "other user lock";
    QTest::newRow("socket of another user that answers ok") << "other user socket";
}

void TestHostProcess::foreignLockOrSocketDoesNotStopTheStart() {
    QFETCH(QString, planted);
    const bool otherUser = planted.startsWith(QLatin1String("other user"));
    // The system's interpreter: one in root's own folders would be out of the other user's reach.
    const QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {"/usr/bin", "/bin"});
    if (otherUser && (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty() ||
                      python.isEmpty()))
        QSKIP("needs root, setpriv and python3 to act as another user");

    // What the planters keep alive until the end of the row.
    QLockFile heldLock(planted == "shared" ? QDir(sandbox_->tmp()).filePath(key_ + ".lock")
                                           : place_.lockPath);
    QLocalServer sharedServer;
    QProcess otherUserProcess;
    // The other user works in a folder of its own beside the sandbox's runtime folder (the same
    // file system, so its socket can be moved over); the sandbox is opened for passing through.
    const QString sandboxRoot = QFileInfo(sandbox_->runtime()).absolutePath();
    const QString otherUserFolder = sandbox_->path(QStringLiteral("other-user"));
    const QFile::Permissions sandboxPermissions = QFile::permissions(sandboxRoot);
    auto cleanup = qScopeGuard([&] {
        QFile::setPermissions(sandboxRoot, sandboxPermissions);
        QDir(otherUserFolder).removeRecursively();
        if (otherUserProcess.state() != QProcess::NotRunning) {
            otherUserProcess.kill();
            otherUserProcess.waitForFinished();
        }
        QFile::remove(place_.lockPath);
    });

    if (planted == "shared") {
        // The names a KVT used to take in the shared temporary folder, taken by someone else.
        QVERIFY(heldLock.tryLock(0));
        const QString sharedName = QDir(sandbox_->tmp()).filePath(key_);
        QVERIFY(sharedServer.listen(sharedName));
        QObject::connect(&sharedServer, &QLocalServer::newConnection, &sharedServer, [&] {
            QLocalSocket* socket = sharedServer.nextPendingConnection();
            socket->write("ok\n");
            socket->flush();
        });
    } else if (planted == "other program") {
        // A live process holds the lock, but it is not KVT.
        QVERIFY(heldLock.tryLock(0));
    } else {
        // A program of another user: for the lock it only has to be alive; for the socket it
        // listens and answers every connection as a running KVT would.
        QVERIFY(QDir().mkpath(otherUserFolder));
        QVERIFY(::chown(QFile::encodeName(otherUserFolder).constData(), kOtherUser, kOtherUser) ==
                0);
        QVERIFY(QFile::setPermissions(sandboxRoot, sandboxPermissions | QFile::ExeOther));
        const QString socketPath = QDir(otherUserFolder).filePath(QStringLiteral("s"));
        const QString script =
            QStringLiteral("import socket,sys\n"
                           "s=socket.socket(socket.AF_UNIX)\n"
                           "s.bind(sys.argv[1]); s.listen(8)\n"
                           "print('ready', flush=True)\n"
                           "while True:\n"
                           "    c,_=s.accept(); c.sendall(b'ok\\n'); c.close()\n");
        otherUserProcess.start(QStringLiteral("setpriv"),
                               {QStringLiteral("--reuid=%1").arg(kOtherUser),
                                QStringLiteral("--regid=%1").arg(kOtherUser),
                                QStringLiteral("--clear-groups"), python, QStringLiteral("-c"),
                                script, socketPath});
        QVERIFY(otherUserProcess.waitForStarted());
        QByteArray output;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (output += otherUserProcess.readAllStandardOutput()).contains("ready") ||
                otherUserProcess.state() != QProcess::Running,
            otherUserProcess.readAllStandardError().constData(), kStartMs);
        QVERIFY2(output.contains("ready"), otherUserProcess.readAllStandardError().constData());
        if (planted == "other user lock") {
            QFile lock(place_.lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            const QByteArray content = lockContent(otherUserProcess.processId(), "KVT");
            QVERIFY(!content.isEmpty());
            lock.write(content);
            lock.close();
            QVERIFY(::chown(QFile::encodeName(place_.lockPath).constData(), kOtherUser,
                            kOtherUser) == 0);
        } else {
            // Its listening socket, moved to the name this user's KVT answers under.
            QVERIFY(QFile::rename(socketPath, place_.serverName));
            QVERIFY(isAnswering());
        }
    }

    // The start is neither sent away (exit 0) nor refused (exit 1): it becomes the KVT that
    // answers under the user's name, and it is this user's.
    QProcess* kvt = newKvt();
    startKvt(*kvt, *sandbox_);
    QVERIFY(kvt->waitForStarted());
    QLocalSocket probe;
    QTRY_VERIFY_WITH_TIMEOUT(
        kvt->state() != QProcess::Running ||
            [&] {
                probe.abort();
                probe.connectToServer(place_.serverName);
                return probe.waitForConnected(1000) && kvt::host::peerIsSameUser(probe);
            }(),
        kStartMs);
    QCOMPARE(kvt->state(), QProcess::Running);
    probe.abort();
    stopKvt(*kvt);
}

void TestHostProcess::liveKvtHoldingTheLockRefusesTheStart() {
    // A KVT that is still starting holds the lock and does not answer yet: a stopped one plays it.
    // It is stopped once it has started, long after it let go of the lock itself.
    QProcess* holder = startKvtAndWait();
    QVERIFY(holder);
    const qint64 pid = holder->processId();
    QVERIFY(::kill(pid, SIGSTOP) == 0);
    auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    QVERIFY(QFile::remove(place_.serverName));
    // The lock file names the stopped KVT, and is locked the way a holder locks it (so that it
    // cannot be taken for stale and removed).
    QFile lock(place_.lockPath);
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(lockContent(pid, QStringLiteral("KVT")));
    QVERIFY(lock.flush());
    QVERIFY(::flock(lock.handle(), LOCK_EX | LOCK_NB) == 0);

    QProcess* later = newKvt();
    startKvt(*later, *sandbox_);
    QVERIFY(later->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(later->state() == QProcess::NotRunning, kStartMs);
    QCOMPARE(later->exitCode(), 1);
    QVERIFY(
        later->readAllStandardError().contains("KVT is already running (another KVT is starting"));

    resume.dismiss();
    QVERIFY(::kill(pid, SIGCONT) == 0);
    lock.close();
    QFile::remove(place_.lockPath);
    stopKvt(*holder);
}

void TestHostProcess::requestOfAnotherUserIsIgnored() {
    const QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {"/usr/bin", "/bin"});
    if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty() || python.isEmpty())
        QSKIP("needs root, setpriv and python3 to act as another user");

    // A name other users can reach (as a pipe name is on Windows, unless checked).
    const QString sandboxRoot = QFileInfo(sandbox_->runtime()).absolutePath();
    const QString open = sandbox_->path(QStringLiteral("open"));
    const QFile::Permissions sandboxPermissions = QFile::permissions(sandboxRoot);
    auto cleanup = qScopeGuard([&] {
        QFile::setPermissions(sandboxRoot, sandboxPermissions);
        QDir(open).removeRecursively();
    });
    QVERIFY(QDir().mkpath(open));
    QVERIFY(QFile::setPermissions(sandboxRoot, sandboxPermissions | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(open, QFile::Permissions(0x7777)));
    InstancePlace place;
    place.serverName = QDir(open).filePath(QStringLiteral("kvt.socket"));
    place.lockPath = QDir(open).filePath(QStringLiteral("kvt.lock"));
    SingleInstance running(place);
    QCOMPARE(running.claim(), SingleInstance::Claim::First);
    QVERIFY(QFile::setPermissions(place.serverName, QFile::Permissions(0x7777)));
    QSignalSpy showRequests(&running, &SingleInstance::showRequested);

    const QString script = QStringLiteral("import socket,sys\n"
                                          "s=socket.socket(socket.AF_UNIX)\n"
                                          "s.settimeout(5); s.connect(sys.argv[1])\n"
                                          "s.sendall(b'show\\n')\n"
                                          "try:\n"
                                          "    print(repr(s.recv(64)))\n"
                                          "except Exception as e:\n"
                                          "    print('error', e)\n");
    QProcess other;
    other.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=%1").arg(kOtherUser),
                 QStringLiteral("--regid=%1").arg(kOtherUser), QStringLiteral("--clear-groups"),
                 python, QStringLiteral("-c"), script, place.serverName});
    QVERIFY(other.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(other.state() == QProcess::NotRunning, kStartMs);
    const QByteArray output = other.readAllStandardOutput();
    // It reached the socket, and got nothing back: no answer, no window.
    QVERIFY2(output.startsWith("b''") || output.startsWith("error"),
             (output + other.readAllStandardError()).constData());
    QCOMPARE(showRequests.count(), 0);

    // The same request from this user is answered.
    QLocalSocket own;
    own.connectToServer(place.serverName);
    QVERIFY(own.waitForConnected(kAnswerMs));
    own.write("show\n");
    QTRY_COMPARE_WITH_TIMEOUT(showRequests.count(), 1, kAnswerMs);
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

void TestHostProcess::commandLineIsReadBeforeTheStart_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<StartAction>("action");
    QTest::newRow("no arguments") << QStringList{} << StartAction::Run;
    QTest::newRow("--version") << QStringList{"--version"} << StartAction::ShowVersion;
    QTest::newRow("-v") << QStringList{"-v"} << StartAction::ShowVersion;
    QTest::newRow("-version, one dash") << QStringList{"-version"} << StartAction::ShowVersion;
    QTest::newRow("--help") << QStringList{"--help"} << StartAction::ShowHelp;
    QTest::newRow("-h") << QStringList{"-h"} << StartAction::ShowHelp;
    QTest::newRow("-?") << QStringList{"-?"} << StartAction::ShowHelp;
    QTest::newRow("help and version: the help")
        << QStringList{"--version", "--help"} << StartAction::ShowHelp;
    QTest::newRow("version after an unknown option")
        << QStringList{"--no-such-option", "--version"} << StartAction::ShowVersion;
    QTest::newRow("unknown option") << QStringList{"--no-such-option"} << StartAction::Run;
    QTest::newRow("Qt option with a value")
        << QStringList{"-platform", "offscreen"} << StartAction::Run;
    // Qt options are single-dash words; read as bundles of letters they would hold -v or -h.
    QTest::newRow("Qt option with a v in it") << QStringList{"-reverse"} << StartAction::Run;
    QTest::newRow("Qt option with an h in it")
        << QStringList{"-platformtheme", "gtk3"} << StartAction::Run;
    QTest::newRow("after --") << QStringList{"--", "--version"} << StartAction::Run;
    QTest::newRow("a link") << QStringList{"https://example.com/--version"} << StartAction::Run;
}

void TestHostProcess::commandLineIsReadBeforeTheStart() {
    QFETCH(QStringList, arguments);
    QFETCH(StartAction, action);
    QCOMPARE(kvt::host::startAction(QStringList{QStringLiteral("kvt")} + arguments), action);
}

void TestHostProcess::versionAndHelpNeedNoWindowAndLeaveTheRunningKvtAlone_data() {
    QTest::addColumn<QString>("option");
    // The whole output when it is known to the letter, else empty.
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArrayList>("parts");
    // The version as the build's project version gives it.
    QTest::newRow("--version") << "--version" << QByteArray("KVT " KVT_VERSION "\n")
                               << QByteArrayList{};
    QTest::newRow("--help") << "--help" << QByteArray()
                            << QByteArrayList{"Usage: ", "-h, --help", "-v, --version",
                                              "brings the window of the KVT that runs already"};
}

void TestHostProcess::versionAndHelpNeedNoWindowAndLeaveTheRunningKvtAlone() {
    QFETCH(QString, option);
    QFETCH(QByteArray, output);
    QFETCH(QByteArrayList, parts);
    // This test process plays the running KVT; any connection to it would be a fault.
    QLocalServer::removeServer(place_.serverName);
    QLocalServer running;
    QVERIFY(running.listen(place_.serverName));
    const QStringList runtimeBefore = QDir(sandbox_->runtime()).entryList(QDir::AllEntries);

    // A start that opened a window would fail without a windowing platform.
    QProcessEnvironment env = sandbox_->environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    QProcess* kvt = newKvt();
    startKvt(*kvt, *sandbox_, {option}, &env);
    QVERIFY(kvt->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(kvt->state() == QProcess::NotRunning, kStartMs);
    const QByteArray printed = kvt->readAllStandardOutput();
    QCOMPARE(kvt->exitStatus(), QProcess::NormalExit);
    QCOMPARE(kvt->exitCode(), 0);
    QCOMPARE(kvt->readAllStandardError(), QByteArray());
    if (!output.isEmpty())
        QCOMPARE(printed, output);
    for (const QByteArray& part : std::as_const(parts))
        QVERIFY2(printed.contains(part), printed.constData());

    // No request, not even a connection, and no lock: the runtime folder is as it was.
    QVERIFY(!running.waitForNewConnection(0));
    QCOMPARE(QDir(sandbox_->runtime()).entryList(QDir::AllEntries), runtimeBefore);
}

void TestHostProcess::unknownArgumentsStillStartKvt() {
    QProcess* kvt =
        startKvtAndWait({QStringLiteral("--no-such-option"), QStringLiteral("file.bin")});
    QVERIFY(kvt);
    stopKvt(*kvt);
}

QTEST_GUILESS_MAIN(TestHostProcess)
#include "tst_host_process.moc"
