/*
 * Tests the two stores that keep preferences and the download list on disk: SettingsStore, which
 * keeps settings in an INI preference file, and DownloadHistoryStore, which keeps the list in a
 * JSON file beside it and a usage record in the preference file. Before each test, QTest runs
 * init(), which gives a fresh temporary directory; stores are then built on a PreferenceLocation
 * inside it. Setters and saves return QCoro tasks, and the tests finish them with QCoro::waitFor.
 * Results are checked against the raw bytes on disk (fileText) or through a separate QSettings
 * reader (stored, readIni), so nothing rests on what the store holds in memory. Before reading the
 * list file, tests call flush() so that queued writes have landed.
 */
#include "core/downloads/download_history_store.h"
#include "core/settings/settings_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPoint>
#include <QRect>
#include <QSignalSpy>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <sys/stat.h>

using namespace kvt;

// Lets QList<DownloadSnapshot> serve as a QTest column type and as the argument type of QFETCH in
// the data-driven history tests.
Q_DECLARE_METATYPE(QList<kvt::DownloadSnapshot>)

namespace {

// How a data row reaches one setter and its field.
struct SettingAccess {
    // The value travels as qint64 so that one column type covers flags, ints and 64-bit byte
    // limits; the lambdas below turn any nonzero value into true and cast to int where the setter
    // takes one. Each setter returns its task, so the test can wait for the write.
    std::function<QCoro::Task<>(SettingsStore&, qint64)> set;
    // Reads the field back, widened to qint64, so that it can be compared with the row's "field"
    // column whatever the getter's own type.
    std::function<qint64(const SettingsStore&)> get;
};

// Built once, on the first call, as a function-local static; setterRules() looks a row up by its
// "setting" column, so every name used in setterRules_data() must be a key here.
const QHash<QString, SettingAccess>& settingAccess() {
    static const QHash<QString, SettingAccess> access = {
        {"extensionEnabled",
         {[](SettingsStore& s, qint64 v) { return s.setExtensionEnabled(v != 0); },
          [](const SettingsStore& s) { return qint64(s.extensionEnabled()); }}},
        {"notificationsEnabled",
         {[](SettingsStore& s, qint64 v) { return s.setNotificationsEnabled(v != 0); },
          [](const SettingsStore& s) { return qint64(s.notificationsEnabled()); }}},
        {"backgroundEnabled",
         {[](SettingsStore& s, qint64 v) { return s.setBackgroundEnabled(v != 0); },
          [](const SettingsStore& s) { return qint64(s.backgroundEnabled()); }}},
        {"startupEnabled",
         {[](SettingsStore& s, qint64 v) { return s.setStartupEnabled(v != 0); },
          [](const SettingsStore& s) { return qint64(s.startupEnabled()); }}},
        {"extensionPort",
         {[](SettingsStore& s, qint64 v) { return s.setExtensionPort(int(v)); },
          [](const SettingsStore& s) { return qint64(s.extensionPort()); }}},
        {"downloadLimit",
         {[](SettingsStore& s, qint64 v) { return s.setDownloadLimit(v); },
          [](const SettingsStore& s) { return s.downloadLimitBytesPerSecond(); }}},
        {"uploadLimit",
         {[](SettingsStore& s, qint64 v) { return s.setUploadLimit(v); },
          [](const SettingsStore& s) { return s.uploadLimitBytesPerSecond(); }}},
        {"maxUsage",
         {[](SettingsStore& s, qint64 v) { return s.setMaxUsage(v); },
          [](const SettingsStore& s) { return s.maxUsageBytes(); }}},
        {"downloadConnections",
         {[](SettingsStore& s, qint64 v) { return s.setDownloadConnections(int(v)); },
          [](const SettingsStore& s) { return qint64(s.downloadConnections()); }}},
        {"autoRetry",
         {[](SettingsStore& s, qint64 v) { return s.setAutoRetry(v != 0); },
          [](const SettingsStore& s) { return qint64(s.autoRetry()); }}},
        {"stallTimeoutSeconds",
         {[](SettingsStore& s, qint64 v) { return s.setStallTimeoutSeconds(int(v)); },
          [](const SettingsStore& s) { return qint64(s.stallTimeoutSeconds()); }}},
        {"maxActiveDownloads",
         {[](SettingsStore& s, qint64 v) { return s.setMaxActiveDownloads(int(v)); },
          [](const SettingsStore& s) { return qint64(s.maxActiveDownloads()); }}},
        {"allowWebPageDownloads",
         {[](SettingsStore& s, qint64 v) { return s.setAllowWebPageDownloads(v != 0); },
          [](const SettingsStore& s) { return qint64(s.allowWebPageDownloads()); }}},
    };
    return access;
}

// UTF-16 text, any code units (Qt 6.4's QString takes no char16_t literal directly).
QString utf16(const char16_t* units) {
    // fromUtf16 with no length stops at the first zero unit, so an embedded NUL cannot come
    // through this helper; rows that need one append QChar(0) separately.
    return QString::fromUtf16(units);
}

// Only the id is set; every other member keeps DownloadSnapshot's defaults, which
// historyTolerantLoading_data() uses as the expected result for entries that name only an id.
DownloadSnapshot snapshot(const QString& id) {
    DownloadSnapshot s;
    s.id = id;
    return s;
}

DownloadSnapshot named(const QString& id, const QString& fileName) {
    DownloadSnapshot s = snapshot(id);
    s.fileName = fileName;
    return s;
}

// A save of the downloads in `order` that carries `changed` in full.
void saveChanges(DownloadHistoryStore& history, const QStringList& order,
                 const QList<DownloadSnapshot>& changed) {
    // The order lists every id the file should hold, in file order, while changed carries full
    // snapshots only for the downloads given, keyed by id; the store has to take the rest from
    // what it wrote before.
    ListSave list;
    list.order = order;
    for (const DownloadSnapshot& s : changed)
        list.changed.insert(s.id, s);
    // Waiting for the task does not by itself mean the file is written, so callers still call
    // flush() before reading the list file.
    QCoro::waitFor(history.saveChanges(std::move(list)));
}

} // namespace

// QTest runs the private slots in their declared order, calls init() before each one, and feeds
// each slot from the _data slot of the same name, one run per row.
class StoresTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void freshSettingsLoadDefaults();
    void storedSettingsLoadAsStored();
    void setterRules_data();
    void setterRules();
    void negativeLimitStoresZeroOnce();
    void fieldChangesBeforeTheWaitAndNotifiesAfterTheWrite();
    void downloadDirectoryAlwaysWritesAndNotifies();
    void storeDestroyedDuringAWrite();
    void disposeDropsListeners();
    void closestPresetIndex_data();
    void closestPresetIndex();

    void historyRoundTrip();
    void historyMemberOrder();
    void historyReachesTheDiskOnItsOwn();
    void historyTolerantLoading_data();
    void historyTolerantLoading();
    void emptyHistoryRemovesTheList();
    void historyFromAnEarlierVersionMovesToItsFile();
    void quickSavesEndWithTheNewest();
    void savesOfChangesKeepTheRestAsWritten();
    void aSaveOfChangesTheStoreCannotCompleteWritesNothing();
    void eachSaveWritesTheWholeListAsItIsNow();
    void firstSaveAfterLoadingReadsAsTheList_data();
    void firstSaveAfterLoadingReadsAsTheList();
    void usageRecord_data();
    void usageRecord();
    void negativeUsageSavesZero();

    void textsKeptExactly_data();
    void textsKeptExactly();
    void damagedListKeptAsideAndReadAsFarAsItGoes_data();
    void damagedListKeptAsideAndReadAsFarAsItGoes();
    void iniTextIsWhatQSettingsWrites_data();
    void iniTextIsWhatQSettingsWrites();
    void iniTextKeepsTextQSettingsWouldNot();
    void earlierStoreCarriedOverOnce();
    void filesOnlyForTheirOwner_data();
    void filesOnlyForTheirOwner();
    void failedWritesKeepTheFilesAndAreTriedAgain_data();
    void failedWritesKeepTheFilesAndAreTriedAgain();

private:
    // Values as another reader of the same file sees them.
    QVariant stored(const QString& key) const {
        // Each call opens a new QSettings on the preference file in INI format; an absent key
        // comes back as an invalid QVariant, which the tables use to mean "not written".
        return QSettings(m_ini, QSettings::IniFormat).value(key);
    }
    // Every key of an INI text, as QSettings reads it (from a file of its own, so that what
    // QSettings keeps of other files plays no part).
    static QMap<QString, QVariant> readIni(const QByteArray& text) {
        // The file lives in a temporary directory of its own, removed when this function returns,
        // once the values have been copied into the map; a failed or short write returns an empty
        // map, so the comparison fails instead of reading a partial text.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("read.ini"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return {};
        file.close();
        QMap<QString, QVariant> values;
        const QSettings settings(path, QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            values.insert(key, settings.value(key));
        return values;
    }
    // The copies of damaged lists kept beside the list file.
    QStringList damagedCopies() const {
        // Matches the list file's name followed by ".damaged-" and anything after it, files only,
        // sorted by name; the damaged-list tests expect exactly one such copy after a damaged
        // load.
        return QDir(m_dir->path())
            .entryList({QFileInfo(listFile()).fileName() + QStringLiteral(".damaged-*")},
                       QDir::Files, QDir::Name);
    }
    void store(const QString& key, const QVariant& value) const {
        // Writes through QSettings and syncs at once, so the file on disk holds the value before a
        // store under test reads it; this sets up files as a hand edit or another writer would
        // leave them.
        QSettings settings(m_ini, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
    }
    // The bytes on disk, bypassing QSettings' in-process cache.
    static QByteArray fileText(const QString& path) {
        QFile file(path);
        // A file that cannot be opened, including one that does not exist, reads as empty bytes,
        // so contains() checks then fail and equality with an empty text holds.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The list file's path comes from the preference file's path, so every test's list sits in its
    // own temporary directory.
    QString listFile() const { return DownloadHistoryStore::listFile(m_ini); }

    // Replaced in each init(); assigning a new pointer destroys the previous QTemporaryDir, which
    // removes the files of the test before.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ini;
};

void StoresTest::init() {
    // A new directory per test means no file from an earlier slot can be read by the next one.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_ini = m_dir->filePath(QStringLiteral("preferences.ini"));
}

void StoresTest::freshSettingsLoadDefaults() {
    // No file exists yet in the fresh directory, so load() has nothing to read and every getter
    // gives its default.
    SettingsStore store{PreferenceLocation(m_ini)};
    QSignalSpy changed(&store, &SettingsStore::changed);
    QCoro::waitFor(store.load());
    QCOMPARE(store.downloadDirectory(), std::nullopt);
    QVERIFY(store.extensionEnabled());
    // 8765 is the default port; the setter rows that ignore a port expect the field to stay at
    // this value.
    QCOMPARE(store.extensionPort(), 8765);
    QVERIFY(store.notificationsEnabled());
    QVERIFY(store.backgroundEnabled());
    QVERIFY(store.startupEnabled());
    QCOMPARE(store.downloadLimitBytesPerSecond(), 0);
    QCOMPARE(store.uploadLimitBytesPerSecond(), 0);
    QCOMPARE(store.maxUsageBytes(), 0);
    QCOMPARE(store.downloadConnections(), 1);
    QVERIFY(store.autoRetry());
    QCOMPARE(store.stallTimeoutSeconds(), 30);
    QCOMPARE(store.maxActiveDownloads(), 16);
    QVERIFY(!store.allowWebPageDownloads());
    // Loading does not emit changed, even though the fields have just been set.
    QCOMPARE(changed.count(), 0);
}

void StoresTest::storedSettingsLoadAsStored() {
    // The spaces around the directory are kept on load, whereas setDownloadDirectory trims (see
    // downloadDirectoryAlwaysWritesAndNotifies).
    store("download_directory", " /data/dl ");
    store("extension_enabled", false);
    store("extension_port", 80);
    store("notifications_enabled", false);
    store("background_enabled", false);
    store("startup_enabled", false);
    store("download_limit_bps", 65536);
    store("upload_limit_bps", 1024);
    // Five gibibytes, beyond 32 bits, so the value has to be read as a 64-bit number.
    store("max_usage_bytes", qint64(5) * 1024 * 1024 * 1024);
    store("download_connections", 8);
    store("auto_retry", false);
    store("stall_timeout_seconds", 3);   // below its range
    store("max_active_downloads", 1000); // above its range
    store("allow_web_page_downloads", true);

    SettingsStore store{PreferenceLocation(m_ini)};
    QSignalSpy changed(&store, &SettingsStore::changed);
    QCoro::waitFor(store.load());
    QCOMPARE(store.downloadDirectory(), std::optional<QString>(" /data/dl "));
    QVERIFY(!store.extensionEnabled());
    QCOMPARE(store.extensionPort(), 80);
    QVERIFY(!store.notificationsEnabled());
    QVERIFY(!store.backgroundEnabled());
    QVERIFY(!store.startupEnabled());
    QCOMPARE(store.downloadLimitBytesPerSecond(), 65536);
    QCOMPARE(store.uploadLimitBytesPerSecond(), 1024);
    QCOMPARE(store.maxUsageBytes(), qint64(5) * 1024 * 1024 * 1024);
    QCOMPARE(store.downloadConnections(), 8);
    QVERIFY(!store.autoRetry());
    // Loaded values are clamped to the same ranges the setters apply: a stored 3 reads as 5, the
    // least stall timeout, and a stored 1000 reads as 64, the most downloads at once.
    QCOMPARE(store.stallTimeoutSeconds(), 5);
    QCOMPARE(store.maxActiveDownloads(), 64);
    QVERIFY(store.allowWebPageDownloads());
    QCOMPARE(changed.count(), 0);
}

// Each row gives the value passed to a setter, the field expected afterwards, the INI key, the
// text another QSettings reader then finds under that key, and how many times changed is emitted.
void StoresTest::setterRules_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<qint64>("argument");
    QTest::addColumn<qint64>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored"); // invalid: key absent
    QTest::addColumn<int>("notified");

    // An invalid QVariant stands for "key not in the file"; its toString() is empty, which is why
    // setterRules() also compares isValid() and does not rely on the text alone.
    const QVariant absent;
    // Flags are written as the words true and false, so a second reader sees the text "false".
    QTest::newRow("flag turned off") << "extensionEnabled" << qint64(0) << qint64(0)
                                     << "extension_enabled" << QVariant("false") << 1;
    // The default for this flag is already on, so setting it on writes nothing and emits nothing.
    QTest::newRow("equal flag is a no-op")
        << "extensionEnabled" << qint64(1) << qint64(1) << "extension_enabled" << absent << 0;
    QTest::newRow("notifications flag") << "notificationsEnabled" << qint64(0) << qint64(0)
                                        << "notifications_enabled" << QVariant("false") << 1;
    QTest::newRow("background flag") << "backgroundEnabled" << qint64(0) << qint64(0)
                                     << "background_enabled" << QVariant("false") << 1;
    QTest::newRow("startup flag") << "startupEnabled" << qint64(0) << qint64(0) << "startup_enabled"
                                  << QVariant("false") << 1;
    QTest::newRow("port accepted") << "extensionPort" << qint64(9000) << qint64(9000)
                                   << "extension_port" << QVariant("9000") << 1;
    QTest::newRow("lowest port accepted") << "extensionPort" << qint64(1024) << qint64(1024)
                                          << "extension_port" << QVariant("1024") << 1;
    QTest::newRow("highest port accepted") << "extensionPort" << qint64(65535) << qint64(65535)
                                           << "extension_port" << QVariant("65535") << 1;
    // Ports outside 1024 to 65535 are refused, not clamped: the field stays at 8765, nothing is
    // written and changed is not emitted.
    QTest::newRow("privileged port ignored")
        << "extensionPort" << qint64(80) << qint64(8765) << "extension_port" << absent << 0;
    QTest::newRow("port above range ignored")
        << "extensionPort" << qint64(65536) << qint64(8765) << "extension_port" << absent << 0;
    QTest::newRow("same port ignored")
        << "extensionPort" << qint64(8765) << qint64(8765) << "extension_port" << absent << 0;
    QTest::newRow("download limit") << "downloadLimit" << qint64(65536) << qint64(65536)
                                    << "download_limit_bps" << QVariant("65536") << 1;
    QTest::newRow("upload limit") << "uploadLimit" << qint64(1000) << qint64(1000)
                                  << "upload_limit_bps" << QVariant("1000") << 1;
    QTest::newRow("usage limit beyond 32 bits")
        << "maxUsage" << qint64(6'000'000'000) << qint64(6'000'000'000) << "max_usage_bytes"
        << QVariant("6000000000") << 1;
    // A negative limit is taken as 0, which already equals the default of no limit, so the setter
    // stops there without writing.
    QTest::newRow("negative limit equal to no limit")
        << "downloadLimit" << qint64(-5) << qint64(0) << "download_limit_bps" << absent << 0;
    QTest::newRow("connections") << "downloadConnections" << qint64(8) << qint64(8)
                                 << "download_connections" << QVariant("8") << 1;
    // Connections are clamped, not refused: 40 becomes 16, is written and notified, while 0
    // becomes 1, the default, and so writes nothing.
    QTest::newRow("connections above range take the most")
        << "downloadConnections" << qint64(40) << qint64(16) << "download_connections"
        << QVariant("16") << 1;
    QTest::newRow("connections below range equal to the default")
        << "downloadConnections" << qint64(0) << qint64(1) << "download_connections" << absent << 0;
    QTest::newRow("retry switched off")
        << "autoRetry" << qint64(0) << qint64(0) << "auto_retry" << QVariant("false") << 1;
    QTest::newRow("stall timeout") << "stallTimeoutSeconds" << qint64(120) << qint64(120)
                                   << "stall_timeout_seconds" << QVariant("120") << 1;
    // 1 is clamped up to 5; since the default is 30, the clamped value still differs, so it is
    // written and notified.
    QTest::newRow("stall timeout below range takes the least")
        << "stallTimeoutSeconds" << qint64(1) << qint64(5) << "stall_timeout_seconds"
        << QVariant("5") << 1;
    QTest::newRow("downloads at once") << "maxActiveDownloads" << qint64(4) << qint64(4)
                                       << "max_active_downloads" << QVariant("4") << 1;
    // 65 is clamped down to 64, which differs from the default of 16, so it is still written.
    QTest::newRow("downloads at once above range take the most")
        << "maxActiveDownloads" << qint64(65) << qint64(64) << "max_active_downloads"
        << QVariant("64") << 1;
    QTest::newRow("web pages may start downloads")
        << "allowWebPageDownloads" << qint64(1) << qint64(1) << "allow_web_page_downloads"
        << QVariant("true") << 1;
}

void StoresTest::setterRules() {
    QFETCH(QString, setting);
    QFETCH(qint64, argument);
    QFETCH(qint64, field);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(int, notified);

    SettingsStore store{PreferenceLocation(m_ini)};
    QSignalSpy changed(&store, &SettingsStore::changed);
    // The store is never loaded here, so each setter compares against the constructor's defaults
    // when it decides whether anything changed.
    const SettingAccess& access = settingAccess()[setting];
    QCoro::waitFor(access.set(store, argument));

    QCOMPARE(access.get(store), field);
    // The QFETCH variable named stored hides the helper of the same name, so the helper has to be
    // reached through this.
    QCOMPARE(this->stored(key).toString(), stored.toString());
    QCOMPARE(this->stored(key).isValid(), stored.isValid());
    QCOMPARE(changed.count(), notified);
}

// Checks that a setter which lands on the current value writes nothing: the file is overwritten
// behind the store's back, and a later write would have replaced the 7777 with 0.
void StoresTest::negativeLimitStoresZeroOnce() {
    SettingsStore store{PreferenceLocation(m_ini)};
    QCoro::waitFor(store.setDownloadLimit(65536));
    // The spy is made after the first set, so only the changes below are counted.
    QSignalSpy changed(&store, &SettingsStore::changed);

    // -5 becomes 0, which differs from the 65536 set above, so exactly one write and one
    // notification follow.
    QCoro::waitFor(store.setDownloadLimit(-5));
    QCOMPARE(store.downloadLimitBytesPerSecond(), 0);
    // Reads raw bytes so that the exact INI line, with no quoting, is checked.
    QVERIFY(fileText(m_ini).contains("download_limit_bps=0\n"));
    QCOMPARE(changed.count(), 1);

    // Change the file behind the store's back: a second write would overwrite it.
    QFile file(m_ini);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\ndownload_limit_bps=7777\n");
    file.close();

    // The field already holds 0, so this call does nothing: the count stays at 1 and the file
    // keeps 7777, which also shows the store does not read the file again.
    QCoro::waitFor(store.setDownloadLimit(0));
    QCOMPARE(changed.count(), 1);
    QVERIFY(fileText(m_ini).contains("download_limit_bps=7777\n"));
}

void StoresTest::fieldChangesBeforeTheWaitAndNotifiesAfterTheWrite() {
    SettingsStore store{PreferenceLocation(m_ini)};
    QByteArray onDiskWhenNotified;
    // The lambda captures the file's bytes at the moment of the signal, showing whether the write
    // was done before listeners heard of it.
    connect(&store, &SettingsStore::changed, this, [&] { onDiskWhenNotified = fileText(m_ini); });
    QSignalSpy changed(&store, &SettingsStore::changed);

    // The task is not awaited yet, but the field already holds 100: the setter updates it before
    // its first suspension, and the signal waits for the write.
    QCoro::Task<> pending = store.setMaxUsage(100);
    QCOMPARE(store.maxUsageBytes(), 100);
    QCOMPARE(changed.count(), 0);

    QCoro::waitFor(std::move(pending));
    QCOMPARE(changed.count(), 1);
    QVERIFY(onDiskWhenNotified.contains("max_usage_bytes=100\n"));
}

void StoresTest::downloadDirectoryAlwaysWritesAndNotifies() {
    SettingsStore store{PreferenceLocation(m_ini)};
    QSignalSpy changed(&store, &SettingsStore::changed);

    // Blanks trim to nothing, which reads as no directory; the setter still writes and notifies,
    // even though no directory was set before.
    QCoro::waitFor(store.setDownloadDirectory(QStringLiteral("   ")));
    QCOMPARE(store.downloadDirectory(), std::nullopt);
    QCOMPARE(changed.count(), 1);

    QCoro::waitFor(store.setDownloadDirectory(QStringLiteral("  /data/dl  ")));
    // Surrounding spaces are trimmed before the value is kept and written.
    QCOMPARE(store.downloadDirectory(), std::optional<QString>("/data/dl"));
    QCOMPARE(stored("download_directory").toString(), "/data/dl");
    QCOMPARE(changed.count(), 2);

    // The value equals the one just set, yet it is written and notified again; this setter never
    // checks for equality.
    QCoro::waitFor(store.setDownloadDirectory(QStringLiteral("/data/dl")));
    QCOMPARE(changed.count(), 3);

    // Clearing the directory removes the key from the file altogether, so neither a second reader
    // nor the raw bytes find it.
    QCoro::waitFor(store.setDownloadDirectory(std::nullopt));
    QCOMPARE(store.downloadDirectory(), std::nullopt);
    QVERIFY(!stored("download_directory").isValid());
    QVERIFY(!fileText(m_ini).contains("download_directory"));
    QCOMPARE(changed.count(), 4);
}

void StoresTest::storeDestroyedDuringAWrite() {
    auto store = std::make_unique<SettingsStore>(PreferenceLocation(m_ini));
    int notified = 0;
    connect(store.get(), &SettingsStore::changed, this, [&] { ++notified; });
    // The write is started, then the store is destroyed before anyone waits on it.
    QCoro::Task<> pending = store->setBackgroundEnabled(false);
    store.reset();
    // The write finishes without touching the destroyed store (ASan would tell).
    QCoro::waitFor(std::move(pending));
    // The write still reaches the file, but changed is never emitted because its sender no longer
    // exists.
    QCOMPARE(notified, 0);
    QCOMPARE(stored("background_enabled").toString(), "false");
}

void StoresTest::disposeDropsListeners() {
    SettingsStore store{PreferenceLocation(m_ini)};
    int notified = 0;
    connect(&store, &SettingsStore::changed, this, [&] { ++notified; });
    QCoro::waitFor(store.setStartupEnabled(false));
    QCOMPARE(notified, 1);

    // After dispose(), connected listeners hear nothing more, yet setters still update the file.
    store.dispose();
    QCoro::waitFor(store.setStartupEnabled(true));
    QCOMPARE(notified, 1);
    QCOMPARE(stored("startup_enabled").toString(), "true");
}

void StoresTest::closestPresetIndex_data() {
    QTest::addColumn<QList<qint64>>("presets");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("index");
    // With presets 0, 65536 and 131072: 100000 is 34464 from 65536 and 31072 from 131072, so index
    // 2; 98304 is 32768 from both, and a tie keeps index 1.
    const QList<qint64> speeds = {0, 65536, 131072};
    // An empty preset list still gives index 0, so callers get an index even when there is nothing
    // to pick.
    QTest::newRow("empty list") << QList<qint64>() << qint64(5) << 0;
    QTest::newRow("exact preset") << speeds << qint64(65536) << 1;
    QTest::newRow("nearer to the later") << speeds << qint64(100000) << 2;
    QTest::newRow("tie keeps the earlier") << speeds << qint64(98304) << 1;
    QTest::newRow("below the first") << speeds << qint64(-50) << 0;
    QTest::newRow("beyond the last") << speeds << qint64(1) << 0;
    // The largest qint64 is nearest to the last preset; the distance has to be computed without
    // overflow.
    QTest::newRow("far beyond the last") << speeds << std::numeric_limits<qint64>::max() << 2;
    // The distance from the largest qint64 to the smallest does not fit in a qint64, so a plain
    // subtraction cannot be used to compare it; the expected answer is index 1, the preset 0.
    QTest::newRow("extremes do not overflow")
        << QList<qint64>{std::numeric_limits<qint64>::min(), 0}
        << std::numeric_limits<qint64>::max() << 1;
}

void StoresTest::closestPresetIndex() {
    QFETCH(QList<qint64>, presets);
    QFETCH(qint64, value);
    QFETCH(int, index);
    QCOMPARE(SettingsStore::closestPresetIndex(presets, value), index);
}

void StoresTest::historyRoundTrip() {
    DownloadSnapshot full;
    full.id = "dl-1";
    full.url = "https://example.com/a b.zip?x=1,2;3";
    // Quotes, backslashes, a newline, commas, semicolons, an equals sign and a character outside
    // the basic plane, so that every escaping rule of the list format comes into play.
    full.fileName = "na\u00efve \"quoted\" \\ back\nslash, semi;colon = \U0001F600.zip";
    full.customName = true;
    full.status = "completed";
    // 9007199254740993 is 2^53 + 1; read through a double it would come back one less, so the
    // count has to be read as an integer.
    full.receivedBytes = qint64(9007199254740993); // beyond a double's exact integers
    full.totalBytes = 20;
    full.elapsedMillis = 30;
    full.savedPath = "C:\\Users\\me\\Downloads\\a.zip";
    // An empty path has to come back as empty text, equal after reload, and not as some other
    // value.
    full.partialPath = "";
    full.error = "Server returned HTTP 416, uri=https://example.com/";
    // This entry sets only the id and a status, so default members are written and read back too.
    DownloadSnapshot bare = snapshot("dl-2");
    bare.status = "paused";
    const QList<DownloadSnapshot> list = {full, bare};

    {
        DownloadHistoryStore history{PreferenceLocation(m_ini)};
        QCoro::waitFor(history.save(list));
    }
    DownloadHistoryStore reopened{PreferenceLocation(m_ini)};
    QCOMPARE(QCoro::waitFor(reopened.load()), list);
}

void StoresTest::historyMemberOrder() {
    DownloadSnapshot s = snapshot("dl-1");
    s.url = "https://example.com/a.zip";
    s.fileName = "a.zip";
    s.status = "paused";
    s.receivedBytes = 10;
    s.totalBytes = 20;
    s.elapsedMillis = 30;
    s.savedPath = "/s";
    s.partialPath = "/p";
    s.error = "e";
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    // save() takes the whole list; flush() then waits for the write so the bytes can be compared.
    QCoro::waitFor(history.save({s}));
    history.flush();
    // The exact encoding: compact JSON with no spaces, members in a fixed order, customName
    // written even when false, and no fileSize member when it is left unset.
    QCOMPARE(fileText(listFile()),
             R"([{"id":"dl-1","url":"https://example.com/a.zip","fileName":"a.zip",)"
             R"("customName":false,"status":"paused","receivedBytes":10,"totalBytes":20,)"
             R"("elapsedMillis":30,"savedPath":"/s","partialPath":"/p","error":"e"}])");
}

void StoresTest::historyReachesTheDiskOnItsOwn() {
    // The process may end without tearing the stores down, so a save must reach the disk
    // without anyone asking for it; and the preference file keeps the settings only.
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    // No flush() in this test: QTRY_VERIFY keeps the event loop running until the file shows the
    // save or the timeout passes.
    QCoro::waitFor(history.save({snapshot("dl-7")}));
    QCoro::waitFor(history.saveUsage(4096));
    QTRY_VERIFY(fileText(listFile()).contains("\"dl-7\""));
    QTRY_VERIFY(fileText(m_ini).contains("download_usage_v1=4096"));
    // The list goes only to its own file; the preference file holds the usage record but none of
    // the list's text.
    QVERIFY(!fileText(m_ini).contains("dl-7"));
}

void StoresTest::historyTolerantLoading_data() {
    // Each row is one text and the list expected from it; an invalid QVariant means no list at
    // all.
    QTest::addColumn<QVariant>("text"); // invalid: key absent
    QTest::addColumn<QList<DownloadSnapshot>>("loaded");

    DownloadSnapshot defaults = snapshot("a");
    DownloadSnapshot fractions = snapshot("a");
    fractions.receivedBytes = 10;
    // Expected from the fractions row: 10.9 becomes 10, -3.7 becomes -3 (cut toward zero, not
    // down) and 1e3 becomes 1000.
    fractions.totalBytes = -3;
    fractions.elapsedMillis = 1000;
    const QList<DownloadSnapshot> none;

    QTest::newRow("absent") << QVariant() << none;
    QTest::newRow("empty text") << QVariant("") << none;
    // Any text that does not parse as a JSON array, or is empty, loads as an empty list.
    QTest::newRow("not JSON") << QVariant("[{\"id\":") << none;
    QTest::newRow("object, not an array") << QVariant(R"({"id":"a"})") << none;
    // A string where a number belongs drops the only entry, so the list is empty; the next row
    // drops an entry whose id is a number in the same way.
    QTest::newRow("string where a number belongs")
        << QVariant(R"([{"id":"a","receivedBytes":"5"}])") << none;
    QTest::newRow("number where a string belongs") << QVariant(R"([{"id":5}])") << none;
    // The second entry has a string for a boolean, so only it is dropped; the first loads with
    // defaults.
    QTest::newRow("one bad entry costs only itself")
        << QVariant(R"([{"id":"a"},{"id":"b","customName":"yes"}])")
        << QList<DownloadSnapshot>{defaults};
    QTest::newRow("non-object elements skipped")
        << QVariant(R"([3,{"id":"a"},"x",[],true])") << QList<DownloadSnapshot>{defaults};
    QTest::newRow("missing members get their defaults")
        << QVariant(R"([{"id":"a"}])") << QList<DownloadSnapshot>{defaults};
    // A null member reads as if it were not there, giving the same snapshot as the bare entry.
    QTest::newRow("null member reads as not set")
        << QVariant(R"([{"id":"a","savedPath":null,"error":null}])")
        << QList<DownloadSnapshot>{defaults};
    QTest::newRow("fractions cut toward zero")
        << QVariant(R"([{"id":"a","receivedBytes":10.9,"totalBytes":-3.7,"elapsedMillis":1e3}])")
        << QList<DownloadSnapshot>{fractions};
}

void StoresTest::historyTolerantLoading() {
    QFETCH(QVariant, text);
    QFETCH(QList<DownloadSnapshot>, loaded);
    // The same text read from the list file, and from the preference key where an earlier
    // version kept it.
    if (text.isValid()) {
        QFile file(listFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toString().toUtf8());
    }
    {
        // The scope ends this store before the file is removed, so the second store starts from
        // the key alone.
        DownloadHistoryStore history{PreferenceLocation(m_ini)};
        QCOMPARE(QCoro::waitFor(history.load()), loaded);
    }
    // Removed so that the second store can only find the text under the download_history_v1 key.
    QFile::remove(listFile());
    if (text.isValid())
        store("download_history_v1", text);
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QCOMPARE(QCoro::waitFor(history.load()), loaded);
}

void StoresTest::emptyHistoryRemovesTheList() {
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QCoro::waitFor(history.save({snapshot("dl-1")}));
    history.flush();
    QVERIFY(QFile::exists(listFile()));
    // Saving an empty list removes the list file instead of writing an empty array.
    QCoro::waitFor(history.save({}));
    history.flush();
    QVERIFY(!QFile::exists(listFile()));
    // With no file, load() gives an empty list.
    QVERIFY(QCoro::waitFor(history.load()).isEmpty());
}

// A save names every download and carries only those that changed; changes of a save replaced
// before it was written go with the one that replaced it.
void StoresTest::savesOfChangesKeepTheRestAsWritten() {
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    // A full save sets the starting file to dl-1 a, dl-2 b, dl-3 c, which the saves of changes
    // below build on.
    QCoro::waitFor(history.save({named("dl-1", "a"), named("dl-2", "b"), named("dl-3", "c")}));
    history.flush();
    // In quick succession: the second comes while the first waits or is being written.
    saveChanges(history, {"dl-1", "dl-2", "dl-3"}, {named("dl-1", "a2")});
    // If this save replaces the one before while that one is still waiting, the a2 of dl-1 has to
    // go with it; the file therefore ends as dl-3 c, dl-2 b2, dl-1 a2, in the newest order.
    saveChanges(history, {"dl-3", "dl-2", "dl-1"}, {named("dl-2", "b2")});
    history.flush();
    QCOMPARE(
        DownloadHistoryStore::parse(fileText(listFile())),
        (QList<DownloadSnapshot>{named("dl-3", "c"), named("dl-2", "b2"), named("dl-1", "a2")}));
    // One left out of the order is gone.
    saveChanges(history, {"dl-3", "dl-1"}, {});
    history.flush();
    QCOMPARE(DownloadHistoryStore::parse(fileText(listFile())),
             (QList<DownloadSnapshot>{named("dl-3", "c"), named("dl-1", "a2")}));
}

// A save that leaves out a download the store never wrote cannot be completed: the file stays
// as it is, and the store asks for the whole list.
void StoresTest::aSaveOfChangesTheStoreCannotCompleteWritesNothing() {
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QCoro::waitFor(history.save({named("dl-1", "a"), named("dl-2", "b")}));
    history.flush();
    const QByteArray before = fileText(listFile());
    QSignalSpy wanted(&history, &DownloadHistoryStore::fullListWanted);
    // dl-9 is named in the order, but the store has never written it and this save carries no
    // snapshot for it, so the save cannot be completed.
    saveChanges(history, {"dl-1", "dl-2", "dl-9"}, {named("dl-1", "a2")});
    history.flush();
    // The request for the whole list arrives through the event loop, hence QTRY_COMPARE; the
    // refusal is not counted as a save error.
    QTRY_COMPARE(wanted.count(), 1);
    QCOMPARE(fileText(listFile()), before);
    QVERIFY(history.saveError().isEmpty());
    // Nor does a save of changes before the whole list comes: it would write dl-1 as it was
    // before the save that failed.
    saveChanges(history, {"dl-1", "dl-2"}, {named("dl-2", "b2")});
    history.flush();
    QCOMPARE(fileText(listFile()), before);
    const QList<DownloadSnapshot> whole = {named("dl-1", "a2"), named("dl-2", "b2"),
                                           named("dl-9", "z")};
    // A full save ends the wait; all three downloads are written as given.
    QCoro::waitFor(history.save(whole));
    history.flush();
    QCOMPARE(DownloadHistoryStore::parse(fileText(listFile())), whole);
}

void StoresTest::historyFromAnEarlierVersionMovesToItsFile() {
    // The list is put under the download_history_v1 key of the preference file, beside an ordinary
    // setting that has to survive the move.
    store("download_history_v1", R"([{"id":"dl-1"},{"id":"dl-2"}])");
    store("extension_port", 9000);
    const QList<DownloadSnapshot> loaded = {snapshot("dl-1"), snapshot("dl-2")};
    {
        DownloadHistoryStore history{PreferenceLocation(m_ini)};
        QCOMPARE(QCoro::waitFor(history.load()), loaded);
        // Moved as soon as it is read, without waiting for a change.
        history.flush();
        QCOMPARE(DownloadHistoryStore::parse(fileText(listFile())), loaded);
        // Once the list file is written, the key is removed from the preference file, while other
        // keys, such as the port, stay as they were.
        QVERIFY(!stored("download_history_v1").isValid());
        QVERIFY(!fileText(m_ini).contains("dl-1"));
        QCOMPARE(stored("extension_port").toInt(), 9000);

        QList<DownloadSnapshot> list = loaded;
        list.append(snapshot("dl-3"));
        QCoro::waitFor(history.save(list));
    }
    DownloadHistoryStore reopened{PreferenceLocation(m_ini)};
    // After the move, the list is read from its own file and holds the three downloads saved
    // above.
    QCOMPARE(QCoro::waitFor(reopened.load()).size(), 3);
    // A list that parsed without fault is not kept aside as damaged.
    QVERIFY(damagedCopies().isEmpty());
}

void StoresTest::quickSavesEndWithTheNewest() {
    // Saves handed over faster than the disk takes them: whatever is skipped, the file ends
    // with the last one, never an older list written after it.
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QList<DownloadSnapshot> list;
    // 300 rounds, each saving a list one longer than before and a new usage value, faster than
    // writes can finish; only the final state is checked.
    for (int i = 0; i < 300; ++i) {
        list.append(snapshot(QStringLiteral("dl-%1").arg(i)));
        QCoro::waitFor(history.save(list));
        QCoro::waitFor(history.saveUsage(i));
    }
    history.flush();
    // The file ends with all 300 entries and the usage with 299, the last values given.
    QCOMPARE(DownloadHistoryStore::parse(fileText(listFile())), list);
    QCOMPARE(stored("download_usage_v1").toLongLong(), 299);
}

void StoresTest::eachSaveWritesTheWholeListAsItIsNow() {
    // A save reuses the text of downloads that did not change since the last one; whatever
    // changed (a member, the order, downloads gone or new), the file must read exactly as a
    // fresh encoding of the list.
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QList<DownloadSnapshot> list;
    for (int i = 0; i < 30; ++i) {
        DownloadSnapshot s = snapshot(QStringLiteral("dl-%1").arg(i));
        s.url = QStringLiteral("https://example.com/%1.bin").arg(i);
        s.receivedBytes = i * 100;
        list.append(s);
    }
    // Each change is applied to the list left by the one before; some undo an earlier step, such
    // as the error set and then reset, so text reused from before must match the values as they
    // are now.
    const QList<std::function<void(QList<DownloadSnapshot>&)>> changes = {
        [](auto&) {}, // the first save, which later ones reuse
        [](auto& l) { l[7].status = "paused"; },
        [](auto& l) { l[7].receivedBytes += 1; },
        [](auto& l) { l[3].error = "Server returned HTTP 500"; },
        [](auto& l) { l[3].error.reset(); },
        [](auto& l) { l.removeAt(0); },
        [](auto& l) { l.removeAt(10); },
        [](auto& l) { l.prepend(snapshot("dl-new")); },
        [](auto& l) { l.move(5, 20); },
        [](auto& l) { l[12].fileName = "ünïcode \"quoted\".bin"; },
        [](auto& l) { l[12].savedPath = "/data/x.bin"; },
        [](auto& l) { l[2].fileSize = 5; },
        [](auto& l) { l[2].fileSize = 6; },
        [](auto& l) { l.append(l.takeFirst()); },
        [](auto&) {},
    };
    for (qsizetype step = 0; step < changes.size(); ++step) {
        changes[step](list);
        QCoro::waitFor(history.save(list));
        history.flush();
        // Byte equality with encode(list) means reused entry text and freshly encoded entries have
        // to join into exactly what a full encoding of the list produces.
        QVERIFY2(fileText(listFile()) == DownloadHistoryStore::encode(list),
                 qPrintable(QStringLiteral("after change %1").arg(step)));
    }
}

void StoresTest::firstSaveAfterLoadingReadsAsTheList_data() {
    // The list file as loaded, written by hand or by an earlier version: the first save copies
    // the downloads that did not change from this text (the first one here, as "unchanged").
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("unchanged");
    // The first entry, dl-0, is never touched by the first change, so its text as loaded is
    // expected verbatim in the first file written.
    const QByteArray first =
        R"({"id":"dl-0","url":"https://a.example/0.bin","status":"completed","receivedBytes":5})";
    const QByteArray rest[] = {
        R"({"id":"dl-1","url":"https://a.example/1.bin","status":"paused","receivedBytes":7})",
        R"({"id":"dl-2","url":"https://a.example/[2].bin","fileName":"a, \"b\" {c}.bin"})",
        R"({"id":"dl-3","url":"https://a.example/3.bin","status":"queued"})",
    };
    const QByteArray others = QByteArrayList(std::begin(rest), std::end(rest)).join(',');
    QTest::newRow("compact") << "[" + first + "," + others + "]" << first;
    // Whitespace and line breaks around and between entries must not spoil the reuse of an entry's
    // text.
    QTest::newRow("spaced over lines")
        << "\n  [\n    " + first + " ,\n    " +
               QByteArrayList(std::begin(rest), std::end(rest)).join(" ,\n    ") + "\n  ]\n"
        << first;
    const QByteArray reordered =
        R"({"receivedBytes":5,"status":"completed","url":"https://a.example/0.bin","id":"dl-0"})";
    QTest::newRow("members in another order") << "[" + reordered + "," + others + "]" << reordered;
    // The unknown member holds a nested array and an object whose string contains a closing
    // bracket, so the end of the entry has to be found past them; the member is kept because the
    // entry's text is copied as it stands.
    const QByteArray unknown = R"({"id":"dl-0","url":"https://a.example/0.bin",)"
                               R"("status":"completed","receivedBytes":5,"later":[1,{"x":"]"}]})";
    QTest::newRow("a member this version does not know")
        << "[" + unknown + "," + others + "]" << unknown;
}

void StoresTest::firstSaveAfterLoadingReadsAsTheList() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, unchanged);
    {
        QFile file(listFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Checks that the whole text reached the file before the store reads it.
        QCOMPARE(file.write(text), text.size());
    }
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QList<DownloadSnapshot> list = QCoro::waitFor(history.load());
    QCOMPARE(list.size(), 4);
    const QList<DownloadSnapshot> asLoaded = list;
    // In order: change dl-1, remove dl-0, append dl-4, move an entry, then go back to the list
    // exactly as loaded.
    const QList<std::function<void(QList<DownloadSnapshot>&)>> changes = {
        [](auto& l) { l[1].receivedBytes = 9; },     [](auto& l) { l.removeAt(0); },
        [](auto& l) { l.append(snapshot("dl-4")); }, [](auto& l) { l.move(0, 2); },
        [&asLoaded](auto& l) { l = asLoaded; },
    };
    for (qsizetype step = 0; step < changes.size(); ++step) {
        changes[step](list);
        QCoro::waitFor(history.save(list));
        history.flush();
        const QByteArray written = fileText(listFile());
        // After every change, the written text has to parse to the current list; the message shows
        // the text written when it does not.
        QVERIFY2(
            DownloadHistoryStore::parse(written) == list,
            qPrintable(
                QStringLiteral("after change %1: %2").arg(step).arg(QString::fromUtf8(written))));
        // Only the first step checks for verbatim text, since the second step removes dl-0.
        if (step == 0)
            QVERIFY(written.contains(unchanged));
    }
}

void StoresTest::usageRecord_data() {
    QTest::addColumn<QVariant>("stored"); // invalid: key absent
    QTest::addColumn<qint64>("usage");
    // No record reads as 0; six billion has to come back whole, beyond 32 bits; negative values
    // and text that is not a number both read as 0.
    QTest::newRow("absent") << QVariant() << qint64(0);
    QTest::newRow("stored bytes") << QVariant(qint64(6'000'000'000)) << qint64(6'000'000'000);
    QTest::newRow("negative reads as zero") << QVariant(-7) << qint64(0);
    QTest::newRow("not a number reads as zero") << QVariant("lots") << qint64(0);
}

void StoresTest::usageRecord() {
    QFETCH(QVariant, stored);
    QFETCH(qint64, usage);
    if (stored.isValid())
        store("download_usage_v1", stored);
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QCOMPARE(QCoro::waitFor(history.loadUsage()), usage);
}

void StoresTest::negativeUsageSavesZero() {
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QCoro::waitFor(history.saveUsage(123));
    // Read straight after the save, with no flush() in between, the usage is the value just saved.
    QCOMPARE(QCoro::waitFor(history.loadUsage()), 123);
    // A negative usage is saved as 0 and read back as 0.
    QCoro::waitFor(history.saveUsage(-5));
    history.flush();
    QCOMPARE(stored("download_usage_v1").toLongLong(), 0);
    QCOMPARE(QCoro::waitFor(history.loadUsage()), 0);
}

void StoresTest::textsKeptExactly_data() {
    QTest::addColumn<QString>("text");
    // Lone surrogate halves that do not form a valid pair; they have to survive both the JSON list
    // and the INI preference file.
    const QChar high(0xD800);
    const QChar low(0xDC00);
    // Built with utf16() and QChar pieces because the lone halves and the NUL cannot be written
    // into one literal passed through utf16().
    QTest::newRow("surrogate without its low half") << utf16(u"link-") + high + utf16(u"-x");
    QTest::newRow("surrogate without its high half") << QString(low);
    QTest::newRow("halves in the wrong order") << QString(low) + high;
    QTest::newRow("high half at the end") << utf16(u"x") + QChar(0xDBFF);
    // A lone half followed by hex digits: an escape written for the half must not run into the
    // digits after it.
    QTest::newRow("lone half before hex digits") << QString(high) + utf16(u"1fab");
    QTest::newRow("pair") << QString::fromUtf8("file \xF0\x9F\x98\x80.zip");
    QTest::newRow("NUL before hex digits") << utf16(u"a") + QChar(0) + utf16(u"1b");
    QTest::newRow("escapes and separators") << utf16(u"\t\"\\;,=\x01@ x");
    // QSettings gives a leading at sign special meaning in INI values, so text starting with one
    // must still come back as text.
    QTest::newRow("starts with an at sign") << utf16(u"@ByteArray(x)");
    // U+FEFF at the start, inside and at the end of the text; a reader could take it for a byte
    // order mark.
    QTest::newRow("byte order mark first") << utf16(u"\uFEFF\u00ff\x01\uFEFF");
}

void StoresTest::textsKeptExactly() {
    // Whatever text a download or a folder holds, the files give it back as it was.
    QFETCH(QString, text);
    // The same text goes into three members of one download, so each has to be kept.
    DownloadSnapshot s = snapshot("dl-1");
    s.url = text;
    s.fileName = text;
    s.error = text;
    {
        // Both stores share the preference file in this scope and are destroyed before reopening,
        // so the reads below come from the disk.
        DownloadHistoryStore history{PreferenceLocation(m_ini)};
        SettingsStore settings{PreferenceLocation(m_ini)};
        QCoro::waitFor(history.save({s}));
        QCoro::waitFor(settings.setDownloadDirectory(text));
        // saveError() is empty, so the directory's text was written without failure.
        QCOMPARE(settings.saveError(), QString());
    }
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QCOMPARE(QCoro::waitFor(history.load()), QList<DownloadSnapshot>{s});
    QVERIFY(damagedCopies().isEmpty());
    SettingsStore settings{PreferenceLocation(m_ini)};
    QCoro::waitFor(settings.load());
    // The directory comes back trimmed, as the setter stores it; the rows' texts keep their other
    // characters.
    QCOMPARE(settings.downloadDirectory(), std::optional(text.trimmed()));
    // Other readers of the files agree.
    const QJsonDocument json = QJsonDocument::fromJson(fileText(listFile()));
    // QJsonDocument and QSettings read the files on their own, so the files are checked against
    // other parsers, not only against this store's parser.
    QCOMPARE(json.array().at(0).toObject().value("url").toString(), text);
    QCOMPARE(readIni(fileText(m_ini)).value("download_directory").toString(), text.trimmed());
}

void StoresTest::damagedListKeptAsideAndReadAsFarAsItGoes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("ids"); // of the downloads read from it

    // Each row pairs a damaged text with the ids expected from it, in order; reading stops where
    // the text is cut off, and broken or foreign entries are skipped.
    QTest::newRow("cut short inside an entry")
        << QByteArray(R"([{"id":"a"},{"id":"b"},{"id":"c","url":"htt)") << QStringList{"a", "b"};
    QTest::newRow("cut short after an entry")
        << QByteArray(R"([{"id":"a"},{"id":"b"})") << QStringList{"a", "b"};
    // The first id contains brackets, braces and an escaped quote; only it is read, since the
    // second entry is cut short inside a string.
    QTest::newRow("brackets and quotes inside texts")
        << QByteArray(R"([{"id":"a]}\"["},{"id":"b","url":"{[)") << QStringList{"a]}\"["};
    QTest::newRow("one entry of a wrong type")
        << QByteArray(R"([{"id":"a"},{"id":"b","receivedBytes":"5"},{"id":"c"}])")
        << QStringList{"a", "c"};
    // Numbers, strings and arrays are skipped, along with the object nested inside one of them, so
    // n is not read.
    QTest::newRow("entries that are not downloads")
        << QByteArray(R"([{"id":"a"},7,"x",[{"id":"n"}],{"id":"b"}])") << QStringList{"a", "b"};
    QTest::newRow("broken entry between good ones")
        << QByteArray(R"([{"id":"a"},{"id":"b",,"x":1},{"id":"c"}])") << QStringList{"a", "c"};
    // Two entries with no comma between them are both still read.
    QTest::newRow("separator missing")
        << QByteArray(R"([{"id":"a"} {"id":"b"}])") << QStringList{"a", "b"};
    QTest::newRow("garbage after the list")
        << QByteArray(R"([{"id":"a"}] and more)") << QStringList{"a"};
    // The length 19 is given explicitly so that the embedded zero byte stays in the text.
    QTest::newRow("garbage") << QByteArray("\x13\x00not a list at all", 19) << QStringList{};
    QTest::newRow("an object, not a list") << QByteArray(R"({"id":"a"})") << QStringList{};
    QTest::newRow("nothing but spaces") << QByteArray(" \n\t") << QStringList{};
}

void StoresTest::damagedListKeptAsideAndReadAsFarAsItGoes() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, ids);
    {
        QFile file(listFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
    }
    QList<DownloadSnapshot> loaded;
    {
        DownloadHistoryStore history{PreferenceLocation(m_ini)};
        QSignalSpy damaged(&history, &DownloadHistoryStore::listDamaged);
        loaded = QCoro::waitFor(history.load());
        QStringList loadedIds;
        for (const DownloadSnapshot& s : loaded)
            loadedIds.append(s.id);
        QCOMPARE(loadedIds, ids);

        // The damaged file is kept whole beside the list, for its owner only...
        QTRY_COMPARE(damaged.count(), 1);
        const QStringList copies = damagedCopies();
        QCOMPARE(copies.size(), 1);
        const QString copy = m_dir->filePath(copies.first());
        QCOMPARE(damaged.at(0).at(0).toString(), copy);
        QCOMPARE(damaged.at(0).at(1).toInt(), ids.size());
        // The copy holds the damaged bytes exactly, and its mode allows only its owner to read and
        // write it.
        QCOMPARE(fileText(copy), text);
        // Zero-initialised so that a failed stat leaves no stray bits; masking with 0777 keeps
        // only the permission bits.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(copy).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        // ...and what could be read of it stands in its place at once.
        history.flush();
        // If nothing could be read, the list file is removed; otherwise it is rewritten at once as
        // the encoding of what was read.
        if (loaded.isEmpty())
            QVERIFY(!QFile::exists(listFile()));
        else
            QCOMPARE(fileText(listFile()), DownloadHistoryStore::encode(loaded));
        QCOMPARE(history.saveError(), QString());
    }
    // The next start reads it as it is now: nothing more is kept aside or told.
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QSignalSpy damaged(&history, &DownloadHistoryStore::listDamaged);
    QCOMPARE(QCoro::waitFor(history.load()), loaded);
    history.flush();
    // Gives a queued listDamaged a chance to be delivered before the count of zero is checked.
    QCoreApplication::processEvents();
    QCOMPARE(damaged.count(), 0);
    // The copy kept by the first store is still there, and no second copy has been made.
    QCOMPARE(damagedCopies().size(), 1);
}

void StoresTest::iniTextIsWhatQSettingsWrites_data() {
    QTest::addColumn<QVariantMap>("values");
    // Most rows hold one key, named key, with a value of a different type, so each QSettings
    // encoding is compared on its own.
    const auto one = [](const QVariant& value) { return QVariantMap{{"key", value}}; };
    QTest::newRow("plain text") << one("hello world");
    QTest::newRow("empty text") << one("");
    QTest::newRow("spaces at the ends") << one(" padded ");
    QTest::newRow("separators") << one("a;b,c=d");
    QTest::newRow("quotes and backslashes") << one(R"(say "hi" \ bye)");
    QTest::newRow("control characters") << one(utf16(u"\n\r\t\a\b\f\v\x01\x1f"));
    QTest::newRow("NUL before hex digits") << one(utf16(u"a") + QChar(0) + utf16(u"1fz"));
    QTest::newRow("escape before hex digits") << one(utf16(u"\x01"
                                                           "abcg"));
    QTest::newRow("DEL and other scripts") << one(utf16(u"\x7f\u00e9\u4e2d\u0416"));
    QTest::newRow("pair of surrogates") << one(QString::fromUtf8("\xF0\x9F\x98\x80"));
    QTest::newRow("at sign first") << one("@home");
    // Booleans, numbers, lists, byte arrays, geometry types, date-times and an invalid value each
    // have their own QSettings text form, and iniText must reproduce each one byte for byte.
    QTest::newRow("true") << one(true);
    QTest::newRow("false") << one(false);
    QTest::newRow("negative number") << one(-42);
    QTest::newRow("beyond 32 bits") << one(qint64(9007199254740993));
    QTest::newRow("fraction") << one(3.25);
    QTest::newRow("list of texts") << one(QStringList{"a", "b c", "d,e", "@f"});
    QTest::newRow("empty list") << one(QStringList{});
    QTest::newRow("list of one") << one(QStringList{"only"});
    QTest::newRow("list of two values") << one(QVariantList{1, "x"});
    QTest::newRow("bytes") << one(QByteArray("\x00\xff\x80"
                                             "a1\"",
                                             6));
    QTest::newRow("rectangle") << one(QRect(1, -2, 3, 4));
    QTest::newRow("size") << one(QSize(5, 6));
    QTest::newRow("point") << one(QPoint(-7, 8));
    QTest::newRow("date and time") << one(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    QTest::newRow("no value") << one(QVariant());
    // Keys in groups, a key under General, keys with spaces, Cyrillic letters and punctuation, and
    // keys in mixed case, to compare key escaping and the order of sections.
    QTest::newRow("keys in groups and unusual keys")
        << QVariantMap{{"top", 1},         {"group/key", 2}, {"group/sub/key", 3},
                       {"General/x", 4},   {"a b", 5},       {utf16(u"\u043a\u043b"), 6},
                       {"per%cent.-_", 7}, {"Zeta", 8},      {"alpha/z", 9}};
}

void StoresTest::iniTextIsWhatQSettingsWrites() {
    // The preference file is written without QSettings, yet must stay the file QSettings (and
    // so the earlier versions, and anyone editing it by hand) knows.
    QFETCH(QVariantMap, values);
    // QSettings writes into a file of its own, so its bytes can be compared with
    // PreferenceFile::iniText.
    const QString path = m_dir->filePath(QStringLiteral("by-qsettings.ini"));
    {
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        settings.sync();
        // Checked after sync(), so a failed write cannot pass as an empty expected text.
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    // Byte equality with what QSettings wrote.
    QCOMPARE(PreferenceFile::iniText(values), fileText(path));
}

void StoresTest::iniTextKeepsTextQSettingsWouldNot() {
    // QSettings writes a replacement character for half a surrogate pair, and its reader takes
    // U+FEFF for a byte order mark where a run of text starts; the preference file keeps both.
    const QVariantMap values{{"a", utf16(u"x") + QChar(0xD800) + utf16(u"y")},
                             {"b", QString(QChar(0xDC00)) + utf16(u"1f")},
                             {"c", utf16(u"\uFEFFstart")},
                             {"d", utf16(u"\x01\uFEFF\u00ff")},
                             {"e", utf16(u"a\uFEFF")}};
    QCOMPARE(readIni(PreferenceFile::iniText(values)), values);
}

void StoresTest::earlierStoreCarriedOverOnce() {
    // The fixture is copied into a subdirectory so the test works on a copy it can compare and
    // change.
    const QString earlier = m_dir->filePath(QStringLiteral("earlier/KVT.conf"));
    QVERIFY(QDir().mkpath(QFileInfo(earlier).absolutePath()));
    QVERIFY(QFile::copy(QStringLiteral(KVT_FIXTURES "/KVT.conf"), earlier));
    const QByteArray earlierText = fileText(earlier);
    // The values as QSettings reads them from the earlier store, for comparison with the new
    // preference file.
    QMap<QString, QVariant> earlierValues;
    {
        const QSettings settings(earlier, QSettings::NativeFormat);
        for (const QString& key : settings.allKeys())
            earlierValues.insert(key, settings.value(key));
    }
    QVERIFY(earlierValues.contains("download_history_v1"));
    // The second path names the earlier store to read from while the preference file does not
    // exist.
    const PreferenceLocation location(m_ini, earlier);
    {
        SettingsStore settings{location};
        DownloadHistoryStore history{location};
        QCoro::waitFor(settings.load());
        // Settings, usage and list all come from the fixture, since no preference file exists yet.
        QCOMPARE(settings.downloadDirectory(),
                 std::optional<QString>("/home/someone/Downloads/KVT files"));
        QVERIFY(!settings.extensionEnabled());
        QCOMPARE(settings.extensionPort(), 9123);
        QVERIFY(!settings.notificationsEnabled());
        QVERIFY(settings.backgroundEnabled());
        QVERIFY(!settings.startupEnabled());
        QCOMPARE(settings.downloadLimitBytesPerSecond(), 262144);
        QCOMPARE(settings.uploadLimitBytesPerSecond(), 65536);
        QCOMPARE(settings.maxUsageBytes(), qint64(10737418240));
        QCOMPARE(QCoro::waitFor(history.loadUsage()), qint64(3221225472));
        const QList<DownloadSnapshot> list = QCoro::waitFor(history.load());
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(1).fileName, QString::fromUtf8("disk, image \xE2\x80\x93 copy.iso"));
        QCOMPARE(list.at(1).receivedBytes, 1048576);
        QCOMPARE(list.at(1).status, "downloading");
        // flush() waits for the history's writes; both saveError() checks show that no write
        // failed.
        history.flush();
        QCOMPARE(settings.saveError(), QString());
        QCOMPARE(history.saveError(), QString());

        // The new files hold every key; the list has a file of its own.
        QMap<QString, QVariant> expected = earlierValues;
        // Every key of the earlier store except the list is expected in the new preference file,
        // since the list goes to its own file.
        expected.remove("download_history_v1");
        QMap<QString, QVariant> written = readIni(fileText(m_ini));
        QCOMPARE(written.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(written.value(it.key()).toString(), it.value().toString());
        QCOMPARE(DownloadHistoryStore::parse(fileText(listFile())), list);
    }
    // The earlier store is left as it was, and read only while there is no preference file.
    QCOMPARE(fileText(earlier), earlierText);
    {
        QSettings settings(earlier, QSettings::NativeFormat);
        // The QSettings is destroyed at the end of this scope, which writes the change to the
        // earlier store.
        settings.setValue("extension_port", 9999);
    }
    SettingsStore settings{location};
    QCoro::waitFor(settings.load());
    // The new preference file now exists, so the earlier store is not read and its 9999 is
    // ignored.
    QCOMPARE(settings.extensionPort(), 9123);
}

void StoresTest::filesOnlyForTheirOwner_data() {
    QTest::addColumn<bool>("existing"); // files readable by others are there before
    QTest::newRow("created by the first save") << false;
    QTest::newRow("replacing files others could read") << true;
}

void StoresTest::filesOnlyForTheirOwner() {
    QFETCH(bool, existing);
    // Gives the permission bits of a file, or 0 when stat fails, so a file that does not exist can
    // never compare equal to 0600.
    const auto mode = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0u;
    };
    // In the second row both files first exist with mode 0644, so each write has to set 0600 and
    // not keep the mode it found.
    if (existing) {
        for (const QString& path : {m_ini, listFile()}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(path == m_ini ? "[General]\nextension_port=9000\n" : "[]");
            file.close();
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        }
    }
    SettingsStore settings{PreferenceLocation(m_ini)};
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QCoro::waitFor(history.save({snapshot("dl-1")}));
    history.flush();
    QCOMPARE(mode(listFile()), 0600u);
    // The preference file is checked after a setting is written, and again after a usage save
    // writes to the same file.
    QCoro::waitFor(settings.setExtensionPort(9001));
    QCOMPARE(mode(m_ini), 0600u);
    QCoro::waitFor(history.saveUsage(10));
    QCoro::waitFor(history.save({snapshot("dl-1"), snapshot("dl-2")}));
    history.flush();
    QCOMPARE(mode(m_ini), 0600u);
    QCOMPARE(mode(listFile()), 0600u);
}

void StoresTest::failedWritesKeepTheFilesAndAreTriedAgain_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("list") << "list";
    QTest::newRow("setting") << "setting";
    QTest::newRow("usage record") << "usage";
}

void StoresTest::failedWritesKeepTheFilesAndAreTriedAgain() {
    // A folder where the file should be: no file can be written there, whoever runs the test
    // (a full disk, on a file system of the test's own, is in tst_store_files).
    QFETCH(QString, what);
    // A directory is created at the path of the file the row writes, the list file or the
    // preference file, so that write fails.
    const bool list = what == "list";
    const QString blocked = list ? listFile() : m_ini;
    QVERIFY(QDir().mkpath(blocked));

    SettingsStore settings{PreferenceLocation(m_ini)};
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QSignalSpy settingsErrors(&settings, &SettingsStore::saveErrorChanged);
    QSignalSpy historyErrors(&history, &DownloadHistoryStore::saveErrorChanged);
    // Each step makes one change: for the list row, a list of step + 1 downloads; for the setting
    // row, port 9000 + step; for the usage row, 100 + step.
    const auto change = [&](int step) {
        if (what == "list") {
            QList<DownloadSnapshot> l;
            for (int i = 0; i <= step; ++i)
                l.append(snapshot(QStringLiteral("dl-%1").arg(i)));
            QCoro::waitFor(history.save(l));
        } else if (what == "setting") {
            QCoro::waitFor(settings.setExtensionPort(9000 + step));
        } else {
            QCoro::waitFor(history.saveUsage(100 + step));
        }
        // Called after every kind of change, not only list saves, so that any history write the
        // change caused has finished before the check.
        history.flush();
    };
    const auto saveError = [&] {
        return what == "setting" ? settings.saveError() : history.saveError();
    };
    QSignalSpy& errors = what == "setting" ? settingsErrors : historyErrors;

    change(0);
    // The error is set by a write that finishes later, hence QTRY_VERIFY; saveErrorChanged fires
    // once.
    QTRY_VERIFY(!saveError().isEmpty());
    QCOMPARE(errors.count(), 1);
    // The same failure again is not news.
    change(1);
    change(2);
    QCoreApplication::processEvents();
    // Repeated failures with the same error do not emit the signal again, and the directory in the
    // way is left where it is.
    QCOMPARE(errors.count(), 1);
    QVERIFY(QFileInfo(blocked).isDir());

    // Once the way is free, the next change writes everything held back with it.
    QVERIFY(QDir(blocked).removeRecursively());
    change(3);
    // Clearing the error is the second change of state, so the signal count reaches 2.
    QTRY_VERIFY(saveError().isEmpty());
    QCOMPARE(errors.count(), 2);
    // The change made after the way was cleared brings the earlier ones with it: four downloads,
    // port 9003, or usage 103.
    if (what == "list")
        QCOMPARE(DownloadHistoryStore::parse(fileText(listFile())).size(), 4);
    else
        QCOMPARE(stored(what == "setting" ? "extension_port" : "download_usage_v1").toInt(),
                 what == "setting" ? 9003 : 103);
}

// Builds a main() with a QCoreApplication and no GUI, then runs every slot of StoresTest; the moc
// include is needed because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(StoresTest)
#include "tst_stores.moc"
