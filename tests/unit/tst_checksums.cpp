// Downloads checked against a published checksum, against the loopback server, real files and
// real stores: how a checksum is read, the check at the end of one connection, of ranges and of
// a resumed file, what a mismatch leaves, and what the saved list keeps of it.
#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/util/checksum.h"
#include "support/engine_env.h"
#include "support/test_http_server.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kvt;
using kvt::test::EngineEnv;
using kvt::test::ItemStates;
using kvt::test::TestHttpServer;

Q_DECLARE_METATYPE(QCryptographicHash::Algorithm)

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * 1024;
// Generous: the suite runs under sanitizers on a shared machine.
constexpr int longWait = 60000;

QString hexOf(const QByteArray& data, QCryptographicHash::Algorithm algorithm) {
    return QString::fromLatin1(QCryptographicHash::hash(data, algorithm).toHex());
}

} // namespace

class TestChecksums : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHttpServer> server;

private slots:
    void init() {
        server = std::make_unique<TestHttpServer>();
        QVERIFY(server->listen());
    }
    void cleanup() { server.reset(); }

    void readsChecksums_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("algorithm"); // empty: refused
        QTest::addColumn<QString>("hex");       // or the refusal's words
        const QString md5 = QString(32, 'a');
        const QString sha1 = QString(40, 'b');
        const QString sha256 = QString(64, 'c');
        const QString sha512 = QString(128, 'd');
        QTest::newRow("bare MD5 by its length") << md5 << "MD5" << md5;
        QTest::newRow("bare SHA-1 by its length") << sha1 << "SHA-1" << sha1;
        QTest::newRow("bare SHA-256 by its length") << sha256 << "SHA-256" << sha256;
        QTest::newRow("bare SHA-512 by its length") << sha512 << "SHA-512" << sha512;
        QTest::newRow("prefix in capitals, digits in capitals, blanks around")
            << "  SHA256:" + sha256.toUpper() + " \t"
            << "SHA-256" << sha256;
        QTest::newRow("prefix with a hyphen, blank after the colon")
            << "Sha-1: " + sha1 << "SHA-1" << sha1;
        QTest::newRow("md5 prefix") << "md5:" + md5 << "MD5" << md5;
        QTest::newRow("sha512 prefix") << "sha512:" + sha512 << "SHA-512" << sha512;
        QTest::newRow("prefix and a length of another hash")
            << "sha256:" + sha1 << QString()
            << "A SHA-256 checksum has 64 hexadecimal digits, not 40.";
        QTest::newRow("a length of no hash")
            << QString(63, 'e') << QString()
            << "A checksum has 32 (MD5), 40 (SHA-1), 64 (SHA-256) or 128 (SHA-512) hexadecimal "
               "digits, not 63.";
        QTest::newRow("not hexadecimal")
            << sha256.left(63) + "g" << QString()
            << "A checksum holds only hexadecimal digits (0-9 and a-f).";
        QTest::newRow("an unknown hash")
            << "crc32:" + QString(8, '0') << QString()
            << "Unknown checksum type \"crc32\": use sha256, sha1, sha512 or md5.";
        QTest::newRow("a prefix only")
            << "sha1:" << QString() << "The checksum has no hexadecimal digits.";
    }
    void readsChecksums() {
        QFETCH(QString, text);
        QFETCH(QString, algorithm);
        QFETCH(QString, hex);
        const auto parsed = parseChecksum(text);
        if (algorithm.isEmpty()) {
            QVERIFY(std::holds_alternative<QString>(parsed));
            QCOMPARE(std::get<QString>(parsed), hex);
            return;
        }
        QVERIFY2(std::holds_alternative<Checksum>(parsed),
                 qPrintable(std::get_if<QString>(&parsed) ? *std::get_if<QString>(&parsed) : ""));
        const Checksum checksum = std::get<Checksum>(parsed);
        QCOMPARE(checksum.algorithmName(), algorithm);
        QCOMPARE(checksum.hex, hex);
        // The written form reads back as the same checksum.
        QCOMPARE(std::get<Checksum>(parseChecksum(checksum.text())), checksum);
    }

    // Every hash, right and wrong, over one connection (hashed as written) and over four
    // (hashed once the last range is in), with and without a pause whose resume goes on from
    // the partial file.
    void checksAtTheEnd_data() {
        QTest::addColumn<QCryptographicHash::Algorithm>("algorithm");
        QTest::addColumn<bool>("right");
        QTest::addColumn<int>("connections");
        QTest::addColumn<qint64>("pauseAt"); // bytes of each response before a pause; 0: none
        QTest::addColumn<bool>("prefixed");  // given as "sha256:<hex>" rather than bare hex
        const struct {
            QCryptographicHash::Algorithm algorithm;
            const char* name;
        } hashes[] = {{QCryptographicHash::Md5, "MD5"},
                      {QCryptographicHash::Sha1, "SHA-1"},
                      {QCryptographicHash::Sha256, "SHA-256"},
                      {QCryptographicHash::Sha512, "SHA-512"}};
        bool prefixed = false;
        for (const auto& [algorithm, name] : hashes) {
            for (const int connections : {1, 4}) {
                for (const bool right : {true, false}) {
                    prefixed = !prefixed;
                    QTest::addRow("%s %s, %d connection(s)", name, right ? "right" : "wrong",
                                  connections)
                        << algorithm << right << connections << qint64(0) << prefixed;
                }
            }
        }
        QTest::newRow("SHA-256 right, one connection, paused and resumed")
            << QCryptographicHash::Sha256 << true << 1 << 300 * KiB << true;
        QTest::newRow("SHA-1 right, four connections, paused and resumed")
            << QCryptographicHash::Sha1 << true << 4 << 300 * KiB << false;
        QTest::newRow("MD5 wrong, one connection, paused and resumed")
            << QCryptographicHash::Md5 << false << 1 << 300 * KiB << true;
        QTest::newRow("SHA-512 wrong, four connections, paused and resumed")
            << QCryptographicHash::Sha512 << false << 4 << 300 * KiB << false;
    }
    void checksAtTheEnd() {
        QFETCH(QCryptographicHash::Algorithm, algorithm);
        QFETCH(bool, right);
        QFETCH(int, connections);
        QFETCH(qint64, pauseAt);
        QFETCH(bool, prefixed);

        // Large enough for four ranges of their least size.
        const QByteArray body = TestHttpServer::makeBody(8 * MiB + 123, 31);
        const QString path = QStringLiteral("/file.bin");
        TestHttpServer::Route route = kvt::test::bodyRoute(body);
        route.headers = {{"ETag", "\"v1\""}};
        route.stallAfterBytes = pauseAt > 0 ? pauseAt : -1;
        server->setRoute(path, route);

        EngineEnv env;
        QCoro::waitFor(env.settings->setDownloadConnections(connections));
        const QString actual = hexOf(body, algorithm);
        const QString expected = right ? actual : hexOf(body + "x", algorithm);
        const Checksum checksum = std::get<Checksum>(parseChecksum(expected));
        DownloadRequest request;
        request.url = server->url(path).toString();
        request.checksum =
            std::get<Checksum>(parseChecksum(prefixed ? checksum.text() : expected.toUpper()));
        QCOMPARE(*request.checksum, checksum);
        DownloadItem* item = env.manager->add(request);
        ItemStates states(item);

        if (pauseAt > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(server->stalledCount(), connections, longWait);
            QTRY_COMPARE_WITH_TIMEOUT(item->receivedBytes(), connections * pauseAt, longWait);
            env.manager->pause(item);
            QCOMPARE(item->status(), Status::Paused);
            route.stallAfterBytes = -1;
            server->setRoute(path, route);
            server->releaseStalled();
            server->clearRequests();
            env.manager->start(item);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            item->status() == Status::Completed || item->status() == Status::Failed, longWait);
        if (pauseAt > 0) {
            // Only the rest was asked for: the file went on from the partial one.
            for (const kvt::test::RecordedRequest& asked : server->requestsFor(path)) {
                const QByteArray range = asked.header("range");
                QVERIFY2(range.startsWith("bytes=") && !range.startsWith("bytes=0-"),
                         range.constData());
            }
        }

        QCOMPARE(item->computedChecksum().value_or(QString()), actual);
        const DownloadSnapshot saved = env.saved().value(0);
        QCOMPARE(saved.checksum.value_or(QString()), checksum.text());
        QCOMPARE(saved.computedChecksum.value_or(QString()), actual);
        if (right) {
            QCOMPARE(item->status(), Status::Completed);
            QCOMPARE(item->errorText(), QString());
            QCOMPARE(kvt::test::fileContent(item->savedPathText()), body);
            QCOMPARE(env.completed.size(), 1);
            return;
        }
        // A mismatch is a failure of its own, never a completion, and the whole file stays
        // for the user to look into.
        const QString failure =
            QStringLiteral("The file's checksum does not match: expected %1, got %2")
                .arg(expected, actual);
        QCOMPARE(item->status(), Status::Failed);
        QCOMPARE(item->errorText(), failure);
        QCOMPARE(saved.error.value_or(QString()), failure);
        QVERIFY(env.completed.isEmpty());
        for (const ItemStates::State& state : states.states)
            QVERIFY(state.status != Status::Completed);
        QCOMPARE(item->savedPathText(), QString());
        QCOMPARE(kvt::test::fileContent(item->partialPathText()), body);
    }

    // A download without a checksum is not hashed, and its saved form has no such members.
    void withoutAChecksumNothingIsHashed() {
        const QByteArray body = TestHttpServer::makeBody(512 * KiB, 5);
        server->setRoute(QStringLiteral("/plain.bin"), kvt::test::bodyRoute(body));
        EngineEnv env;
        DownloadItem* item = env.manager->add(server->url(QStringLiteral("/plain.bin")).toString());
        QTRY_COMPARE_WITH_TIMEOUT(item->status(), Status::Completed, longWait);
        QCOMPARE(item->checksumAlgorithm(), QString());
        QVERIFY(!item->computedChecksum());
        QVERIFY(!env.saved().isEmpty());
        const QByteArray list = kvt::test::fileContent(DownloadHistoryStore::listFile(env.ini));
        QVERIFY(list.contains("\"url\""));
        QVERIFY2(!list.contains("\"checksum\"") && !list.contains("\"computedChecksum\""),
                 list.constData());
    }

    // Lists written before checksums were kept load as before; the members, when there, come
    // back on the download; a value that no longer reads as a checksum costs that value only.
    void savedListKeepsChecksums() {
        const QString sha = QString(64, 'a');
        EngineEnv env(kvt::test::quickRetries(), /*restore=*/false);
        QFile list(DownloadHistoryStore::listFile(env.ini));
        QVERIFY(list.open(QIODevice::WriteOnly));
        const auto entry = [](const QString& id, const QString& name, const QString& status) {
            return QJsonObject{{"id", id},         {"url", "https://a.test/" + name},
                               {"fileName", name}, {"customName", false},
                               {"status", status}, {"receivedBytes", 3},
                               {"totalBytes", 3},  {"elapsedMillis", 5}};
        };
        QJsonObject old = entry("dl-0", "old.iso", "completed");
        old.insert("savedPath", "/nowhere/old.iso");
        QJsonObject withMembers = entry("dl-1", "new.iso", "failed");
        withMembers.insert("checksum", "sha256:" + sha);
        withMembers.insert("computedChecksum", QString(64, 'b'));
        QJsonObject malformed = entry("dl-2", "odd.iso", "paused");
        malformed.insert("checksum", "sha256:xyz");
        list.write(QJsonDocument(QJsonArray{old, withMembers, malformed}).toJson());
        list.close();

        env.makeManager();
        const QList<DownloadItem*> items = env.manager->items();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0]->fileName(), QStringLiteral("old.iso"));
        QCOMPARE(items[0]->status(), Status::Completed);
        QCOMPARE(items[0]->checksumAlgorithm(), QString());
        QCOMPARE(items[0]->expectedChecksumText(), QString());
        QCOMPARE(items[1]->checksumAlgorithm(), QStringLiteral("SHA-256"));
        QCOMPARE(items[1]->expectedChecksumText(), sha);
        QCOMPARE(items[1]->computedChecksumText(), QString(64, 'b'));
        QCOMPARE(items[2]->fileName(), QStringLiteral("odd.iso"));
        QCOMPARE(items[2]->checksumAlgorithm(), QString());

        // Written back, the old one gains no members and the other keeps its own.
        env.manager->stop(items[2]); // a change, so that the list is saved
        const QList<DownloadSnapshot> saved = env.saved();
        QCOMPARE(saved.size(), 3);
        QVERIFY(!saved[0].checksum && !saved[0].computedChecksum);
        QCOMPARE(saved[1].checksum, "sha256:" + sha);
        QCOMPARE(saved[1].computedChecksum, QString(64, 'b'));
    }

    // "Copy SHA-256" and the check of ranges read the file on a thread of the pool: a file that
    // is gone is told as such, and a stop is heard.
    void hashingAFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.bin"));
        const QByteArray data = TestHttpServer::makeBody(3 * MiB + 7, 2);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();

        const FileHash whole = QCoro::waitFor(hashFile(path, QCryptographicHash::Sha256));
        QVERIFY(!whole.error);
        QCOMPARE(whole.hex, hexOf(data, QCryptographicHash::Sha256));

        auto hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Md5);
        QVERIFY(!QCoro::waitFor(addFileTo(hash, path, MiB + 1)));
        QCOMPARE(QString::fromLatin1(hash->result().toHex()),
                 hexOf(data.left(MiB + 1), QCryptographicHash::Md5));
        // A partial file shorter than what was counted of it cannot seed the hash.
        auto shortHash = std::make_shared<QCryptographicHash>(QCryptographicHash::Md5);
        QVERIFY(QCoro::waitFor(addFileTo(shortHash, path, data.size() + 1)));

        const HashStop stop = std::make_shared<std::atomic_bool>(true);
        QVERIFY(QCoro::waitFor(hashFile(path, QCryptographicHash::Sha256, -1, stop)).error);

        QVERIFY(QFile::remove(path));
        const FileHash gone = QCoro::waitFor(hashFile(path, QCryptographicHash::Sha256));
        QVERIFY(gone.missing);
        QCOMPARE(gone.error.value_or(QString()), QStringLiteral("the file is no longer there"));
    }
};

QTEST_GUILESS_MAIN(TestChecksums)
#include "tst_checksums.moc"
