// The stores' files on a small file system of the test's own: a tmpfs mounted in a mount
// namespace of the test process, filled up while the stores run, and the configuration folder
// taken away under them. Mounting needs root (in CI a container's root will do); without it the
// full-disk tests skip with a message, and the others run in an ordinary temporary folder.
//
// A file the user may not read is a real one too: its permission bits say so, and a test run as
// root gives up its right to read any file anyway (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) for
// as long as it needs, so that the stores meet the same refusal any other user would.

#include "core/downloads/download_history_store.h"
#include "core/settings/settings_store.h"
#include "core/settings/whole_file.h"
#include "support/without_file_rights.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace kvt;

namespace {

// A tmpfs of the given size at a folder, gone with the object.
class Tmpfs {
public:
    Tmpfs(const QString& folder, const QByteArray& size) : m_folder(folder) {
        QDir().mkpath(folder);
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                            ("size=" + size).constData()) == 0;
    }
    ~Tmpfs() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }
    // Writes until not one byte more fits.
    bool fill() {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        for (const qsizetype size : {65536, 4096, 1}) {
            const QByteArray block(size, 'x');
            while (filler.write(block) == size) {
            }
        }
        return filler.write("x", 1) <= 0;
    }
    bool makeRoom() { return QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return QDir(m_folder).filePath(QStringLiteral("filler")); }

    QString m_folder;
    bool m_mounted = false;
};

// Takes the owner's right to read the file away (false), or gives it back (true).
bool setReadable(const QString& path, bool readable) {
    const QFile::Permissions permissions =
        readable ? QFile::ReadOwner | QFile::WriteOwner : QFile::WriteOwner;
    return QFile::setPermissions(path, permissions);
}

DownloadSnapshot download(int i) {
    DownloadSnapshot s;
    s.id = QStringLiteral("dl-%1").arg(i);
    s.url = QStringLiteral("https://example.com/files/archive-%1.zip").arg(i);
    s.fileName = QStringLiteral("archive-%1.zip").arg(i);
    s.status = QStringLiteral("completed");
    s.receivedBytes = s.totalBytes = 1000 + i;
    s.savedPath = QStringLiteral("/home/someone/Downloads/archive-%1.zip").arg(i);
    return s;
}

QList<DownloadSnapshot> downloads(int count) {
    QList<DownloadSnapshot> list;
    for (int i = 0; i < count; ++i)
        list.append(download(i));
    return list;
}

QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every key of the preference file as QSettings reads it, from a copy of its own.
QMap<QString, QString> preferencesIn(const QString& ini) {
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.ini"));
    QMap<QString, QString> values;
    if (!QFile::copy(ini, copy))
        return values;
    const QSettings settings(copy, QSettings::IniFormat);
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key).toString());
    return values;
}

} // namespace

class StoreFilesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fullDiskKeepsTheFilesAndTellsOnce_data();
    void fullDiskKeepsTheFilesAndTellsOnce();
    void damagedListWaitsForRoomForItsCopy();
    void removedFolderGetsEveryPreferenceBack_data();
    void removedFolderGetsEveryPreferenceBack();
    void fileReadTellsAbsentFromUnreadable_data();
    void fileReadTellsAbsentFromUnreadable();
    void unreadablePreferencesKeptUntilRead();
    void unreadableListNeverSavedOver();

private:
    QString ini() const { return QDir(m_config).filePath(QStringLiteral("KVT/KVT.ini")); }
    QString listFile() const { return DownloadHistoryStore::listFile(ini()); }
    PreferenceLocation location() const { return PreferenceLocation(ini()); }
    // Skips the test when the folder is not a file system of its own.
    bool needsTmpfs() const {
        if (m_tmpfs && m_tmpfs->isMounted())
            return true;
        QTest::qSkip("A full disk needs a tmpfs of the test's own: run as root (or in a "
                     "container) so that the test can mount one in a mount namespace of its own.",
                     __FILE__, __LINE__);
        return false;
    }

    bool m_canMount = false;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_config;
    std::unique_ptr<Tmpfs> m_tmpfs;
};

void StoreFilesTest::initTestCase() {
    // Before any thread of the stores exists: they are made in this namespace, and see the
    // mounts of this test and no one else does.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0)
        m_canMount = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!m_canMount)
        qWarning("Cannot mount a tmpfs here (not root, or no mount namespace): the full-disk "
                 "tests skip, the others run in an ordinary folder.");
}

void StoreFilesTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_config = m_dir->filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(m_config));
    if (m_canMount) {
        m_tmpfs = std::make_unique<Tmpfs>(m_config, "1m");
        QVERIFY(m_tmpfs->isMounted());
    }
}

void StoreFilesTest::cleanup() {
    m_tmpfs.reset();
    m_dir.reset();
}

void StoreFilesTest::fullDiskKeepsTheFilesAndTellsOnce_data() {
    QTest::addColumn<int>("count");
    // A short list fits in the write buffer, a long one does not: a full disk must show either
    // way.
    QTest::newRow("one download") << 1;
    QTest::newRow("forty downloads") << 40;
    QTest::newRow("a thousand downloads") << 1000;
}

void StoreFilesTest::fullDiskKeepsTheFilesAndTellsOnce() {
    QFETCH(int, count);
    if (!needsTmpfs())
        return;
    {
        SettingsStore settings{location()};
        DownloadHistoryStore history{location()};
        QCoro::waitFor(settings.load());
        QCoro::waitFor(settings.setExtensionPort(9001));
        QCoro::waitFor(settings.setDownloadLimit(65536));
        QCoro::waitFor(history.save(downloads(count)));
        QCoro::waitFor(history.saveUsage(1000));
        history.flush();
        QCOMPARE(settings.saveError(), QString());
        QCOMPARE(history.saveError(), QString());
        QSignalSpy settingsErrors(&settings, &SettingsStore::saveErrorChanged);
        QSignalSpy historyErrors(&history, &DownloadHistoryStore::saveErrorChanged);
        const QByteArray iniBefore = fileText(ini());
        const QByteArray listBefore = fileText(listFile());
        QVERIFY(iniBefore.contains("extension_port=9001"));
        QCOMPARE(DownloadHistoryStore::parse(listBefore).size(), count);

        QVERIFY(m_tmpfs->fill());
        const auto change = [&](int step) {
            QCoro::waitFor(history.save(downloads(count + step)));
            QCoro::waitFor(settings.setExtensionPort(9001 + step));
            QCoro::waitFor(history.saveUsage(1000 + step));
            history.flush();
        };
        change(1);
        // Each store tells why, once; the files are as they were, to the byte.
        QTRY_VERIFY(!history.saveError().isEmpty());
        QVERIFY2(settings.saveError().contains(QLatin1String("space")),
                 qPrintable(settings.saveError()));
        QCOMPARE(fileText(ini()), iniBefore);
        QCOMPARE(fileText(listFile()), listBefore);
        change(2);
        QCoreApplication::processEvents();
        QCOMPARE(fileText(ini()), iniBefore);
        QCOMPARE(fileText(listFile()), listBefore);
        QCOMPARE(settingsErrors.count(), 1);
        QCOMPARE(historyErrors.count(), 1);
        // No half-written files are left behind.
        QCOMPARE(
            QDir(QFileInfo(ini()).absolutePath()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{QFileInfo(listFile()).fileName(), QFileInfo(ini()).fileName()}));

        // With room again, the next change writes everything held back.
        QVERIFY(m_tmpfs->makeRoom());
        QCoro::waitFor(history.save(downloads(count + 3)));
        QCoro::waitFor(settings.setAutoRetry(false));
        history.flush();
        QTRY_COMPARE(history.saveError(), QString());
        QCOMPARE(settings.saveError(), QString());
        QCOMPARE(settingsErrors.count(), 2);
        QCOMPARE(historyErrors.count(), 2);
    }
    SettingsStore settings{location()};
    DownloadHistoryStore history{location()};
    QCoro::waitFor(settings.load());
    QCOMPARE(settings.extensionPort(), 9003);
    QCOMPARE(settings.downloadLimitBytesPerSecond(), 65536);
    QVERIFY(!settings.autoRetry());
    QCOMPARE(QCoro::waitFor(history.loadUsage()), 1002);
    QCOMPARE(QCoro::waitFor(history.load()), downloads(count + 3));
}

void StoreFilesTest::damagedListWaitsForRoomForItsCopy() {
    if (!needsTmpfs())
        return;
    QVERIFY(QDir().mkpath(QFileInfo(listFile()).absolutePath()));
    const QByteArray damaged = DownloadHistoryStore::encode(downloads(30)).chopped(40);
    {
        QFile file(listFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(damaged), damaged.size());
    }
    QVERIFY(m_tmpfs->fill());

    DownloadHistoryStore history{location()};
    QSignalSpy told(&history, &DownloadHistoryStore::listDamaged);
    QList<DownloadSnapshot> list = QCoro::waitFor(history.load());
    QCOMPARE(list, downloads(29));
    history.flush();
    QTRY_VERIFY(!history.saveError().isEmpty());
    // No copy, so the damaged file stays as it is, also through later saves.
    list.append(download(100));
    QCoro::waitFor(history.save(list));
    history.flush();
    QCoreApplication::processEvents();
    QCOMPARE(fileText(listFile()), damaged);
    QCOMPARE(told.count(), 0);

    QVERIFY(m_tmpfs->makeRoom());
    list.append(download(101));
    QCoro::waitFor(history.save(list));
    history.flush();
    QTRY_COMPARE(told.count(), 1);
    QCOMPARE(fileText(told.at(0).at(0).toString()), damaged);
    QCOMPARE(DownloadHistoryStore::parse(fileText(listFile())), list);
    QCOMPARE(history.saveError(), QString());
}

void StoreFilesTest::removedFolderGetsEveryPreferenceBack_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("a setting") << "setting";
    QTest::newRow("the usage record") << "usage";
    QTest::newRow("the list") << "list";
}

void StoreFilesTest::removedFolderGetsEveryPreferenceBack() {
    QFETCH(QString, change);
    SettingsStore settings{location()};
    DownloadHistoryStore history{location()};
    QCoro::waitFor(settings.load());
    QCoro::waitFor(settings.setDownloadDirectory(QStringLiteral("/data/downloads")));
    QCoro::waitFor(settings.setExtensionPort(9001));
    QCoro::waitFor(settings.setDownloadLimit(65536));
    QCoro::waitFor(settings.setMaxUsage(1 << 30));
    QCoro::waitFor(settings.setNotificationsEnabled(false));
    QCoro::waitFor(settings.setMaxActiveDownloads(3));
    QCoro::waitFor(history.saveUsage(500));
    QCoro::waitFor(history.save(downloads(3)));
    history.flush();
    QMap<QString, QString> expected = preferencesIn(ini());
    QCOMPARE(expected.size(), 7);

    // The whole configuration folder goes while the stores run.
    QVERIFY(QDir(QFileInfo(ini()).absolutePath()).removeRecursively());
    if (change == "setting") {
        QCoro::waitFor(settings.setBackgroundEnabled(false));
        expected.insert("background_enabled", "false");
    } else if (change == "usage") {
        QCoro::waitFor(history.saveUsage(600));
        expected.insert("download_usage_v1", "600");
    } else {
        QCoro::waitFor(history.save(downloads(4)));
    }
    history.flush();
    QTRY_COMPARE(history.saveError(), QString());
    QCOMPARE(settings.saveError(), QString());
    if (change == "list")
        QCOMPARE(DownloadHistoryStore::parse(fileText(listFile())), downloads(4));
    else
        QCOMPARE(preferencesIn(ini()), expected);
}

void StoreFilesTest::fileReadTellsAbsentFromUnreadable_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<FileRead::Outcome>("outcome");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no file") << "none" << FileRead::Outcome::Absent << QByteArray();
    QTest::newRow("a folder in its place") << "folder" << FileRead::Outcome::Absent << QByteArray();
    QTest::newRow("an empty file") << "empty" << FileRead::Outcome::Read << QByteArray();
    QTest::newRow("a file") << "text" << FileRead::Outcome::Read << QByteArray("[1,2,3]");
    QTest::newRow("no right to read it")
        << "unreadable" << FileRead::Outcome::Unreadable << QByteArray();
    // A kernel file that says it holds a page and gives a few bytes: a read that stops short.
    QTest::newRow("fewer bytes than its size")
        << "short" << FileRead::Outcome::Short << fileText("/sys/devices/system/cpu/online");
}

void StoreFilesTest::fileReadTellsAbsentFromUnreadable() {
    QFETCH(QString, kind);
    QFETCH(FileRead::Outcome, outcome);
    QFETCH(QByteArray, bytes);
    QString path = QDir(m_config).filePath(QStringLiteral("file"));
    if (kind == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == "short") {
        path = QStringLiteral("/sys/devices/system/cpu/online");
        if (QFileInfo(path).size() <= bytes.size())
            QSKIP("No kernel file here reads shorter than its size.");
    } else if (kind != "none") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(kind == "unreadable" ? QByteArray("[1]") : bytes),
                 kind == "unreadable" ? 3 : bytes.size());
    }
    if (kind == "unreadable")
        QVERIFY(setReadable(path, false));
    const test::WithoutFileRights asAnyUser;
    const FileRead read = readWholeFile(path);
    QCOMPARE(read.outcome, outcome);
    QCOMPARE(read.bytes, bytes);
    QCOMPARE(read.reason.isEmpty(), outcome != FileRead::Outcome::Unreadable);
}

void StoreFilesTest::unreadablePreferencesKeptUntilRead() {
    {
        SettingsStore settings{location()};
        QCoro::waitFor(settings.load());
        QCoro::waitFor(settings.setExtensionPort(9001));
        QCoro::waitFor(settings.setDownloadLimit(65536));
        QCoro::waitFor(settings.setNotificationsEnabled(false));
    }
    const QByteArray before = fileText(ini());
    QVERIFY(before.contains("extension_port=9001"));
    QVERIFY(setReadable(ini(), false));
    {
        const test::WithoutFileRights asAnyUser;
        SettingsStore settings{location()};
        DownloadHistoryStore history{location()};
        QSignalSpy told(&settings, &SettingsStore::saveErrorChanged);
        QCoro::waitFor(settings.load());
        // Told at once, and the stored values are not replaced by defaults on disk.
        QCOMPARE(told.count(), 1);
        QVERIFY2(settings.saveError().contains(QLatin1String("could not be read")),
                 qPrintable(settings.saveError()));
        QVERIFY(settings.saveError().contains(QDir::toNativeSeparators(ini())));
        QCoro::waitFor(settings.setAutoRetry(false));
        QCoro::waitFor(settings.setExtensionPort(9002));
        QCoro::waitFor(history.saveUsage(777));
        history.flush();
        QCOMPARE(told.count(), 1);
        QTRY_COMPARE(history.saveError(), settings.saveError());
        QVERIFY(setReadable(ini(), true));
        QCOMPARE(fileText(ini()), before);

        // Readable again: the next change lands on top of what the file holds.
        QCoro::waitFor(settings.setMaxActiveDownloads(3));
        QCOMPARE(settings.saveError(), QString());
    }
    const QMap<QString, QString> now = preferencesIn(ini());
    QCOMPARE(now.value("extension_port"), "9002");
    QCOMPARE(now.value("download_limit_bps"), "65536");
    QCOMPARE(now.value("notifications_enabled"), "false");
    QCOMPARE(now.value("auto_retry"), "false");
    QCOMPARE(now.value("max_active_downloads"), "3");
    QCOMPARE(now.value("download_usage_v1"), "777");
}

void StoreFilesTest::unreadableListNeverSavedOver() {
    {
        DownloadHistoryStore history{location()};
        QCoro::waitFor(history.save(downloads(3)));
        history.flush();
        QCOMPARE(history.saveError(), QString());
    }
    const QByteArray before = fileText(listFile());
    QVERIFY(setReadable(listFile(), false));
    {
        const test::WithoutFileRights asAnyUser;
        DownloadHistoryStore history{location()};
        QSignalSpy told(&history, &DownloadHistoryStore::saveErrorChanged);
        QCOMPARE(QCoro::waitFor(history.load()), QList<DownloadSnapshot>());
        QCOMPARE(told.count(), 1);
        QVERIFY2(history.saveError().contains(QLatin1String("could not be read")),
                 qPrintable(history.saveError()));
        // Saves in this session never replace (nor remove) the file, and are not told again.
        QCoro::waitFor(history.save(downloads(5)));
        history.flush();
        QCoro::waitFor(history.save({}));
        history.flush();
        QCoreApplication::processEvents();
        QCOMPARE(told.count(), 1);
        QVERIFY(setReadable(listFile(), true));
        QCOMPARE(fileText(listFile()), before);
        // No copy of it was taken for a damaged list.
        QCOMPARE(QDir(QFileInfo(listFile()).absolutePath())
                     .entryList({QStringLiteral("*.damaged-*")}, QDir::Files),
                 QStringList());
    }
    // At the next start that can read it, every download is there.
    DownloadHistoryStore history{location()};
    QCOMPARE(QCoro::waitFor(history.load()), downloads(3));
    QCOMPARE(history.saveError(), QString());
}

QTEST_GUILESS_MAIN(StoreFilesTest)
#include "tst_store_files.moc"
