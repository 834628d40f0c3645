// The browser extension's own channel: the native messaging framing, the messages KVT reads,
// KVT's local server, and the real kvt-native-host driven over its standard input and output.

#include "core/network/native_channel.h"
#include "core/network/native_messaging.h"
#include "core/system/instance_place.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <optional>

using kvt::LinkSource;
using kvt::NativeChannel;
using kvt::OfferedLink;
namespace native = kvt::native;

namespace {

// Every wait in this file, for a connection, an answer, a start, an exit or a file, is bounded by
// this many milliseconds, so a host that hangs fails the test instead of stalling it.
constexpr int kWaitMs = 30000;

// Compact JSON text, the form the tests put into a frame's body.
QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Parses a frame's body; text that is not a JSON object gives an empty object, not an error.
QJsonObject object(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

// A header that announces `length` bytes, without them.
QByteArray header(quint32 length) {
    // The buffer is zero-filled to the header's size, then the 32-bit length is copied in the
    // machine's own byte order, which is the order native messaging uses. No body follows, so a
    // caller can append too few bytes or none.
    QByteArray bytes(native::lengthBytes, '\0');
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

// Reads frames from a byte stream that arrives in pieces.
struct FrameCollector {
    // Replies are read under the reply limit, not the request limit, because this collector reads
    // what the channel or the host sends back.
    native::FrameReader reader{native::maxReplyBytes};
    QList<QJsonObject> messages;
    void add(const QByteArray& bytes) {
        reader.append(bytes);
        // One append may complete several frames or none, so the loop takes every complete frame
        // before it returns; a partial frame waits in the reader for the next append.
        while (const std::optional<QByteArray> message = reader.next())
            messages.append(object(*message));
    }
};

// The real host program, started as the browser starts it.
class HostRun {
public:
    // The caller origin is the only argument, as a browser passes the extension's origin.
    // hostRelaysToTheRunningKvt relies on it as the sender's identity.
    explicit HostRun(const QString& program,
                     const QString& caller = QStringLiteral("chrome-extension://abcdefgh/")) {
        process.setProgram(program);
        process.setArguments({caller});
        // Standard error is kept apart, so only standard output, which carries the framed replies,
        // reaches the collector.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        // Output is gathered only when the event loop delivers readyReadStandardOutput, which is
        // why answer() and the QTRY macros wait with the event loop running.
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                         [this] { output.add(process.readAllStandardOutput()); });
        process.start();
    }
    // A host still running when a test ends is killed and reaped, so it does not outlive the test.
    ~HostRun() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool started() { return process.waitForStarted(kWaitMs); }
    // Bytes go to the host's standard input exactly as given, with no framing, so tests can send
    // broken headers.
    void send(const QByteArray& bytes) { process.write(bytes); }
    // Waits, serving the event loop (KVT's channel lives on it), for the next answer.
    std::optional<QJsonObject> answer() {
        // Answers come out in arrival order, each once: taken counts those already returned, so
        // the call waits until one more than that has been collected.
        const qsizetype wanted = taken + 1;
        QSignalSpy finished(&process, &QProcess::finished);
        for (QDeadlineTimer deadline(kWaitMs);
             output.messages.size() < wanted && !deadline.hasExpired();) {
            QSignalSpy news(&process, &QProcess::readyReadStandardOutput);
            // Once the process has stopped, no further output can come, so the wait ends.
            if (process.state() == QProcess::NotRunning && news.isEmpty())
                break;
            // Waits for the next chunk of output or the deadline. The wait is at least one
            // millisecond, so an expired deadline never passes zero or a negative value.
            news.wait(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        // A timeout or an early exit before the wanted message gives std::nullopt, which a
        // QCOMPARE against an expected answer reports as a mismatch.
        if (output.messages.size() < wanted)
            return std::nullopt;
        return output.messages.at(taken++);
    }
    // Waits for the program to end; its exit status, or -1 when it goes on.
    int exitCode() {
        // A host that has already stopped is read at once; otherwise the wait is bounded by
        // kWaitMs.
        if (process.state() != QProcess::NotRunning) {
            QSignalSpy finished(&process, &QProcess::finished);
            if (!finished.wait(kWaitMs))
                return -1;
        }
        // A crash also gives -1, so a test that expects 0 or 1 fails whether the host hangs or
        // dies abnormally.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QProcess process;
    FrameCollector output;
    // Index of the next collected message that answer() will return.
    qsizetype taken = 0;
};

} // namespace

// The tests share one private runtime folder. The framing and message tests need no socket, while
// the channel and host tests each make their own NativeChannel on the name found in initTestCase.
class NativeChannelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void framesSurviveAnySplit_data();
    void framesSurviveAnySplit();
    void oversizedLengthEndsTheStream();

    void readsMessages_data();
    void readsMessages();

    void channelServesOneConnectionAfterAnother();
    void channelDropsAnUnreadableStream();

    void hostRelaysToTheRunningKvt();
    void hostKeepsServingAfterBadInput_data();
    void hostKeepsServingAfterBadInput();
    void hostEndsOnAnUnreadableFrame_data();
    void hostEndsOnAnUnreadableFrame();
    void hostWithoutKvt();
    void hostStartsTheKvtBesideIt();

private:
    // Short: a socket's path has room for about a hundred bytes.
    QTemporaryDir m_runtime{QStringLiteral("/tmp/kvt-native-XXXXXX")};
    // Name that KVT's channel listens on, taken from instancePlace; the host computes the same
    // name.
    QString m_channelName;
};

void NativeChannelTest::initTestCase() {
    // A private runtime folder of the test's own, which the host started from here inherits:
    // both compute the same channel name from it, and nothing meets the user's running KVT.
    QVERIFY(m_runtime.isValid());
    // Owner-only access, as the XDG base directory rules require of a runtime folder.
    QVERIFY(QFile::setPermissions(m_runtime.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // This is set before instancePlace is asked and before any host starts, so both see it;
    // QProcess passes the test's environment on to every host.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    const kvt::InstancePlace place = kvt::instancePlace(kvt::defaultInstanceKey());
    QVERIFY2(place.error.isEmpty(), qPrintable(place.error));
    m_channelName = place.nativeChannelName;
    // Confirms the name really lies inside the private folder rather than somewhere shared.
    QVERIFY(m_channelName.startsWith(m_runtime.path()));
    // This is the version a ping reports. The channel tests and the host tests both expect 9.8.7
    // in the ping answer.
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
}

void NativeChannelTest::framesSurviveAnySplit_data() {
    // A piece size of 0 means the whole stream is fed in one piece.
    QTest::addColumn<int>("pieceSize");
    QTest::newRow("byte by byte") << 1;
    // Pieces of three bytes cut headers across two appends.
    QTest::newRow("three bytes: headers split") << 3;
    QTest::newRow("all at once") << 0;
}

void NativeChannelTest::framesSurviveAnySplit() {
    QFETCH(int, pieceSize);
    // The empty body checks that a zero length yields an empty message rather than none. The
    // 70000-byte body needs a length above 65535, so more than the two lowest header bytes are
    // used.
    const QList<QByteArray> messages{R"({"type":"ping"})", QByteArray(), QByteArray(70000, 'x')};
    QByteArray stream;
    for (const QByteArray& message : messages)
        stream += native::frame(message);
    native::FrameReader reader(native::maxRequestBytes);
    QList<QByteArray> read;
    // Example: with a step of 3 and a stream of N bytes, the last slice takes only the N - at
    // bytes left, through the min below.
    const qsizetype step = pieceSize > 0 ? pieceSize : stream.size();
    for (qsizetype at = 0; at < stream.size(); at += step) {
        reader.append(QByteArrayView(stream).sliced(at, std::min(step, stream.size() - at)));
        while (const std::optional<QByteArray> message = reader.next())
            read.append(*message);
    }
    QCOMPARE(read, messages);
    // After the last frame the reader holds no error and no leftover bytes.
    QVERIFY(reader.error().isEmpty());
    QCOMPARE(reader.pendingBytes(), 0);
}

void NativeChannelTest::oversizedLengthEndsTheStream() {
    native::FrameReader reader(1024);
    // A body of exactly the limit is accepted; one byte more is refused.
    reader.append(native::frame(QByteArray(1024, 'a')));
    reader.append(native::frame(QByteArray(1025, 'b')));
    reader.append(native::frame("after"));
    QCOMPARE(reader.next(), std::optional<QByteArray>(QByteArray(1024, 'a')));
    QCOMPARE(reader.next(), std::nullopt);
    // The error names the length that was refused.
    QVERIFY(reader.error().contains(QStringLiteral("1025")));
    // Nothing after the bad length is taken for a message.
    QCOMPARE(reader.next(), std::nullopt);
}

void NativeChannelTest::readsMessages_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("adds");

    const QString link = QStringLiteral("https://files.example.test/a.iso");
    // Builds an add message. The type is always add, and the default link is used unless the row
    // gives its own url, so an empty or numeric url replaces it.
    auto add = [&](QJsonObject fields) {
        fields.insert(QStringLiteral("type"), QStringLiteral("add"));
        if (!fields.contains(QStringLiteral("url")))
            fields.insert(QStringLiteral("url"), link);
        return json(fields);
    };
    QTest::newRow("ping") << QByteArray(R"({"type":"ping"})") << true << QString() << false;
    QTest::newRow("add with everything") << add({{"fileName", "a.iso"},
                                                 {"referer", "https://files.example.test/list"},
                                                 {"userAgent", "Browser/1"},
                                                 {"cookies", "session=1; theme=dark"},
                                                 {"origin", "https://files.example.test"}})
                                         << true << QString() << true;
    QTest::newRow("not JSON") << QByteArray("{type: ping}") << false
                              << QStringLiteral("The message is not JSON") << false;
    QTest::newRow("not an object")
        << QByteArray(R"(["ping"])") << false << QStringLiteral("not a JSON object") << false;
    QTest::newRow("no type") << QByteArray(R"({"url":"https://a.test/"})") << false
                             << QStringLiteral("Missing \"type\"") << false;
    QTest::newRow("unknown type") << QByteArray(R"({"type":"open"})") << false
                                  << QStringLiteral("Unknown type \"open\"") << false;
    QTest::newRow("no url") << add({{"url", ""}}) << false << QStringLiteral("Missing \"url\"")
                            << false;
    QTest::newRow("url not a text")
        << add({{"url", 7}}) << false << QStringLiteral("Missing \"url\"") << false;
    QTest::newRow("ftp link") << add({{"url", "ftp://files.example.test/a"}}) << false
                              << QStringLiteral("Only http and https URLs are supported.") << false;
    QTest::newRow("referer at 2 KiB")
        << add({{"referer", "https://a.test/" + QString(2033, 'r')}}) << true << QString() << true;
    QTest::newRow("referer over 2 KiB")
        << add({{"referer", "https://a.test/" + QString(2034, 'r')}}) << false
        << QStringLiteral("\"referer\" is longer than 2048 bytes.") << false;
    QTest::newRow("user agent over 512 bytes")
        << add({{"userAgent", QString(513, 'u')}}) << false
        << QStringLiteral("\"userAgent\" is longer than 512 bytes.") << false;
    // "a=" plus 8191 characters makes 8193 bytes, one over the cookie limit.
    QTest::newRow("cookies over 8 KiB")
        << add({{"cookies", "a=" + QString(8191, 'c')}}) << false
        << QStringLiteral("\"cookies\" is longer than 8192 bytes.") << false;
    // Each é is two bytes in UTF-8. The row shows that the file name limit counts characters (256
    // against 255), not the 512 bytes.
    QTest::newRow("file name of 256 characters")
        << add({{"fileName", QString(256, QChar(0x00e9))}}) << false
        << QStringLiteral("\"fileName\" is longer than 255 characters.") << false;
    // A carriage return and line feed inside a value are refused, like any control character.
    QTest::newRow("cookies with a line break")
        << add({{"cookies", "a=1\r\nX-Injected: 1"}}) << false
        << QStringLiteral("\"cookies\" contains a control character.") << false;
    // An uppercase algorithm and uppercase digits are accepted. readsMessages expects them lowered
    // to sha256: and lowercase hex.
    QTest::newRow("add with a checksum")
        << add({{"checksum", "SHA256:" + QString(64, 'A')}}) << true << QString() << true;
    // 39 digits, against the 40 that a SHA-1 checksum needs.
    QTest::newRow("add with a checksum of the wrong length")
        << add({{"checksum", "sha1:" + QString(39, 'a')}}) << false
        << QStringLiteral("\"checksum\": A SHA-1 checksum has 40 hexadecimal digits, not 39.")
        << false;
    QTest::newRow("referer not a text") << add({{"referer", QJsonObject{}}}) << false
                                        << QStringLiteral("\"referer\" must be a text.") << false;
}

void NativeChannelTest::readsMessages() {
    QFETCH(QByteArray, message);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(bool, adds);
    // readNativeRequest gives both the answer to send back and, only for a valid add, the link.
    const kvt::NativeRequest request = kvt::readNativeRequest(message);
    QCOMPARE(request.answer.value(QStringLiteral("ok")).toBool(), ok);
    // This is a substring check. Rows that succeed give an empty error, which every text contains,
    // so only failing rows test the wording.
    QVERIFY2(request.answer.value(QStringLiteral("error")).toString().contains(error),
             qPrintable(request.answer.value(QStringLiteral("error")).toString()));
    QCOMPARE(request.link.has_value(), adds);
    // Only the checksum row gets this far. value_or keeps a missing checksum from being
    // dereferenced, so the comparison fails instead.
    if (request.link &&
        QJsonDocument::fromJson(message).object().contains(QStringLiteral("checksum")))
        QCOMPARE(request.link->checksum.value_or(kvt::Checksum{}).text(),
                 QStringLiteral("sha256:") + QString(64, 'a'));
    // Guards the data itself: a failing row must name an expected error, or the substring check
    // above would pass on anything.
    if (!ok)
        QVERIFY(!error.isEmpty());
}

void NativeChannelTest::channelServesOneConnectionAfterAnother() {
    QList<OfferedLink> links;
    NativeChannel channel([&](const OfferedLink& offered) { links.append(offered); });
    QVERIFY2(channel.listen(m_channelName), qPrintable(channel.errorString()));
    // A second channel under the same name leaves the running one alone.
    NativeChannel second([](const OfferedLink&) {});
    // listen returns false for a name that is already being served.
    QVERIFY(!second.listen(m_channelName));

    // Two rounds, each with a fresh socket that is destroyed at the end of its round, show that
    // the channel takes a new connection after the previous one ends.
    for (int round = 0; round < 2; ++round) {
        QLocalSocket socket;
        socket.connectToServer(m_channelName);
        QVERIFY(socket.waitForConnected(kWaitMs));
        FrameCollector answers;
        connect(&socket, &QLocalSocket::readyRead, &socket, [&] { answers.add(socket.readAll()); });
        // Three messages in one write: a ping, an add with the page's origin only, bad JSON.
        socket.write(native::frame(R"({"type":"ping"})") +
                     native::frame(json({{"type", "add"},
                                         {"url", "https://files.example.test/b.bin"},
                                         {"cookies", "session=abc"},
                                         {"origin", "https://shop.example.test"},
                                         {"caller", "chrome-extension://abcdefgh/"}})) +
                     native::frame("{"));
        // All three answers come back on the one connection, in order, so the bad JSON frame is
        // answered rather than ending the stream.
        QTRY_COMPARE_WITH_TIMEOUT(answers.messages.size(), 3, kWaitMs);
        QCOMPARE(answers.messages.at(0),
                 (QJsonObject{{"ok", true}, {"app", "kvt"}, {"version", "9.8.7"}}));
        QCOMPARE(answers.messages.at(1), (QJsonObject{{"ok", true}}));
        // Only ok is checked for the malformed frame; readsMessages covers its wording.
        QCOMPARE(answers.messages.at(2).value("ok"), false);
    }
    // One link per round; the ping and the bad frame add none.
    QCOMPARE(links.size(), 2);
    const OfferedLink& link = links.first();
    QCOMPARE(link.link, QStringLiteral("https://files.example.test/b.bin"));
    QCOMPARE(link.cookies, std::optional<QString>(QStringLiteral("session=abc")));
    QCOMPARE(link.referer, std::optional<QString>(QStringLiteral("https://shop.example.test/")));
    // On a direct connection, the caller field in the message is what the source records. Through
    // the host it is not, as hostRelaysToTheRunningKvt shows.
    QCOMPARE(link.source, (LinkSource{LinkSource::Kind::extension,
                                      QStringLiteral("chrome-extension://abcdefgh/")}));
}

void NativeChannelTest::channelDropsAnUnreadableStream() {
    int links = 0;
    NativeChannel channel([&](const OfferedLink&) { ++links; });
    QVERIFY(channel.listen(m_channelName));
    QLocalSocket socket;
    socket.connectToServer(m_channelName);
    QVERIFY(socket.waitForConnected(kWaitMs));
    QSignalSpy closed(&socket, &QLocalSocket::disconnected);
    // A length far over any request, then what would be an add.
    socket.write(header(quint32(native::maxRequestBytes + 1)) +
                 native::frame(R"({"type":"add","url":"https://a.test/x"})"));
    // The channel closes the connection on the bad length instead of reading past it.
    QVERIFY(closed.wait(kWaitMs));
    // The well-formed add written after the bad header is never acted on.
    QCOMPARE(links, 0);
}

void NativeChannelTest::hostRelaysToTheRunningKvt() {
    QList<OfferedLink> links;
    NativeChannel channel([&](const OfferedLink& offered) { links.append(offered); });
    QVERIFY(channel.listen(m_channelName));
    // KVT_NATIVE_HOST names the built host program.
    HostRun host(QStringLiteral(KVT_NATIVE_HOST), QStringLiteral("chrome-extension://abcdefgh/"));
    QVERIFY(host.started());
    host.send(native::frame(R"({"type":"ping"})"));
    // The answer carries the version this test process set, so the ping went through to the
    // channel and was not answered by the host alone.
    QCOMPARE(host.answer(),
             std::optional(QJsonObject{{"ok", true}, {"app", "kvt"}, {"version", "9.8.7"}}));
    // The message cannot choose who it claims to come from: the browser's word counts.
    host.send(native::frame(json({{"type", "add"},
                                  {"url", "https://files.example.test/c.bin"},
                                  {"referer", "https://files.example.test/page"},
                                  {"cookies", "session=xyz"},
                                  {"caller", "chrome-extension://someone-else/"}})));
    QCOMPARE(host.answer(), std::optional(QJsonObject{{"ok", true}}));
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.first().cookies, std::optional<QString>(QStringLiteral("session=xyz")));
    // The origin is the host's argument, not the someone-else caller inside the message.
    QCOMPARE(links.first().source.origin, QStringLiteral("chrome-extension://abcdefgh/"));
    // KVT's refusal reaches the browser in KVT's words.
    host.send(native::frame(R"({"type":"add","url":"ftp://files.example.test/d"})"));
    QCOMPARE(host.answer(),
             std::optional(
                 QJsonObject{{"ok", false}, {"error", "Only http and https URLs are supported."}}));
    // Closing standard input is how the browser ends the host; a clean end gives exit status 0.
    host.process.closeWriteChannel();
    QCOMPARE(host.exitCode(), 0);
}

void NativeChannelTest::hostKeepsServingAfterBadInput_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("error");
    QTest::newRow("bad JSON") << QByteArray(R"({"type":"ping")") << QStringLiteral("not JSON");
    QTest::newRow("an array") << QByteArray("[1,2]") << QStringLiteral("not a JSON object");
    QTest::newRow("unknown type") << QByteArray(R"({"type":"shutdown"})")
                                  << QStringLiteral("Unknown type \"shutdown\"");
    // A zero-length frame is also answered as not JSON, and the host stays up.
    QTest::newRow("empty message") << QByteArray() << QStringLiteral("not JSON");
}

void NativeChannelTest::hostKeepsServingAfterBadInput() {
    QFETCH(QByteArray, message);
    QFETCH(QString, error);
    NativeChannel channel([](const OfferedLink&) {});
    QVERIFY(channel.listen(m_channelName));
    HostRun host(QStringLiteral(KVT_NATIVE_HOST));
    QVERIFY(host.started());
    host.send(native::frame(message));
    const std::optional<QJsonObject> answer = host.answer();
    QVERIFY(answer);
    QCOMPARE(answer->value("ok"), false);
    QVERIFY2(answer->value("error").toString().contains(error),
             qPrintable(answer->value("error").toString()));
    // The follow-up ping shows that the host kept reading after the error.
    host.send(native::frame(R"({"type":"ping"})"));
    QCOMPARE(host.answer().value_or(QJsonObject()).value("ok"), true);
}

void NativeChannelTest::hostEndsOnAnUnreadableFrame_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("answers");
    // Lengths the host refuses get one error answer before it exits; input that is cut short gets
    // none.
    QTest::newRow("length over the limit") << header(quint32(native::maxRequestBytes) + 1) << true;
    QTest::newRow("length of 4 GiB") << header(0xffffffffu) << true;
    // The header promises 100 bytes, but only seven follow before input closes.
    QTest::newRow("input ends inside a message") << header(100) + "{\"type\"" << false;
    // Only two bytes of a header, then end of input.
    QTest::newRow("input ends inside a header") << QByteArray("\x10\0", 2) << false;
}

void NativeChannelTest::hostEndsOnAnUnreadableFrame() {
    QFETCH(QByteArray, input);
    QFETCH(bool, answers);
    int links = 0;
    NativeChannel channel([&](const OfferedLink&) { ++links; });
    QVERIFY(channel.listen(m_channelName));
    HostRun host(QStringLiteral(KVT_NATIVE_HOST));
    QVERIFY(host.started());
    host.send(input);
    // Closing input lets the truncated cases end instead of waiting for more bytes.
    host.process.closeWriteChannel();
    // Every unreadable frame ends the host with status 1.
    QCOMPARE(host.exitCode(), 1);
    QCOMPARE(host.output.messages.size(), answers ? 1 : 0);
    if (answers)
        QVERIFY(host.output.messages.first().value("error").toString().contains("larger than"));
    // Nothing reaches the channel in any of these cases.
    QCOMPARE(links, 0);
}

void NativeChannelTest::hostWithoutKvt() {
    // No kvt beside a copy of the host, and none running: a ping says so without starting
    // anything, an add says why KVT cannot be started.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The copy keeps the host's name but sits in a folder with no kvt beside it, and this test
    // opens no channel.
    const QString copy = folder.filePath(QStringLiteral("kvt-native-host"));
    QVERIFY(QFile::copy(QStringLiteral(KVT_NATIVE_HOST), copy));
    HostRun host(copy);
    QVERIFY(host.started());
    host.send(native::frame(R"({"type":"ping"})"));
    QCOMPARE(host.answer(),
             std::optional(
                 QJsonObject{{"ok", false}, {"running", false}, {"error", "KVT is not running"}}));
    host.send(native::frame(R"({"type":"add","url":"https://files.example.test/e.bin"})"));
    const std::optional<QJsonObject> answer = host.answer();
    QVERIFY(answer);
    QCOMPARE(answer->value("ok"), false);
    // The error names the kvt path in the host's own folder, which is where the host looks for
    // KVT.
    QCOMPARE(answer->value("error").toString(),
             QStringLiteral("KVT is not running and cannot be started: %1 is missing.")
                 .arg(folder.filePath(QStringLiteral("kvt"))));
}

void NativeChannelTest::hostStartsTheKvtBesideIt() {
    // A stand-in for kvt beside a copy of the host notes that it was started; the test then
    // opens KVT's channel, as a starting KVT does, and the host's add reaches it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString copy = folder.filePath(QStringLiteral("kvt-native-host"));
    QVERIFY(QFile::copy(QStringLiteral(KVT_NATIVE_HOST), copy));
    const QString started = folder.filePath(QStringLiteral("started"));
    QFile kvt(folder.filePath(QStringLiteral("kvt")));
    QVERIFY(kvt.open(QIODevice::WriteOnly));
    kvt.write(QStringLiteral("#!/bin/sh\necho \"$@\" > '%1'\n").arg(started).toUtf8());
    kvt.close();
    QVERIFY(kvt.setPermissions(kvt.permissions() | QFile::ExeOwner));

    HostRun host(copy);
    QVERIFY(host.started());
    host.send(native::frame(R"({"type":"add","url":"https://files.example.test/f.bin"})"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), kWaitMs);
    QList<OfferedLink> links;
    NativeChannel channel([&](const OfferedLink& offered) { links.append(offered); });
    // The channel opens only after that start, so the host has to hold the add until KVT's channel
    // appears.
    QVERIFY(channel.listen(m_channelName));
    // The add, sent before the channel existed, is answered ok once it is delivered.
    QCOMPARE(host.answer(), std::optional(QJsonObject{{"ok", true}}));
    QCOMPARE(links.size(), 1);
    QCOMPARE(links.first().link, QStringLiteral("https://files.example.test/f.bin"));
}

// Runs the tests under a QCoreApplication without a GUI, which provides the event loop that the
// sockets and processes need.
QTEST_GUILESS_MAIN(NativeChannelTest)

#include "tst_native_channel.moc"
