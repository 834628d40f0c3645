// The real kvt window, driven as a person would: under a virtual X display, the keyboard through
// xdotool, and what the window shows read back through the accessibility bus (AT-SPI), the way a
// screen reader reads it. Two links go in through the add dialog; both files arrive byte for byte
// from the loopback server and the sidebar counts them.

#include "kvt_process.h"
#include "support/loopback.h"
#include "support/test_http_server.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using kvt::test::freeLoopbackPort;
using kvt::test::KvtSandbox;
using kvt::test::startKvt;
using kvt::test::TestHttpServer;

namespace {

// Bounds of the waits; a loaded two-core machine with sanitizers is slow.
constexpr int kStartMs = 120000;
constexpr int kDownloadMs = 120000;

// One accessible object on the bus: its owner and its path.
struct AccessibleRef {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const AccessibleRef& ref) {
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleRef& ref) {
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(AccessibleRef)

namespace {

// Reads the accessible tree of the applications on an AT-SPI bus.
class AccessibilityReader {
public:
    explicit AccessibilityReader(const QDBusConnection& bus) : m_bus(bus) {}

    struct Node {
        QString name;
        QString description;
    };

    // Every named object of every application, depth first; the description is read only for
    // the names asked for, to keep a walk short.
    QList<Node> named(const QString& describe = {}, int maxNodes = 3000) {
        QList<Node> found;
        QList<AccessibleRef> pending =
            children({QStringLiteral("org.a11y.atspi.Registry"),
                      QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))});
        int visited = 0;
        while (!pending.isEmpty() && visited < maxNodes) {
            const AccessibleRef ref = pending.takeFirst();
            ++visited;
            const QString name = property(ref, QStringLiteral("Name"));
            if (!name.isEmpty())
                found.append({name, name == describe ? property(ref, QStringLiteral("Description"))
                                                     : QString()});
            pending = children(ref) + pending;
        }
        return found;
    }

private:
    QList<AccessibleRef> children(const AccessibleRef& ref) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            ref.service, ref.path.path(), QStringLiteral("org.a11y.atspi.Accessible"),
            QStringLiteral("GetChildren"));
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qdbus_cast<QList<AccessibleRef>>(reply.arguments().first());
    }

    QString property(const AccessibleRef& ref, const QString& name) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            ref.service, ref.path.path(), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        call << QStringLiteral("org.a11y.atspi.Accessible") << name;
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant().toString();
    }

    QDBusConnection m_bus;
};

// A helper process that runs for the whole test and is ended with it.
struct Helper {
    QProcess process;
    ~Helper() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
};

} // namespace

class TestMainScreenEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void twoLinksThroughTheAddDialog();

private:
    bool xdotool(const QStringList& arguments);
    QList<AccessibilityReader::Node> readWindow(const QString& describe = {});
    bool shows(const QString& name);
    QString descriptionOf(const QString& name);

    std::unique_ptr<KvtSandbox> sandbox_;
    TestHttpServer files_;
    Helper display_;
    Helper bus_;
    QString displayName_;
    QString busAddress_;
    std::unique_ptr<AccessibilityReader> reader_;
    kvt::test::KvtProcesses processes_;
};

void TestMainScreenEndToEnd::initTestCase() {
    for (const char* tool : {"Xvfb", "xdotool", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
    }
    qDBusRegisterMetaType<AccessibleRef>();
    qDBusRegisterMetaType<QList<AccessibleRef>>();
    sandbox_ = std::make_unique<KvtSandbox>();
    QVERIFY(sandbox_->isValid());
    QVERIFY(files_.listen());

    // A display of our own: Xvfb picks a free number and writes it to its standard output.
    display_.process.start(QStringLiteral("Xvfb"),
                           {QStringLiteral("-displayfd"), QStringLiteral("1"),
                            QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1400x1000x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")});
    QVERIFY(display_.process.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(display_.process.canReadLine(), 30000);
    displayName_ = QLatin1Char(':') + QString::fromLatin1(display_.process.readLine().trimmed());

    // A session bus of our own; the accessibility bus is started on it when kvt asks for it.
    bus_.process.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
    QVERIFY(bus_.process.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(bus_.process.canReadLine(), 30000);
    busAddress_ = QString::fromLatin1(bus_.process.readLine().trimmed());

    // The bridge stays off: the links come through the window.
    QSettings preferences(sandbox_->preferenceFile(), QSettings::IniFormat);
    preferences.setValue(QStringLiteral("extension_enabled"), false);
    preferences.setValue(QStringLiteral("extension_port"), int(freeLoopbackPort()));
    preferences.setValue(QStringLiteral("download_directory"), sandbox_->downloads());
    preferences.sync();
}

void TestMainScreenEndToEnd::cleanupTestCase() {
    processes_.endAll();
    reader_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("kvt-a11y"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kvt-session"));
}

bool TestMainScreenEndToEnd::xdotool(const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), displayName_);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(30000))
        return false;
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QList<AccessibilityReader::Node> TestMainScreenEndToEnd::readWindow(const QString& describe) {
    if (!reader_) {
        QDBusConnection session =
            QDBusConnection::connectToBus(busAddress_, QStringLiteral("kvt-session"));
        const QDBusMessage reply =
            session.call(QDBusMessage::createMethodCall(
                             QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                             QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                         QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        QDBusConnection a11y = QDBusConnection::connectToBus(reply.arguments().first().toString(),
                                                             QStringLiteral("kvt-a11y"));
        if (!a11y.isConnected())
            return {};
        reader_ = std::make_unique<AccessibilityReader>(a11y);
    }
    return reader_->named(describe);
}

bool TestMainScreenEndToEnd::shows(const QString& name) {
    for (const AccessibilityReader::Node& node : readWindow()) {
        if (node.name == name)
            return true;
    }
    return false;
}

QString TestMainScreenEndToEnd::descriptionOf(const QString& name) {
    for (const AccessibilityReader::Node& node : readWindow(name)) {
        if (node.name == name && !node.description.isEmpty())
            return node.description;
    }
    return QStringLiteral("(not shown)");
}

void TestMainScreenEndToEnd::twoLinksThroughTheAddDialog() {
    const QByteArray first = TestHttpServer::makeBody(700 * 1024 + 3, 11);
    const QByteArray second = TestHttpServer::makeBody(300 * 1024 + 7, 12);
    files_.setRoute(QStringLiteral("/first.bin"), {.body = first});
    files_.setRoute(QStringLiteral("/second.bin"), {.body = second});

    QProcessEnvironment env = sandbox_->environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), displayName_);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    const QString runtime = sandbox_->path(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess* kvt = processes_.add();
    startKvt(*kvt, *sandbox_, {}, &env);
    QVERIFY(kvt->waitForStarted(kStartMs));

    // The main screen is up once its sidebar can be read; nothing is listed yet.
    QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("Download Accelerator")), kStartMs);
    QCOMPARE(descriptionOf(QStringLiteral("All Downloads")), QStringLiteral("0"));

    const QString window = QStringLiteral("%1").arg(kvt->processId());
    // The keyboard goes to the window (there is no window manager to give it focus).
    QVERIFY(xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                     QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), window,
                     QStringLiteral("windowfocus")}));

    // Ctrl+N opens the add dialog with the keyboard in its link field.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}));
    QTRY_VERIFY_WITH_TIMEOUT(
        shows(
            QStringLiteral("Paste one link per line. The download starts as soon as you add it.")),
        30000);
    // One link per line.
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                     files_.url(QStringLiteral("/first.bin")).toString()}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                     files_.url(QStringLiteral("/second.bin")).toString()}));
    // Tab leaves the link field for "Add Download"; Space presses it.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("space")}));

    // Both are listed. (The notice that says so is gone after four seconds, less than one walk
    // of the tree may take on a loaded machine; the screen's own tests read it.)
    QTRY_COMPARE_WITH_TIMEOUT(descriptionOf(QStringLiteral("All Downloads")), QStringLiteral("2"),
                              kDownloadMs);

    // Both files arrive byte for byte (the server runs on this loop, so the waits spin it).
    const QString firstPath = sandbox_->downloads() + QStringLiteral("/first.bin");
    const QString secondPath = sandbox_->downloads() + QStringLiteral("/second.bin");
    auto content = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(content(firstPath) == first && content(secondPath) == second,
                             kDownloadMs);

    // The sidebar counts them: two in all, both completed.
    QTRY_COMPARE_WITH_TIMEOUT(descriptionOf(QStringLiteral("Completed")), QStringLiteral("2"),
                              kDownloadMs);
    QCOMPARE(descriptionOf(QStringLiteral("All Downloads")), QStringLiteral("2"));
    QCOMPARE(descriptionOf(QStringLiteral("Downloading")), QStringLiteral("0"));
}

QTEST_MAIN(TestMainScreenEndToEnd)
#include "tst_main_screen_e2e.moc"
