// The real kvt window, driven as a person would: under a virtual X display, the keyboard through
// xdotool, and what the window shows read back through the accessibility bus (AT-SPI), the way a
// screen reader reads it. Two links go in through the add dialog; both files arrive byte for byte
// from the loopback server and the sidebar counts them. Then a third one, a song: the list is
// sorted by name, rows are ticked by click, Ctrl+click and Shift+click, Music lists the song, and
// Stop asks before it discards a download that has data. Last, the window starts again over a
// list that holds a web page's request, at the width of a laptop: the request reads as one, a
// download waiting to retry says why, the keyboard reaches the list, and Ctrl+F the search.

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
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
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
        // Read only for the names asked for in detail.
        QString description;
        QString role;
        QRect extents; // on the screen
        bool selected = false;
        bool focused = false;
        bool showing = false; // not hidden, and on the screen
    };

    // Every named object of every application, depth first; the details are read only for the
    // names asked for, to keep a walk short.
    QList<Node> named(const QStringList& detailed = {}, int maxNodes = 3000) {
        QList<Node> found;
        QList<AccessibleRef> pending =
            children({QStringLiteral("org.a11y.atspi.Registry"),
                      QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))});
        int visited = 0;
        while (!pending.isEmpty() && visited < maxNodes) {
            const AccessibleRef ref = pending.takeFirst();
            ++visited;
            Node node{property(ref, QStringLiteral("Name")), {}, {}, {}, false, false, false};
            if (!node.name.isEmpty()) {
                if (detailed.contains(node.name))
                    readDetails(ref, node);
                found.append(node);
            }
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

    QDBusMessage call(const AccessibleRef& ref, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(ref.service, ref.path.path(), interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 5000);
    }

    void readDetails(const AccessibleRef& ref, Node& node) {
        const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
        node.description = property(ref, QStringLiteral("Description"));
        QDBusMessage reply = call(ref, accessible, QStringLiteral("GetRoleName"));
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            node.role = reply.arguments().first().toString();
        reply = call(ref, accessible, QStringLiteral("GetState"));
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QList<uint> states = qdbus_cast<QList<uint>>(reply.arguments().first());
            constexpr uint selectedState = 23; // ATSPI_STATE_SELECTED
            constexpr uint focusedState = 12;  // ATSPI_STATE_FOCUSED
            node.selected = !states.isEmpty() && (states.first() & (1u << selectedState));
            node.focused = !states.isEmpty() && (states.first() & (1u << focusedState));
            constexpr uint showingState = 25; // ATSPI_STATE_SHOWING
            node.showing = !states.isEmpty() && (states.first() & (1u << showingState));
        }
        // Screen coordinates.
        reply = call(ref, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                     {QVariant::fromValue(uint(0))});
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QDBusArgument box = reply.arguments().first().value<QDBusArgument>();
            int x = 0, y = 0, width = 0, height = 0;
            box.beginStructure();
            box >> x >> y >> width >> height;
            box.endStructure();
            node.extents = QRect(x, y, width, height);
        }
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
    void sortTickFilterAndStop();
    void requestsWaitsKeysAndSearch();

private:
    // Starts kvt on the test's display and bus, with the accessibility bridge on.
    QProcess* startWindow();
    bool xdotool(const QStringList& arguments);
    QList<AccessibilityReader::Node> readWindow(const QStringList& detailed = {});
    bool shows(const QString& name);
    QString descriptionOf(const QString& name);
    // The shown objects of these names whose role names contain `role`, from the top down.
    QList<AccessibilityReader::Node> shown(const QStringList& names, const QString& role);
    // The names of the shown download rows among these, from the top down; "*" marks a ticked one.
    QStringList rowsShown(const QStringList& names);
    // A click of the left button at a point of the screen, with Ctrl or Shift held when asked.
    bool click(QPoint point, const QString& modifier = {});
    bool clickOn(const QString& name, const QString& role);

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
    if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
        return true;
    qWarning().noquote() << "xdotool" << arguments.join(' ')
                         << "failed:" << tool.readAllStandardError();
    return false;
}

QList<AccessibilityReader::Node> TestMainScreenEndToEnd::readWindow(const QStringList& detailed) {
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
    return reader_->named(detailed);
}

bool TestMainScreenEndToEnd::shows(const QString& name) {
    for (const AccessibilityReader::Node& node : readWindow()) {
        if (node.name == name)
            return true;
    }
    return false;
}

QString TestMainScreenEndToEnd::descriptionOf(const QString& name) {
    for (const AccessibilityReader::Node& node : readWindow({name})) {
        if (node.name == name && !node.description.isEmpty())
            return node.description;
    }
    return QStringLiteral("(not shown)");
}

QList<AccessibilityReader::Node> TestMainScreenEndToEnd::shown(const QStringList& names,
                                                               const QString& role) {
    QList<AccessibilityReader::Node> found;
    for (const AccessibilityReader::Node& node : readWindow(names)) {
        if (names.contains(node.name) && node.role.contains(role) && !node.extents.isEmpty())
            found.append(node);
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.extents.top() < b.extents.top();
    });
    return found;
}

QStringList TestMainScreenEndToEnd::rowsShown(const QStringList& names) {
    QStringList rows;
    for (const AccessibilityReader::Node& node : shown(names, QStringLiteral("row")))
        rows.append(node.name + (node.selected ? QStringLiteral("*") : QString()));
    return rows;
}

bool TestMainScreenEndToEnd::click(QPoint point, const QString& modifier) {
    QStringList arguments{QStringLiteral("mousemove"), QString::number(point.x()),
                          QString::number(point.y())};
    if (!modifier.isEmpty())
        arguments << QStringLiteral("keydown") << modifier;
    arguments << QStringLiteral("click") << QStringLiteral("1");
    if (!modifier.isEmpty())
        arguments << QStringLiteral("keyup") << modifier;
    return xdotool(arguments);
}

bool TestMainScreenEndToEnd::clickOn(const QString& name, const QString& role) {
    const QList<AccessibilityReader::Node> found = shown({name}, role);
    return !found.isEmpty() && click(found.first().extents.center());
}

QProcess* TestMainScreenEndToEnd::startWindow() {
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
    return kvt;
}

void TestMainScreenEndToEnd::twoLinksThroughTheAddDialog() {
    const QByteArray first = TestHttpServer::makeBody(700 * 1024 + 3, 11);
    const QByteArray second = TestHttpServer::makeBody(300 * 1024 + 7, 12);
    files_.setRoute(QStringLiteral("/first.bin"), {.body = first});
    files_.setRoute(QStringLiteral("/second.bin"), {.body = second});

    QProcess* kvt = startWindow();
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
    // Tab leaves the link field for the checksum, a second Tab for "Add Download"; Space
    // presses it.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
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

// Goes on in the window of the test before, with its two finished downloads.
void TestMainScreenEndToEnd::sortTickFilterAndStop() {
    QVERIFY(reader_);
    const QString first = QStringLiteral("first.bin");
    const QString second = QStringLiteral("second.bin");
    const QString song = QStringLiteral("song.mp3");
    const QString slow = QStringLiteral("slow.bin");
    const QStringList names{first, second, song, slow};
    files_.setRoute(QStringLiteral("/song.mp3"), {.body = TestHttpServer::makeBody(90 * 1024, 13)});
    // Sent slowly enough to be stopped halfway: 16 KiB every 200 ms of 8 MiB.
    files_.setRoute(QStringLiteral("/slow.bin"), {.body = TestHttpServer::makeBody(8 << 20, 14),
                                                  .chunkSize = 16 * 1024,
                                                  .chunkDelayMs = 200});
    auto addLink = [this](const QString& path) {
        return xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}) &&
               QTest::qWaitFor([this] { return shows(QStringLiteral("Download link")); }, 30000) &&
               xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                        files_.url(path).toString()}) &&
               xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    };

    // A song: it finishes and is listed last, in the order of adding.
    QVERIFY(addLink(QStringLiteral("/song.mp3")));
    QTRY_COMPARE_WITH_TIMEOUT(descriptionOf(QStringLiteral("Completed")), QStringLiteral("3"),
                              kDownloadMs);
    QTRY_COMPARE_WITH_TIMEOUT(rowsShown(names), (QStringList{first, second, song}), 30000);

    // Sorting by name: once ascending (the same order here), again descending.
    QVERIFY(clickOn(QStringLiteral("Name"), QStringLiteral("button")));
    QTRY_COMPARE_WITH_TIMEOUT(descriptionOf(QStringLiteral("Name")),
                              QStringLiteral("Sorted ascending"), 30000);
    QVERIFY(clickOn(QStringLiteral("Name"), QStringLiteral("button")));
    QTRY_COMPARE_WITH_TIMEOUT(descriptionOf(QStringLiteral("Name")),
                              QStringLiteral("Sorted descending"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(rowsShown(names), (QStringList{song, second, first}), 30000);

    // Ticking: the tick box of the top row, then Ctrl+click on the bottom row. The bar that
    // comes with the first tick moves no row, so the second click lands where it was aimed.
    QList<AccessibilityReader::Node> rows = shown(names, QStringLiteral("row"));
    QCOMPARE(rows.size(), 3);
    const auto rowPoint = [&rows](int row, int fromLeft) {
        return QPoint(rows[row].extents.left() + fromLeft, rows[row].extents.center().y());
    };
    // The tick box sits at the row's left; the middle of the row is plain text.
    const int tickBox = 14 + 13;
    const int middle = rows[0].extents.width() / 2;
    QVERIFY(click(rowPoint(0, tickBox)));
    QTRY_COMPARE_WITH_TIMEOUT(rowsShown(names), (QStringList{song + "*", second, first}), 30000);
    QCOMPARE(shown(names, QStringLiteral("row")).last().extents, rows.last().extents);
    QVERIFY(click(rowPoint(2, middle), QStringLiteral("ctrl")));
    QTRY_COMPARE_WITH_TIMEOUT(rowsShown(names), (QStringList{song + "*", second, first + "*"}),
                              30000);
    // A plain click highlights the middle row; Shift+click on the top one ticks the range.
    QVERIFY(click(rowPoint(1, middle)));
    QVERIFY(click(rowPoint(0, middle), QStringLiteral("shift")));
    QTRY_COMPARE_WITH_TIMEOUT(rowsShown(names), (QStringList{song + "*", second + "*", first}),
                              30000);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));

    // Music lists the song alone; All Downloads all three again.
    QVERIFY(clickOn(QStringLiteral("Music"), QStringLiteral("button")));
    QTRY_COMPARE_WITH_TIMEOUT(rowsShown(names).replaceInStrings(QStringLiteral("*"), QString()),
                              QStringList{song}, 30000);
    QVERIFY(clickOn(QStringLiteral("All Downloads"), QStringLiteral("button")));
    QTRY_COMPARE_WITH_TIMEOUT(rowsShown(names).size(), 3, 30000);

    // Stop asks first once data has arrived, and Cancel keeps the download going; Stop in the
    // question stops it and the partial file goes.
    QVERIFY(addLink(QStringLiteral("/slow.bin")));
    const QString partial = sandbox_->downloads() + QStringLiteral("/") + slow;
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, kDownloadMs);
    QTRY_COMPARE_WITH_TIMEOUT(descriptionOf(QStringLiteral("Downloading")), QStringLiteral("1"),
                              30000);
    const auto stopOfSlowRow = [&]() -> QPoint {
        const QList<AccessibilityReader::Node> slowRows = shown({slow}, QStringLiteral("row"));
        if (slowRows.isEmpty())
            return {};
        for (const AccessibilityReader::Node& button :
             shown({QStringLiteral("Stop")}, QStringLiteral("button"))) {
            if (slowRows.first().extents.contains(button.extents.center()))
                return button.extents.center();
        }
        return {};
    };
    const auto question = [this, &slow]() {
        for (const AccessibilityReader::Node& node : readWindow()) {
            if (node.name.startsWith(QStringLiteral("Stop and discard ")) &&
                node.name.contains(slow))
                return true;
        }
        return false;
    };
    QPoint stop;
    QTRY_VERIFY_WITH_TIMEOUT(!(stop = stopOfSlowRow()).isNull(), 30000);
    QVERIFY(click(stop));
    QTRY_VERIFY_WITH_TIMEOUT(question(), 30000);
    // Cancel has the keyboard.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
    QTRY_VERIFY_WITH_TIMEOUT(!question(), 30000);
    const qint64 before = QFileInfo(partial).size();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > before, kDownloadMs);
    QCOMPARE(descriptionOf(QStringLiteral("Downloading")), QStringLiteral("1"));

    QVERIFY(click(stop));
    QTRY_VERIFY_WITH_TIMEOUT(question(), 30000);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
    QTRY_COMPARE_WITH_TIMEOUT(descriptionOf(QStringLiteral("Downloading")), QStringLiteral("0"),
                              30000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(partial), 30000);
    QCOMPARE(descriptionOf(QStringLiteral("Completed")), QStringLiteral("3"));
}

// The window starts again over the list of the tests before, with a web page's request added to
// it, at the width of a laptop (1,100 px, where the search field folds away).
void TestMainScreenEndToEnd::requestsWaitsKeysAndSearch() {
    QVERIFY(reader_);
    processes_.endAll();
    const QString setup = QStringLiteral("setup.exe");
    const QString busy = QStringLiteral("busy.iso");
    // A server that is busy for a minute: the download waits to try again, and says why.
    files_.setRoute(QStringLiteral("/busy.iso"),
                    {.body = "busy", .status = 503, .headers = {{"Retry-After", "60"}}});
    files_.setRoute(QStringLiteral("/setup.exe"), {.body = TestHttpServer::makeBody(4096, 15)});

    // The saved list, with a request a web page made that waits for the user.
    const QString listPath = QFileInfo(sandbox_->preferenceFile())
                                 .dir()
                                 .filePath(QStringLiteral("KVT.download_history_v1.json"));
    QFile listFile(listPath);
    QVERIFY(listFile.open(QIODevice::ReadOnly));
    QJsonArray list = QJsonDocument::fromJson(listFile.readAll()).array();
    listFile.close();
    QVERIFY(!list.isEmpty());
    list.append(
        QJsonObject{{QStringLiteral("id"), QStringLiteral("dl-50")},
                    {QStringLiteral("url"), files_.url(QStringLiteral("/setup.exe")).toString()},
                    {QStringLiteral("fileName"), setup},
                    {QStringLiteral("status"), QStringLiteral("paused")},
                    {QStringLiteral("askedBy"), QStringLiteral("https://downloads.site.example")}});
    QVERIFY(listFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(listFile.write(QJsonDocument(list).toJson()) > 0);
    listFile.close();

    QProcess* kvt = startWindow();
    QVERIFY(kvt->waitForStarted(kStartMs));
    QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("Download Accelerator")), kStartMs);
    const QString window = QStringLiteral("%1").arg(kvt->processId());
    // The pattern "." takes any title; the command after it acts on the window found.
    QVERIFY(xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                     QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), window,
                     QStringLiteral("."), QStringLiteral("windowsize"), QStringLiteral("1100"),
                     QStringLiteral("960")}));
    QVERIFY(xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                     QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), window,
                     QStringLiteral("."), QStringLiteral("windowfocus")}));

    // The request reads as one: its card, and its row's state, which is not counted as paused.
    QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("A web page asked to download ") + setup), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("Needs approval")), 30000);
    QCOMPARE(descriptionOf(QStringLiteral("Paused")), QStringLiteral("0"));

    // A download the server refuses for now waits with the reason, read as text.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}));
    QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("Download link")), 30000);
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                     files_.url(QStringLiteral("/busy.iso")).toString()}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}));
    const auto waitLine = [this]() {
        for (const AccessibilityReader::Node& node : readWindow()) {
            if (node.name.startsWith(
                    QStringLiteral("Server returned HTTP 503 \u2014 retrying in ")) &&
                node.name.endsWith(QStringLiteral("(attempt 1 of 5)")))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(waitLine(), kDownloadMs);
    QVERIFY(shows(QStringLiteral("Waiting to retry")));

    // At 1,100 px the search field is folded into a control; Ctrl+F opens it with the keys.
    const QString field = QStringLiteral("Search all downloads");
    const QStringList names{QStringLiteral("first.bin"),
                            QStringLiteral("second.bin"),
                            QStringLiteral("song.mp3"),
                            QStringLiteral("slow.bin"),
                            setup,
                            busy};
    const auto fieldShowing = [&]() {
        const QList<AccessibilityReader::Node> found = shown({field}, QStringLiteral("text"));
        return std::any_of(found.cbegin(), found.cend(),
                           [](const auto& node) { return node.showing; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(shows(field + QStringLiteral(" (Ctrl+F)")), 30000);
    QVERIFY(!fieldShowing());
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+f")}));
    QTRY_VERIFY_WITH_TIMEOUT(fieldShowing(), 30000);
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                     QStringLiteral("setup")}));
    QTRY_COMPARE_WITH_TIMEOUT(rowsShown(names), QStringList{setup}, 30000);
    QVERIFY(
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    QTRY_COMPARE_WITH_TIMEOUT(rowsShown(names).size(), names.size(), 30000);

    // Tab goes on from the search field and enters the list as one stop, on its first row.
    const auto focusedRow = [&]() -> QString {
        for (const AccessibilityReader::Node& node : shown(names, QStringLiteral("row"))) {
            if (node.focused)
                return node.name;
        }
        return {};
    };
    QString row;
    for (int tab = 0; tab < 30 && row.isEmpty(); ++tab) {
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        row = focusedRow();
    }
    QVERIFY2(!row.isEmpty(), "Tab never reached a row");
    QCOMPARE(row, rowsShown(names).first().remove(QLatin1Char('*')));
    // Space ticks it; Delete asks about it; Escape closes the question and the keys are the
    // list's again.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
    QTRY_VERIFY_WITH_TIMEOUT(rowsShown(names).contains(row + QStringLiteral("*")), 30000);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Delete")}));
    const QString question =
        QStringLiteral("Remove \u201C%1\u201D from KVT, or also delete its file from the download "
                       "location?")
            .arg(row);
    QTRY_VERIFY_WITH_TIMEOUT(shows(question), 30000);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY_WITH_TIMEOUT(!shows(question), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(focusedRow(), row, 30000);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Down")}));
    QTRY_VERIFY_WITH_TIMEOUT(!focusedRow().isEmpty() && focusedRow() != row, 30000);
}

QTEST_MAIN(TestMainScreenEndToEnd)
#include "tst_main_screen_e2e.moc"
