// A new download whose name its folder already has: keep both, overwrite, skip or ask, as the
// preference file says, and the file that is already the server's file. Real loopback server,
// real download folder, real preference file.

#include "support/engine_env.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace kvt;
using namespace kvt::test;

namespace {

using Choice = ExistingFileQuestions::Choice;

const QByteArray oldContent = "the file that was here first\n";
// The server's date of its file, and the same instant as a file's modification time.
const QByteArray serverDate = "Tue, 15 Dec 2026 10:20:30 GMT";
const QDateTime serverTime(QDate(2026, 12, 15), QTime(10, 20, 30), Qt::UTC);

QByteArray serverContent() {
    QByteArray content;
    for (int i = 0; i < 40000; ++i)
        content += char('a' + i % 26);
    return content;
}

bool writeFile(const QString& path, const QByteArray& content,
               const QDateTime& modified = QDateTime()) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    return !modified.isValid() || file.setFileTime(modified, QFileDevice::FileModificationTime);
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

class TstExistingFile : public QObject {
    Q_OBJECT

private slots:
    void policies_data();
    void policies();
    void overwriteNeverLosesTheOldFile_data();
    void overwriteNeverLosesTheOldFile();
    void alreadyDownloaded_data();
    void alreadyDownloaded();
    void aFinishedDownloadOfTheSameVersionIsAlreadyDownloaded();
    void overwriteStaysInTheFolder_data();
    void overwriteStaysInTheFolder();
    void storedPolicy_data();
    void storedPolicy();
};

void TstExistingFile::policies_data() {
    QTest::addColumn<QString>("policy");
    QTest::addColumn<int>("answer");       // -1: nobody is asked
    QTest::addColumn<QString>("expected"); // "second name", "replaced" or "skipped"
    QTest::newRow("rename: the new file gets a second name") << "rename" << -1 << "second name";
    QTest::newRow("overwrite: the server's file takes the old one's place")
        << "overwrite" << -1 << "replaced";
    QTest::newRow("skip: the old file stays, nothing is fetched") << "skip" << -1 << "skipped";
    QTest::newRow("ask, answered Rename") << "ask" << int(Choice::Rename) << "second name";
    QTest::newRow("ask, answered Overwrite") << "ask" << int(Choice::Overwrite) << "replaced";
    QTest::newRow("ask, answered Skip") << "ask" << int(Choice::Skip) << "skipped";
}

void TstExistingFile::policies() {
    QFETCH(QString, policy);
    QFETCH(int, answer);
    QFETCH(QString, expected);

    TestHttpServer server;
    QVERIFY(server.listen());
    const QByteArray content = serverContent();
    TestHttpServer::Route route = bodyRoute(content);
    route.headers = {{"Last-Modified", serverDate}};
    server.setRoute(QStringLiteral("/song.mp3"), route);
    server.setRoute(QStringLiteral("/other.bin"), bodyRoute("another download"));

    EngineEnv env;
    QCoro::waitFor(env.settings->setExistingFilePolicy(policy));
    QVERIFY(QDir().mkpath(env.downloads));
    const QString existing = QDir(env.downloads).filePath(QStringLiteral("song.mp3"));
    QVERIFY(writeFile(existing, oldContent));

    DownloadItem* item = env.manager->add(server.url(QStringLiteral("/song.mp3")).toString());
    ExistingFileQuestions* questions = env.manager->existingFiles();
    if (answer >= 0) {
        QTRY_VERIFY(questions->pending());
        QCOMPARE(questions->fileName(), QStringLiteral("song.mp3"));
        QCOMPARE(questions->existingSize(), qint64(oldContent.size()));
        QCOMPARE(questions->newSize(), qint64(content.size()));
        QCOMPARE(questions->serverModified(), serverTime);
        QVERIFY(item->askingAboutFile());
        // The question holds up this download only.
        DownloadItem* other = env.manager->add(server.url(QStringLiteral("/other.bin")).toString());
        QTRY_COMPARE(other->status(), Status::Completed);
        QCOMPARE(item->status(), Status::Downloading);
        questions->answer(Choice(answer));
        QVERIFY(!questions->pending());
    }

    if (expected == QLatin1String("skipped")) {
        QTRY_COMPARE(item->status(), Status::Failed);
        QCOMPARE(item->nameOutcome(), DownloadItem::Skipped);
        QCOMPARE(item->errorText(), QStringLiteral("Skipped: a file with that name exists"));
        QVERIFY(!item->savedPath());
        QCOMPARE(fileContent(existing), oldContent);
    } else {
        QTRY_COMPARE(item->status(), Status::Completed);
        QCOMPARE(item->nameOutcome(), DownloadItem::NoOutcome);
        const QString saved = *item->savedPath();
        QCOMPARE(fileContent(saved), content);
        if (expected == QLatin1String("replaced")) {
            QCOMPARE(QFileInfo(saved).absoluteFilePath(), QFileInfo(existing).absoluteFilePath());
            QCOMPARE(item->fileName(), QStringLiteral("song.mp3"));
        } else {
            QCOMPARE(item->fileName(), QStringLiteral("song (1).mp3"));
            QCOMPARE(fileContent(existing), oldContent);
        }
    }
    QVERIFY(!item->askingAboutFile());
    QStringList files = filesIn(env.downloads);
    files.removeAll(QStringLiteral("other.bin"));
    const QStringList expectedFiles = expected == QLatin1String("second name")
                                          ? QStringList{"song (1).mp3", "song.mp3"}
                                          : QStringList{"song.mp3"};
    QCOMPARE(files, expectedFiles);
    // What the next start reads back.
    const QList<DownloadSnapshot> saved = env.saved();
    QCOMPARE(saved.first().nameOutcome.has_value(), expected == QLatin1String("skipped"));
    QVERIFY(!saved.first().replaces);
}

void TstExistingFile::overwriteNeverLosesTheOldFile_data() {
    QTest::addColumn<bool>("partWay");
    QTest::newRow("refused before any byte") << false;
    QTest::newRow("cut off part-way") << true;
}

void TstExistingFile::overwriteNeverLosesTheOldFile() {
    QFETCH(bool, partWay);
    TestHttpServer server;
    QVERIFY(server.listen());
    const QByteArray content = serverContent();
    TestHttpServer::Route route = bodyRoute(content);
    if (partWay) {
        route.chunkSize = 4096;
        route.dropAfterBytes = content.size() / 2;
        route.honourRange = false;
    } else {
        route.status = 500;
    }
    server.setRoute(QStringLiteral("/song.mp3"), route);

    EngineEnv env;
    QCoro::waitFor(env.settings->setAutoRetry(false));
    QCoro::waitFor(env.settings->setExistingFilePolicy(QStringLiteral("overwrite")));
    QVERIFY(QDir().mkpath(env.downloads));
    const QString existing = QDir(env.downloads).filePath(QStringLiteral("song.mp3"));
    QVERIFY(writeFile(existing, oldContent));

    DownloadItem* item = env.manager->add(server.url(QStringLiteral("/song.mp3")).toString());
    QTRY_COMPARE(item->status(), Status::Failed);
    QCOMPARE(fileContent(existing), oldContent);
    if (partWay) {
        // What arrived waits beside the old file for a later start.
        QVERIFY(item->partialPath());
        QVERIFY(QFileInfo(*item->partialPath()).fileName() != QStringLiteral("song.mp3"));
        QCOMPARE(item->replaces(), std::optional<QString>(QDir::toNativeSeparators(existing)));
        QVERIFY(env.saved().first().replaces);
        // Stopping discards it, never the old file.
        env.manager->stop(item);
        QTRY_COMPARE(filesIn(env.downloads), QStringList{"song.mp3"});
        QCOMPARE(fileContent(existing), oldContent);
    }
}

void TstExistingFile::alreadyDownloaded_data() {
    QTest::addColumn<QString>("policy");
    QTest::addColumn<qint64>("sizeChange");   // bytes the file in the folder has more
    QTest::addColumn<qint64>("secondsLater"); // its date against the server's
    QTest::addColumn<bool>("already");
    QTest::newRow("rename: same size and the server's date") << "rename" << 0ll << 0ll << true;
    QTest::newRow("ask: same size and the server's date, nothing asked")
        << "ask" << 0ll << 0ll << true;
    QTest::newRow("rename: same size, another date") << "rename" << 0ll << 60ll << false;
    QTest::newRow("rename: the server's date, another size") << "rename" << 1ll << 0ll << false;
    QTest::newRow("ask: same size, another date asks") << "ask" << 0ll << 60ll << false;
}

void TstExistingFile::alreadyDownloaded() {
    QFETCH(QString, policy);
    QFETCH(qint64, sizeChange);
    QFETCH(qint64, secondsLater);
    QFETCH(bool, already);

    TestHttpServer server;
    QVERIFY(server.listen());
    const QByteArray content = serverContent();
    TestHttpServer::Route route = bodyRoute(content);
    route.headers = {{"Last-Modified", serverDate}};
    server.setRoute(QStringLiteral("/song.mp3"), route);

    EngineEnv env;
    QCoro::waitFor(env.settings->setExistingFilePolicy(policy));
    QVERIFY(QDir().mkpath(env.downloads));
    const QString existing = QDir(env.downloads).filePath(QStringLiteral("song.mp3"));
    const QByteArray inFolder = content + QByteArray(sizeChange, 'x');
    QVERIFY(writeFile(existing, inFolder, serverTime.addSecs(secondsLater)));

    QSignalSpy offered(env.manager.get(), &DownloadManager::alreadyDownloaded);
    DownloadItem* item = env.manager->add(server.url(QStringLiteral("/song.mp3")).toString());
    if (!already && policy == QLatin1String("ask")) {
        QTRY_VERIFY(env.manager->existingFiles()->pending());
        env.manager->existingFiles()->answer(Choice::Rename);
    }
    QTRY_COMPARE(item->status(), Status::Completed);
    if (!already) {
        QCOMPARE(offered.count(), 0);
        QCOMPARE(item->nameOutcome(), DownloadItem::NoOutcome);
        QCOMPARE(filesIn(env.downloads), (QStringList{"song (1).mp3", "song.mp3"}));
        QCOMPARE(fileContent(*item->savedPath()), content);
        return;
    }
    QCOMPARE(offered.count(), 1);
    QCOMPARE(offered.first().first().value<DownloadItem*>(), item);
    QCOMPARE(item->nameOutcome(), DownloadItem::AlreadyDownloaded);
    QCOMPARE(QFileInfo(*item->savedPath()).absoluteFilePath(),
             QFileInfo(existing).absoluteFilePath());
    QCOMPARE(item->totalBytes(), qint64(content.size()));
    QVERIFY(!env.manager->existingFiles()->pending());
    QCOMPARE(filesIn(env.downloads), QStringList{"song.mp3"});
    QCOMPARE(env.completed.size(), 0); // no "Download complete" for what was not downloaded
    QCOMPARE(env.saved().first().nameOutcome, std::optional<QString>("alreadyDownloaded"));

    // "Download again" fetches a second copy all the same.
    QVERIFY(env.manager->downloadAgain(item));
    QTRY_COMPARE(item->status(), Status::Completed);
    QCOMPARE(item->nameOutcome(), DownloadItem::NoOutcome);
    QCOMPARE(item->fileName(), QStringLiteral("song (1).mp3"));
    QCOMPARE(fileContent(*item->savedPath()), content);
    QCOMPARE(fileContent(existing), inFolder);
    QVERIFY(!env.manager->downloadAgain(item)); // only for a download that fetched nothing
}

void TstExistingFile::aFinishedDownloadOfTheSameVersionIsAlreadyDownloaded() {
    // The server gives no date, only an entity tag: the finished download in the list that
    // wrote the file under the same tag vouches for it.
    TestHttpServer server;
    QVERIFY(server.listen());
    const QByteArray content = serverContent();
    TestHttpServer::Route route = bodyRoute(content);
    route.headers = {{"ETag", "\"v1\""}};
    server.setRoute(QStringLiteral("/song.mp3"), route);

    EngineEnv env;
    DownloadItem* first = env.manager->add(server.url(QStringLiteral("/song.mp3")).toString());
    QTRY_COMPARE(first->status(), Status::Completed);
    DownloadItem* second = env.manager->add(server.url(QStringLiteral("/song.mp3")).toString());
    QTRY_COMPARE(second->status(), Status::Completed);
    QCOMPARE(second->nameOutcome(), DownloadItem::AlreadyDownloaded);
    QCOMPARE(second->savedPath(), first->savedPath());
    QCOMPARE(filesIn(env.downloads), QStringList{"song.mp3"});

    // Another version on the server is a new file of its own.
    route.headers = {{"ETag", "\"v2\""}};
    server.setRoute(QStringLiteral("/song.mp3"), route);
    DownloadItem* third = env.manager->add(server.url(QStringLiteral("/song.mp3")).toString());
    QTRY_COMPARE(third->status(), Status::Completed);
    QCOMPARE(third->nameOutcome(), DownloadItem::NoOutcome);
    QCOMPARE(filesIn(env.downloads), (QStringList{"song (1).mp3", "song.mp3"}));
}

void TstExistingFile::overwriteStaysInTheFolder_data() {
    QTest::addColumn<QByteArray>("disposition");
    QTest::addColumn<QString>("inFolder"); // the name the file gets in the download folder
    QTest::newRow("a parent folder's file")
        << QByteArray("attachment; filename=\"../outside.mp3\"") << "outside.mp3";
    QTest::newRow("an absolute path")
        << QByteArray("attachment; filename=\"/tmp/../outside.mp3\"") << "outside.mp3";
    QTest::newRow("a backslash path")
        << QByteArray("attachment; filename=\"..\\\\outside.mp3\"") << "outside.mp3";
}

// A server that names a file outside the download folder overwrites nothing there: the name is
// made safe first, and only a file of that safe name inside the folder is replaced.
void TstExistingFile::overwriteStaysInTheFolder() {
    QFETCH(QByteArray, disposition);
    QFETCH(QString, inFolder);
    TestHttpServer server;
    QVERIFY(server.listen());
    const QByteArray content = serverContent();
    TestHttpServer::Route route = bodyRoute(content);
    route.headers = {{"Content-Disposition", disposition}};
    server.setRoute(QStringLiteral("/get"), route);

    EngineEnv env;
    QCoro::waitFor(env.settings->setExistingFilePolicy(QStringLiteral("overwrite")));
    QVERIFY(QDir().mkpath(env.downloads));
    const QString outside = env.dir.filePath(QStringLiteral("outside.mp3"));
    QVERIFY(writeFile(outside, oldContent));
    const QString inside = QDir(env.downloads).filePath(inFolder);
    QVERIFY(writeFile(inside, oldContent));

    DownloadItem* item = env.manager->add(server.url(QStringLiteral("/get")).toString());
    QTRY_COMPARE(item->status(), Status::Completed);
    QCOMPARE(QFileInfo(*item->savedPath()).absoluteFilePath(),
             QFileInfo(inside).absoluteFilePath());
    QCOMPARE(fileContent(inside), content);
    QCOMPARE(fileContent(outside), oldContent);
    QCOMPARE(filesIn(env.downloads), QStringList{inFolder});
}

void TstExistingFile::storedPolicy_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("policy");
    QTest::newRow("absent: rename") << QByteArray() << "rename";
    QTest::newRow("ask") << QByteArray("ask") << "ask";
    QTest::newRow("overwrite") << QByteArray("overwrite") << "overwrite";
    QTest::newRow("skip") << QByteArray("skip") << "skip";
    QTest::newRow("written by hand in capitals") << QByteArray(" Skip ") << "skip";
    QTest::newRow("unknown word: rename") << QByteArray("replace") << "rename";
    QTest::newRow("a number: rename") << QByteArray("3") << "rename";
    QTest::newRow("empty: rename") << QByteArray("\"\"") << "rename";
}

void TstExistingFile::storedPolicy() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, policy);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KVT.ini"));
    QByteArray text = "[General]\ndownload_limit_bps=65536\n";
    if (!stored.isNull())
        text += "existing_file_policy=" + stored + "\n";
    QVERIFY(writeFile(ini, text));

    SettingsStore settings{PreferenceLocation(ini)};
    QCoro::waitFor(settings.load());
    QCOMPARE(settings.existingFilePolicy(), policy);
    QCOMPARE(settings.downloadLimitBytesPerSecond(),
             qint64(65536)); // the rest of the file still reads

    // An unknown value given to the setter changes nothing.
    QCoro::waitFor(settings.setExistingFilePolicy(QStringLiteral("delete")));
    QCOMPARE(settings.existingFilePolicy(), policy);
    QCoro::waitFor(settings.setExistingFilePolicy(QStringLiteral("overwrite")));
    SettingsStore reread{PreferenceLocation(ini)};
    QCoro::waitFor(reread.load());
    QCOMPARE(reread.existingFilePolicy(), QStringLiteral("overwrite"));
}

QTEST_GUILESS_MAIN(TstExistingFile)
#include "tst_existing_file.moc"
