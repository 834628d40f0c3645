#include "core/downloads/download_history_store.h"
#include "core/settings/settings_store.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace kvt;

Q_DECLARE_METATYPE(QList<kvt::DownloadSnapshot>)

namespace {

// How a data row reaches one setter and its field.
struct SettingAccess {
    std::function<QCoro::Task<>(SettingsStore&, qint64)> set;
    std::function<qint64(const SettingsStore&)> get;
};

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

DownloadSnapshot snapshot(const QString& id) {
    DownloadSnapshot s;
    s.id = id;
    return s;
}

} // namespace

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
    void eachSaveWritesTheWholeListAsItIsNow();
    void usageRecord_data();
    void usageRecord();
    void negativeUsageSavesZero();

private:
    // Values as another reader of the same file sees them.
    QVariant stored(const QString& key) const {
        return QSettings(m_ini, QSettings::IniFormat).value(key);
    }
    void store(const QString& key, const QVariant& value) const {
        QSettings settings(m_ini, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
    }
    // The bytes on disk, bypassing QSettings' in-process cache.
    static QByteArray fileText(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString listFile() const { return DownloadHistoryStore::listFile(m_ini); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ini;
};

void StoresTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_ini = m_dir->filePath(QStringLiteral("preferences.ini"));
}

void StoresTest::freshSettingsLoadDefaults() {
    SettingsStore store{PreferenceLocation(m_ini)};
    QSignalSpy changed(&store, &SettingsStore::changed);
    QCoro::waitFor(store.load());
    QCOMPARE(store.downloadDirectory(), std::nullopt);
    QVERIFY(store.extensionEnabled());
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
    QCOMPARE(changed.count(), 0);
}

void StoresTest::storedSettingsLoadAsStored() {
    store("download_directory", " /data/dl ");
    store("extension_enabled", false);
    store("extension_port", 80);
    store("notifications_enabled", false);
    store("background_enabled", false);
    store("startup_enabled", false);
    store("download_limit_bps", 65536);
    store("upload_limit_bps", 1024);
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
    QCOMPARE(store.stallTimeoutSeconds(), 5);
    QCOMPARE(store.maxActiveDownloads(), 64);
    QVERIFY(store.allowWebPageDownloads());
    QCOMPARE(changed.count(), 0);
}

void StoresTest::setterRules_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<qint64>("argument");
    QTest::addColumn<qint64>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored"); // invalid: key absent
    QTest::addColumn<int>("notified");

    const QVariant absent;
    QTest::newRow("flag turned off") << "extensionEnabled" << qint64(0) << qint64(0)
                                     << "extension_enabled" << QVariant("false") << 1;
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
    QTest::newRow("negative limit equal to no limit")
        << "downloadLimit" << qint64(-5) << qint64(0) << "download_limit_bps" << absent << 0;
    QTest::newRow("connections") << "downloadConnections" << qint64(8) << qint64(8)
                                 << "download_connections" << QVariant("8") << 1;
    QTest::newRow("connections above range take the most")
        << "downloadConnections" << qint64(40) << qint64(16) << "download_connections"
        << QVariant("16") << 1;
    QTest::newRow("connections below range equal to the default")
        << "downloadConnections" << qint64(0) << qint64(1) << "download_connections" << absent << 0;
    QTest::newRow("retry switched off")
        << "autoRetry" << qint64(0) << qint64(0) << "auto_retry" << QVariant("false") << 1;
    QTest::newRow("stall timeout") << "stallTimeoutSeconds" << qint64(120) << qint64(120)
                                   << "stall_timeout_seconds" << QVariant("120") << 1;
    QTest::newRow("stall timeout below range takes the least")
        << "stallTimeoutSeconds" << qint64(1) << qint64(5) << "stall_timeout_seconds"
        << QVariant("5") << 1;
    QTest::newRow("downloads at once") << "maxActiveDownloads" << qint64(4) << qint64(4)
                                       << "max_active_downloads" << QVariant("4") << 1;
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
    const SettingAccess& access = settingAccess()[setting];
    QCoro::waitFor(access.set(store, argument));

    QCOMPARE(access.get(store), field);
    QCOMPARE(this->stored(key).toString(), stored.toString());
    QCOMPARE(this->stored(key).isValid(), stored.isValid());
    QCOMPARE(changed.count(), notified);
}

void StoresTest::negativeLimitStoresZeroOnce() {
    SettingsStore store{PreferenceLocation(m_ini)};
    QCoro::waitFor(store.setDownloadLimit(65536));
    QSignalSpy changed(&store, &SettingsStore::changed);

    QCoro::waitFor(store.setDownloadLimit(-5));
    QCOMPARE(store.downloadLimitBytesPerSecond(), 0);
    QVERIFY(fileText(m_ini).contains("download_limit_bps=0\n"));
    QCOMPARE(changed.count(), 1);

    // Change the file behind the store's back: a second write would overwrite it.
    QFile file(m_ini);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\ndownload_limit_bps=7777\n");
    file.close();

    QCoro::waitFor(store.setDownloadLimit(0));
    QCOMPARE(changed.count(), 1);
    QVERIFY(fileText(m_ini).contains("download_limit_bps=7777\n"));
}

void StoresTest::fieldChangesBeforeTheWaitAndNotifiesAfterTheWrite() {
    SettingsStore store{PreferenceLocation(m_ini)};
    QByteArray onDiskWhenNotified;
    connect(&store, &SettingsStore::changed, this, [&] { onDiskWhenNotified = fileText(m_ini); });
    QSignalSpy changed(&store, &SettingsStore::changed);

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

    QCoro::waitFor(store.setDownloadDirectory(QStringLiteral("   ")));
    QCOMPARE(store.downloadDirectory(), std::nullopt);
    QCOMPARE(changed.count(), 1);

    QCoro::waitFor(store.setDownloadDirectory(QStringLiteral("  /data/dl  ")));
    QCOMPARE(store.downloadDirectory(), std::optional<QString>("/data/dl"));
    QCOMPARE(stored("download_directory").toString(), "/data/dl");
    QCOMPARE(changed.count(), 2);

    QCoro::waitFor(store.setDownloadDirectory(QStringLiteral("/data/dl")));
    QCOMPARE(changed.count(), 3);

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
    QCoro::Task<> pending = store->setBackgroundEnabled(false);
    store.reset();
    // The write finishes without touching the destroyed store (ASan would tell).
    QCoro::waitFor(std::move(pending));
    QCOMPARE(notified, 0);
    QCOMPARE(stored("background_enabled").toString(), "false");
}

void StoresTest::disposeDropsListeners() {
    SettingsStore store{PreferenceLocation(m_ini)};
    int notified = 0;
    connect(&store, &SettingsStore::changed, this, [&] { ++notified; });
    QCoro::waitFor(store.setStartupEnabled(false));
    QCOMPARE(notified, 1);

    store.dispose();
    QCoro::waitFor(store.setStartupEnabled(true));
    QCOMPARE(notified, 1);
    QCOMPARE(stored("startup_enabled").toString(), "true");
}

void StoresTest::closestPresetIndex_data() {
    QTest::addColumn<QList<qint64>>("presets");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("index");
    const QList<qint64> speeds = {0, 65536, 131072};
    QTest::newRow("empty list") << QList<qint64>() << qint64(5) << 0;
    QTest::newRow("exact preset") << speeds << qint64(65536) << 1;
    QTest::newRow("nearer to the later") << speeds << qint64(100000) << 2;
    QTest::newRow("tie keeps the earlier") << speeds << qint64(98304) << 1;
    QTest::newRow("below the first") << speeds << qint64(-50) << 0;
    QTest::newRow("beyond the last") << speeds << qint64(1) << 0;
    QTest::newRow("far beyond the last") << speeds << std::numeric_limits<qint64>::max() << 2;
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
    full.fileName = "na\u00efve \"quoted\" \\ back\nslash, semi;colon = \U0001F600.zip";
    full.customName = true;
    full.status = "completed";
    full.receivedBytes = qint64(9007199254740993); // beyond a double's exact integers
    full.totalBytes = 20;
    full.elapsedMillis = 30;
    full.savedPath = "C:\\Users\\me\\Downloads\\a.zip";
    full.partialPath = "";
    full.error = "Server returned HTTP 416, uri=https://example.com/";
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
    QCoro::waitFor(history.save({s}));
    history.flush();
    QCOMPARE(fileText(listFile()),
             R"([{"id":"dl-1","url":"https://example.com/a.zip","fileName":"a.zip",)"
             R"("customName":false,"status":"paused","receivedBytes":10,"totalBytes":20,)"
             R"("elapsedMillis":30,"savedPath":"/s","partialPath":"/p","error":"e"}])");
}

void StoresTest::historyReachesTheDiskOnItsOwn() {
    // The process may end without tearing the stores down, so a save must reach the disk
    // without anyone asking for it; and the preference file keeps the settings only.
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QCoro::waitFor(history.save({snapshot("dl-7")}));
    QCoro::waitFor(history.saveUsage(4096));
    QTRY_VERIFY(fileText(listFile()).contains("\"dl-7\""));
    QTRY_VERIFY(fileText(m_ini).contains("download_usage_v1=4096"));
    QVERIFY(!fileText(m_ini).contains("dl-7"));
}

void StoresTest::historyTolerantLoading_data() {
    QTest::addColumn<QVariant>("text"); // invalid: key absent
    QTest::addColumn<QList<DownloadSnapshot>>("loaded");

    DownloadSnapshot defaults = snapshot("a");
    DownloadSnapshot fractions = snapshot("a");
    fractions.receivedBytes = 10;
    fractions.totalBytes = -3;
    fractions.elapsedMillis = 1000;
    const QList<DownloadSnapshot> none;

    QTest::newRow("absent") << QVariant() << none;
    QTest::newRow("empty text") << QVariant("") << none;
    QTest::newRow("not JSON") << QVariant("[{\"id\":") << none;
    QTest::newRow("object, not an array") << QVariant(R"({"id":"a"})") << none;
    QTest::newRow("string where a number belongs")
        << QVariant(R"([{"id":"a","receivedBytes":"5"}])") << none;
    QTest::newRow("number where a string belongs") << QVariant(R"([{"id":5}])") << none;
    QTest::newRow("one bad entry empties the list")
        << QVariant(R"([{"id":"a"},{"id":"b","customName":"yes"}])") << none;
    QTest::newRow("non-object elements skipped")
        << QVariant(R"([3,{"id":"a"},"x",[],true])") << QList<DownloadSnapshot>{defaults};
    QTest::newRow("missing members get their defaults")
        << QVariant(R"([{"id":"a"}])") << QList<DownloadSnapshot>{defaults};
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
        DownloadHistoryStore history{PreferenceLocation(m_ini)};
        QCOMPARE(QCoro::waitFor(history.load()), loaded);
    }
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
    QCoro::waitFor(history.save({}));
    history.flush();
    QVERIFY(!QFile::exists(listFile()));
    QVERIFY(QCoro::waitFor(history.load()).isEmpty());
}

void StoresTest::historyFromAnEarlierVersionMovesToItsFile() {
    store("download_history_v1", R"([{"id":"dl-1"},{"id":"dl-2"}])");
    store("extension_port", 9000);
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QList<DownloadSnapshot> list = QCoro::waitFor(history.load());
    QCOMPARE(list, (QList<DownloadSnapshot>{snapshot("dl-1"), snapshot("dl-2")}));
    QVERIFY(!QFile::exists(listFile()));

    list.append(snapshot("dl-3"));
    QCoro::waitFor(history.save(list));
    history.flush();
    QVERIFY(!stored("download_history_v1").isValid());
    QVERIFY(!fileText(m_ini).contains("dl-1"));
    QCOMPARE(stored("extension_port").toInt(), 9000);
    DownloadHistoryStore reopened{PreferenceLocation(m_ini)};
    QCOMPARE(QCoro::waitFor(reopened.load()), list);
}

void StoresTest::quickSavesEndWithTheNewest() {
    // Saves handed over faster than the disk takes them: whatever is skipped, the file ends
    // with the last one, never an older list written after it.
    DownloadHistoryStore history{PreferenceLocation(m_ini)};
    QList<DownloadSnapshot> list;
    for (int i = 0; i < 300; ++i) {
        list.append(snapshot(QStringLiteral("dl-%1").arg(i)));
        QCoro::waitFor(history.save(list));
        QCoro::waitFor(history.saveUsage(i));
    }
    history.flush();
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
        QVERIFY2(fileText(listFile()) == DownloadHistoryStore::encode(list),
                 qPrintable(QStringLiteral("after change %1").arg(step)));
    }
}

void StoresTest::usageRecord_data() {
    QTest::addColumn<QVariant>("stored"); // invalid: key absent
    QTest::addColumn<qint64>("usage");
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
    QCOMPARE(QCoro::waitFor(history.loadUsage()), 123);
    QCoro::waitFor(history.saveUsage(-5));
    history.flush();
    QCOMPARE(stored("download_usage_v1").toLongLong(), 0);
    QCOMPARE(QCoro::waitFor(history.loadUsage()), 0);
}

QTEST_GUILESS_MAIN(StoresTest)
#include "tst_stores.moc"
