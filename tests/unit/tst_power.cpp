// What happens when all downloads are done, and keeping the computer awake while they run: a
// real download manager against the loopback server, and logind (org.freedesktop.login1) as a
// fake on a dbus-daemon of the test's own, reached through the same seam KVT uses.

#include "core/system/power_control.h"
#include "features/shared/when_done.h"
#include "support/engine_env.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

using namespace kvt;
using namespace kvt::test;

// logind's manager on the private bus: it records each call, and hands out an inhibitor that is
// held for as long as any copy of its descriptor stays open (as logind's is).
class FakeLogin1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QStringList calls;
    bool inhibitorHeld = false;

    ~FakeLogin1() override {
        if (m_readEnd >= 0)
            ::close(m_readEnd);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        calls << QStringList{QStringLiteral("Inhibit"), what, who, why, mode}.join(u' ');
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        if (m_readEnd >= 0)
            ::close(m_readEnd);
        m_readEnd = ends[0];
        inhibitorHeld = true;
        // The read end sees the end of the stream once every copy of the write end is closed.
        m_watch = std::make_unique<QSocketNotifier>(m_readEnd, QSocketNotifier::Read);
        connect(m_watch.get(), &QSocketNotifier::activated, this, [this] {
            char byte;
            if (::read(m_readEnd, &byte, 1) <= 0) {
                m_watch->setEnabled(false);
                inhibitorHeld = false;
            }
        });
        const QDBusUnixFileDescriptor handed(ends[1]); // a copy goes to the caller
        ::close(ends[1]);
        return handed;
    }
    void Suspend(bool interactive) {
        calls << QStringLiteral("Suspend %1").arg(interactive ? "true" : "false");
    }
    void PowerOff(bool interactive) {
        calls << QStringLiteral("PowerOff %1").arg(interactive ? "true" : "false");
    }

private:
    int m_readEnd = -1;
    std::unique_ptr<QSocketNotifier> m_watch;
};

// A dbus-daemon of the test's own with the fake logind on it, and a connection for KVT's side;
// all of it goes when the test ends.
struct PrivateBus {
    QProcess daemon;
    QString address;
    const QString serviceName = QStringLiteral("kvt-fake-login1");
    const QString clientName = QStringLiteral("kvt-power");

    // Empty when it all came up; otherwise what failed.
    QString start(FakeLogin1& login1) {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(10000))
            return QStringLiteral("dbus-daemon did not start");
        if (!QTest::qWaitFor([this] { return daemon.canReadLine(); }, 30000))
            return QStringLiteral("dbus-daemon gave no address");
        address = QString::fromLatin1(daemon.readLine().trimmed());
        QDBusConnection bus = QDBusConnection::connectToBus(address, serviceName);
        if (!bus.isConnected() ||
            !bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &login1,
                                QDBusConnection::ExportAllSlots) ||
            !bus.registerService(QStringLiteral("org.freedesktop.login1")))
            return QStringLiteral("the fake logind could not be registered");
        return {};
    }

    QDBusConnection clientBus() const { return QDBusConnection::connectToBus(address, clientName); }

    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(serviceName);
        QDBusConnection::disconnectFromBus(clientName);
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

class TstPower : public QObject {
    Q_OBJECT

private slots:
    void whenDoneActsThroughLogind_data();
    void whenDoneActsThroughLogind();
    void cancelledCountdownDoesNothing();
    void pausedDownloadsAreNotDone();
};

namespace {

// A download manager, a fake logind on a private bus and "when done" over them, counting down
// in steps of a few milliseconds.
struct WhenDoneFixture {
    PrivateBus bus;
    FakeLogin1 login1;
    TestHttpServer server;
    std::unique_ptr<EngineEnv> engine;
    std::unique_ptr<WhenDone> whenDone;
    int quits = 0;

    QString start() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return QStringLiteral("skip");
        if (const QString problem = bus.start(login1); !problem.isEmpty())
            return problem;
        if (!server.listen())
            return QStringLiteral("the test server did not start");
        TestHttpServer::Route slow = bodyRoute(QByteArray(256 * 1024, 'z'));
        slow.chunkSize = 16 * 1024;
        slow.chunkDelayMs = 10;
        server.setRoute(QStringLiteral("/file.bin"), slow);
        engine = std::make_unique<EngineEnv>();
        WhenDone::Options options;
        options.notice = std::chrono::seconds(3);
        options.tick = std::chrono::milliseconds(10);
        whenDone = std::make_unique<WhenDone>(
            engine->manager.get(), engine->settings.get(), login1PowerControl(bus.clientBus()),
            [this] { ++quits; }, options);
        return {};
    }

    DownloadItem* download() {
        return engine->manager->add(server.url(QStringLiteral("/file.bin")).toString());
    }

    ~WhenDoneFixture() {
        whenDone.reset();
        engine.reset();
    }
};

} // namespace

void TstPower::whenDoneActsThroughLogind_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("keepAwake");
    QTest::addColumn<QString>("call"); // the last call logind gets; empty for none
    QTest::addColumn<int>("quits");
    QTest::newRow("sleep") << QStringLiteral("sleep") << true << QStringLiteral("Suspend true")
                           << 0;
    QTest::newRow("shut down") << QStringLiteral("shutdown") << true
                               << QStringLiteral("PowerOff true") << 0;
    QTest::newRow("sleep, without keeping awake")
        << QStringLiteral("sleep") << false << QStringLiteral("Suspend true") << 0;
    QTest::newRow("quit") << QStringLiteral("quit") << true << QString() << 1;
}

// While the download runs the computer is kept awake (a delay lock on sleep, given back when
// done); once done, sleep and shut down wait out the notice and then ask logind.
void TstPower::whenDoneActsThroughLogind() {
    QFETCH(QString, choice);
    QFETCH(bool, keepAwake);
    QFETCH(QString, call);
    QFETCH(int, quits);
    WhenDoneFixture f;
    const QString problem = f.start();
    if (problem == QLatin1String("skip"))
        QSKIP("dbus-daemon is not installed");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCoro::waitFor(f.engine->settings->setKeepAwake(keepAwake));
    f.whenDone->choose(choice);
    QSignalSpy acted(f.whenDone.get(), &WhenDone::acted);
    // The countdown as it is shown: its first step and its words.
    int highest = 0;
    QString shown;
    QObject::connect(f.whenDone.get(), &WhenDone::changed, f.whenDone.get(), [&] {
        if (f.whenDone->secondsLeft() > highest) {
            highest = f.whenDone->secondsLeft();
            shown = f.whenDone->countdownText();
        }
    });

    DownloadItem* item = f.download();
    if (keepAwake) {
        QTRY_VERIFY(f.login1.inhibitorHeld);
        QCOMPARE(f.login1.calls.first(), QStringLiteral("Inhibit sleep KVT Downloading delay"));
    }
    QTRY_COMPARE(item->status(), Status::Completed);
    if (call.isEmpty()) {
        QTRY_COMPARE(f.quits, quits);
        QCOMPARE(f.whenDone->secondsLeft(), 0);
    } else {
        // The notice is short here: it may have run out while the download was watched.
        QTRY_VERIFY_WITH_TIMEOUT(!acted.isEmpty(), 10000);
        // The notice counted down first, from its full length.
        QCOMPARE(highest, 3);
        QCOMPARE(shown, QStringLiteral("All downloads are done. The computer will %1 in 3 seconds.")
                            .arg(choice == QLatin1String("sleep") ? "sleep" : "shut down"));
        QCOMPARE(acted.first().at(0).toString(), choice);
        QVERIFY(acted.first().at(1).toBool());
        QCOMPARE(f.login1.calls.last(), call);
        QCOMPARE(f.quits, 0);
        // Once only: the choice goes back to doing nothing.
        QCOMPARE(f.whenDone->choice(), QStringLiteral("nothing"));
    }
    QTRY_VERIFY(!f.login1.inhibitorHeld);
    QCOMPARE(f.login1.calls.filter(QStringLiteral("Inhibit")).size(), keepAwake ? 1 : 0);
}

// Cancel stops the countdown for good: a later countdown is the only one that reaches logind.
void TstPower::cancelledCountdownDoesNothing() {
    WhenDoneFixture f;
    const QString problem = f.start();
    if (problem == QLatin1String("skip"))
        QSKIP("dbus-daemon is not installed");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    f.whenDone->choose(QStringLiteral("sleep"));
    // Cancelled as soon as the notice shows.
    bool cancelled = false;
    const QMetaObject::Connection watch =
        QObject::connect(f.whenDone.get(), &WhenDone::changed, f.whenDone.get(), [&] {
            if (!cancelled && f.whenDone->secondsLeft() > 0) {
                cancelled = true;
                f.whenDone->cancel();
            }
        });
    DownloadItem* first = f.download();
    QTRY_COMPARE(first->status(), Status::Completed);
    QTRY_VERIFY(cancelled);
    QObject::disconnect(watch);
    QCOMPARE(f.whenDone->secondsLeft(), 0);
    QCOMPARE(f.whenDone->choice(), QStringLiteral("nothing"));

    QSignalSpy acted(f.whenDone.get(), &WhenDone::acted);
    f.whenDone->choose(QStringLiteral("shutdown"));
    DownloadItem* second = f.engine->manager->add(
        f.server.url(QStringLiteral("/file.bin?again")).toString(), QStringLiteral("again.bin"));
    QTRY_COMPARE(second->status(), Status::Completed);
    // The notice is short here: it may have run out while the download was watched.
    QTRY_VERIFY_WITH_TIMEOUT(!acted.isEmpty(), 10000);
    QCOMPARE(f.login1.calls.filter(QStringLiteral("Suspend")).size(), 0);
    QCOMPARE(f.login1.calls.filter(QStringLiteral("PowerOff")).size(), 1);
}

// Downloads the user paused wait for the user: that is not "all done".
void TstPower::pausedDownloadsAreNotDone() {
    WhenDoneFixture f;
    const QString problem = f.start();
    if (problem == QLatin1String("skip"))
        QSKIP("dbus-daemon is not installed");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    f.whenDone->choose(QStringLiteral("shutdown"));
    DownloadItem* item = f.download();
    QTRY_COMPARE(item->status(), Status::Downloading);
    f.engine->manager->pauseAll();
    QTRY_COMPARE(item->status(), Status::Paused);
    QCOMPARE(f.whenDone->secondsLeft(), 0);
    QCOMPARE(f.whenDone->choice(), QStringLiteral("shutdown"));
    // Nothing runs: the computer may sleep again.
    QTRY_VERIFY(!f.login1.inhibitorHeld);
}

QTEST_GUILESS_MAIN(TstPower)
#include "tst_power.moc"
