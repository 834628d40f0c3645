// The settings screen's rules without the screen: the bridge port check, the slider stops, the
// usage texts and the folder picker's answers, over a real settings store on its own file.

#include "core/settings/settings_store.h"
#include "core/system/app_shell_io.h"
#include "features/kvt_app.h"
#include "features/settings/folder_picker.h"
#include "features/settings/settings_actions.h"
#include "features/settings/settings_texts.h"
#include "support/fake_desktop.h"
#include "support/loopback.h"

#include <QCoroTask>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kvt;

namespace {

// Binary multiples, so 5 * MiB is 5242880 bytes; the preset lists and the usage rows below are
// written in them.
constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
constexpr qint64 GiB = 1024 * MiB;

// A settings store on a fresh preference file, loaded, and the screen's actions over it.
struct Screen {
    // Declared first, so it is destroyed last: the store and the actions are gone before the
    // directory and its ini file are removed, and each Screen writes to a file no other case sees.
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;
    // Declared after the store, so it is destroyed before it; the actions only hold the store's
    // pointer, and the store must outlive them.
    std::unique_ptr<SettingsActions> actions = std::make_unique<SettingsActions>();
    std::unique_ptr<FolderPicker> picker = std::make_unique<FolderPicker>();

    // The load is awaited before the actions are wired, so they start from the loaded values,
    // which for an empty file means the default port 8765 checked further down.
    Screen() {
        store = std::make_unique<SettingsStore>(PreferenceLocation(iniFile()));
        QCoro::waitFor(store->load());
        actions->setSettings(store.get());
        actions->setFolderPicker(picker.get());
    }
    // The same file the store writes, read through a fresh QSettings, so stored() shows what
    // reached the disk rather than what the store holds in memory; an invalid QVariant means the
    // key was never written.
    QString iniFile() const { return dir.filePath("kvt.ini"); }
    QVariant stored(const QString& key) const {
        return QSettings(iniFile(), QSettings::IniFormat).value(key);
    }
};

} // namespace

// QTest runs each private slot as one case; a slot ending in _data supplies the rows for the slot
// of the same name, which reads them with QFETCH.
class TstSettingsScreen : public QObject {
    Q_OBJECT

private slots:
    // The port's notice tells what the running bridge made of the port, through the real
    // application's wiring: listening, refused because the port is taken, or off.
    void portNoticeFollowsTheBridge_data() {
        // The expected notice keeps %1 open because the port is only known once the case has run.
        QTest::addColumn<bool>("bridgeOn");
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<QString>("expected"); // %1: the port
        QTest::newRow("free port") << true << false << "Browser bridge now listens on port %1";
        QTest::newRow("port taken")
            << true << true << "Browser bridge is not listening: Port %1 is unavailable";
        QTest::newRow("bridge off")
            << false << false << "Browser bridge will listen on port %1 once it is turned on";
    }

    void portNoticeFollowsTheBridge() {
        QFETCH(bool, bridgeOn);
        QFETCH(bool, portTaken);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString ini = dir.filePath("kvt.ini");
        {
            // The block's end destroys this QSettings, which writes the file before the
            // application reads it; a free loopback port is used so the bridge can start without
            // colliding at startup.
            QSettings preferences(ini, QSettings::IniFormat);
            preferences.setValue("extension_port", test::freeLoopbackPort());
            preferences.setValue("extension_enabled", bridgeOn);
        }
        // The fake desktop facilities keep their log here, and the shell's setup is awaited before
        // the application is given it.
        auto log = std::make_shared<test::DesktopLog>();
        AppShell shell(test::fakeFacilities(log), dir.path());
        QCoro::waitFor(shell.setup());
        KvtApp::Options options;
        options.preferences = PreferenceLocation(ini);
        options.shell = &shell;
        KvtApp app(options);
        app.attach();
        // Waits up to ten seconds for the application to come up, then checks that the bridge
        // started exactly when the preference turned it on.
        QTRY_VERIFY_WITH_TIMEOUT(app.isRunning(), 10000);
        QCOMPARE(app.server()->isRunning(), bridgeOn);

        // When the port is to be taken, this server listens on an arbitrary free localhost port
        // and keeps it, so the bridge cannot bind to it; otherwise a second free port is picked.
        QTcpServer squatter;
        quint16 port = test::freeLoopbackPort();
        if (portTaken) {
            QVERIFY(squatter.listen(QHostAddress::LocalHost));
            port = squatter.serverPort();
        }
        // A separate set of actions wired to the running application's settings and bridge, so the
        // notice reports what the bridge did with the new port.
        SettingsActions actions;
        actions.setSettings(app.settings());
        actions.setServer(app.server());
        QSignalSpy notices(&actions, &SettingsActions::notice);
        actions.applyPort(QString::number(port));
        // Exactly one notice must arrive within fifteen seconds; the text is only checked by its
        // start, so any detail appended after it is allowed.
        QTRY_COMPARE_WITH_TIMEOUT(notices.count(), 1, 15000);
        const QString notice = notices.at(0).at(0).toString();
        QVERIFY2(notice.startsWith(expected.arg(port)), qPrintable(notice));
        // The bridge only runs if it was on and got the port, yet the port is stored in every row,
        // even when it was refused or the bridge is off.
        QCOMPARE(app.server()->isRunning(), bridgeOn && !portTaken);
        QCOMPARE(app.settings()->extensionPort(), int(port));
    }

    // The accepted range is 1024 to 65535 inclusive, after blanks around the digits are trimmed;
    // overflow, signs, fractions, letters and empty text all end in the range error.
    void applyPort_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // 0: the range error
        QTest::newRow("a system port") << "80" << 0;
        QTest::newRow("seventy thousand") << "70000" << 0;
        QTest::newRow("beyond any integer") << "99999999999999999999" << 0;
        QTest::newRow("negative") << "-9000" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("blanks only") << "   " << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("digits and letters") << "90a0" << 0;
        QTest::newRow("a fraction") << "9000.0" << 0;
        QTest::newRow("blanks around") << " 9000 " << 9000;
        QTest::newRow("lowest") << "1024" << 1024;
        QTest::newRow("highest") << "65535" << 65535;
        QTest::newRow("one below") << "1023" << 0;
        QTest::newRow("one above") << "65536" << 0;
    }

    // Each row gets a fresh Screen, so the store starts at the default port with nothing written.
    void applyPort() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        Screen screen;
        QSignalSpy notices(screen.actions.get(), &SettingsActions::notice);
        QSignalSpy stored(screen.store.get(), &SettingsStore::changed);
        screen.actions->applyPort(text);
        // A rejected port sets the error text, leaves the default 8765 in the store, sends no
        // notice and no changed signal, and writes no key; the short wait lets queued work run so
        // a late notice would still be counted.
        if (expected == 0) {
            QCOMPARE(screen.actions->portError(), "Use a port between 1024 and 65535.");
            QCOMPARE(screen.store->extensionPort(), 8765);
            QTest::qWait(20);
            QCOMPARE(notices.count(), 0);
            QCOMPARE(stored.count(), 0);
            QVERIFY(!screen.stored("extension_port").isValid());
            return;
        }
        // An accepted port clears the error and is in the store at once, while the notice and the
        // file write follow asynchronously.
        QCOMPARE(screen.actions->portError(), QString());
        QCOMPARE(screen.store->extensionPort(), expected);
        QTRY_COMPARE(notices.count(), 1);
        // Without a bridge to ask, the notice claims no more than the stored port.
        QCOMPARE(notices.at(0).at(0).toString(),
                 QStringLiteral("Browser bridge port set to %1").arg(expected));
        QCOMPARE(screen.stored("extension_port").toInt(), expected);
    }

    // Applying the port already in use tells the user and changes nothing.
    void applySamePort() {
        Screen screen;
        QSignalSpy notices(screen.actions.get(), &SettingsActions::notice);
        QSignalSpy stored(screen.store.get(), &SettingsStore::changed);
        // 8765 is the default after loading an empty file, so this is the port already in use: a
        // notice is still sent, but the store emits no change and writes nothing.
        screen.actions->applyPort("8765");
        QTRY_COMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), "Browser bridge port set to 8765");
        QCOMPARE(stored.count(), 0);
        QVERIFY(!screen.stored("extension_port").isValid());
    }

    // The error stays until it is cleared by an edit or a valid port.
    void portErrorLifetime() {
        Screen screen;
        // Counts only changes of the error text: "80" sets it (1), "81" gives the same text and
        // emits nothing, clearing makes 2, "80" makes 3, and "9000" clearing it makes 4.
        QSignalSpy changes(screen.actions.get(), &SettingsActions::portErrorChanged);
        screen.actions->applyPort("80");
        screen.actions->applyPort("81");
        QCOMPARE(changes.count(), 1);
        screen.actions->clearPortError();
        QCOMPARE(screen.actions->portError(), QString());
        screen.actions->applyPort("80");
        screen.actions->applyPort("9000");
        QCOMPARE(screen.actions->portError(), QString());
        QCOMPARE(changes.count(), 4);
    }

    // A screen that goes away while the port is written: the port is still stored, but there is
    // nobody left to tell.
    void portStoredAfterTheScreenHasGone() {
        Screen screen;
        QSignalSpy stored(screen.store.get(), &SettingsStore::changed);
        QSignalSpy notices(screen.actions.get(), &SettingsActions::notice);
        // The actions are destroyed right after the port is applied; the store still finishes the
        // write and emits changed once, and no notice is ever counted.
        screen.actions->applyPort("9100");
        screen.actions.reset();
        QTRY_COMPARE(stored.count(), 1);
        QCOMPARE(screen.stored("extension_port").toInt(), 9100);
        QCOMPARE(notices.count(), 0);
    }

    // A stored value lands on the nearest preset, with a tie going to the lower one; for example
    // 98304 is 96 KiB, halfway between 64 KiB and 128 KiB, so it picks stop 1, while 98305 picks
    // stop 2. 300000 is nearer 262144 than 524288, so stop 3. Values past the last preset land on
    // it.
    void sliderStop_data() {
        QTest::addColumn<bool>("speed");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("stop");
        QTest::addColumn<QString>("text");
        QTest::newRow("between two presets, the nearer")
            << true << qint64(300000) << 3 << "256 KB/s";
        QTest::newRow("exactly halfway, the lower") << true << qint64(98304) << 1 << "64.0 KB/s";
        QTest::newRow("one past halfway, the upper") << true << qint64(98305) << 2 << "128 KB/s";
        QTest::newRow("zero") << true << qint64(0) << 0 << "Unlimited";
        QTest::newRow("below the first cap") << true << qint64(30000) << 0 << "Unlimited";
        QTest::newRow("beyond the last") << true << qint64(1) * GiB << 11 << "100 MB/s";
        QTest::newRow("a preset itself") << true << 5 * MiB << 7 << "5.0 MB/s";
        QTest::newRow("usage: zero") << false << qint64(0) << 0 << "Unlimited";
        QTest::newRow("usage: 1 GiB") << false << GiB << 4 << "1.0 GB";
        QTest::newRow("usage: halfway 1 and 2 GiB") << false << GiB + GiB / 2 << 4 << "1.0 GB";
        QTest::newRow("usage: 300 MiB") << false << 300 * MiB << 2 << "250 MB";
        QTest::newRow("usage: beyond the last") << false << 500 * GiB << 10 << "100 GB";
    }

    // The stop a stored value puts its slider on, and the badge it then shows.
    void sliderStop() {
        QFETCH(bool, speed);
        QFETCH(qint64, value);
        QFETCH(int, stop);
        QFETCH(QString, text);
        SettingsActions actions;
        // The presets come as qreal lists, and the value is passed as a double, as a slider would
        // hand it over.
        const QList<qreal> presets = speed ? actions.speedPresets() : actions.usagePresets();
        const int index = actions.presetIndex(presets, double(value));
        QCOMPARE(index, stop);
        const QStringList texts = speed ? actions.speedPresetTexts() : actions.usagePresetTexts();
        // There is one badge text per stop, so the index found above also indexes the texts.
        QCOMPARE(texts.size(), presets.size());
        QCOMPARE(texts.at(index), text);
    }

    void presetLists() {
        // The store's own lists in whole bytes: twelve speed stops and eleven usage stops, each
        // starting with 0 for unlimited.
        QCOMPARE(settings::speedPresets(),
                 (QList<qint64>{0, 64 * KiB, 128 * KiB, 256 * KiB, 512 * KiB, MiB, 2 * MiB, 5 * MiB,
                                10 * MiB, 25 * MiB, 50 * MiB, 100 * MiB}));
        QCOMPARE(settings::usagePresets(),
                 (QList<qint64>{0, 100 * MiB, 250 * MiB, 500 * MiB, GiB, 2 * GiB, 5 * GiB, 10 * GiB,
                                25 * GiB, 50 * GiB, 100 * GiB}));
        // The largest preset survives the trip through a JavaScript number.
        QCOMPARE(qint64(SettingsActions::usagePresets().last()), 100 * GiB);
    }

    // The sliders write the chosen preset straight through; negative or odd numbers from the
    // screen never reach the store as such.
    void limitsWriteThrough() {
        Screen screen;
        // Preset values as a slider would send them: 256 KiB, 100 MiB, and 100 GiB as a double;
        // the store reflects them at once, while the file write can lag, hence the retrying
        // compare for the ini value.
        screen.actions->setDownloadLimit(262144);
        screen.actions->setUploadLimit(104857600);
        screen.actions->setMaxUsage(107374182400.0);
        QCOMPARE(screen.store->downloadLimitBytesPerSecond(), 262144);
        QCOMPARE(screen.store->uploadLimitBytesPerSecond(), 104857600);
        QCOMPARE(screen.store->maxUsageBytes(), 100 * GiB);
        QTRY_COMPARE(screen.stored("max_usage_bytes").toLongLong(), 100 * GiB);
        screen.actions->setDownloadLimit(-5);
        // A negative limit reaches the store as 0, the unlimited stop.
        QCOMPARE(screen.store->downloadLimitBytesPerSecond(), 0);
    }

    // A limit of 0 means no limit: the text has no "of" part, the percent is empty, the fraction
    // is 0 and the limit is never reached. GiB - 1 reads as 100% and a fraction just below 1 yet
    // is not reached, and usage past the limit is held at a fraction of 1.0.
    void usageTexts_data() {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<bool>("reached");
        QTest::newRow("nothing, no limit") << qint64(0) << qint64(0) << "0 B used"
                                           << "" << 0.0 << false;
        QTest::newRow("some, no limit") << 5 * MiB << qint64(0) << "5.0 MB used"
                                        << "" << 0.0 << false;
        QTest::newRow("nothing of 1 GiB") << qint64(0) << GiB << "0 B of 1.0 GB used"
                                          << "0%" << 0.0 << false;
        QTest::newRow("a quarter") << GiB / 4 << GiB << "256 MB of 1.0 GB used"
                                   << "25%" << 0.25 << false;
        QTest::newRow("one byte short") << GiB - 1 << GiB << "1024 MB of 1.0 GB used"
                                        << "100%" << double(GiB - 1) / double(GiB) << false;
        QTest::newRow("exactly the limit") << GiB << GiB << "1.0 GB of 1.0 GB used"
                                           << "100%" << 1.0 << true;
        QTest::newRow("beyond the limit") << 3 * GiB << GiB << "3.0 GB of 1.0 GB used"
                                          << "100%" << 1.0 << true;
    }

    void usageTexts() {
        QFETCH(qint64, used);
        QFETCH(qint64, limit);
        QFETCH(QString, text);
        QFETCH(QString, percent);
        QFETCH(double, fraction);
        QFETCH(bool, reached);
        QCOMPARE(settings::usageText(used, limit), text);
        QCOMPARE(settings::usagePercentText(used, limit), percent);
        QCOMPARE(settings::usageFraction(used, limit), fraction);
        QCOMPARE(settings::isUsageLimitReached(used, limit), reached);
    }

    // While running, the status ignores any last error; when stopped, a last error is shown as it
    // is, and without one the text is "Not listening."
    void bridgeStatus_data() {
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("text");
        QTest::newRow("listening") << true << QString() << "Listening on port 8765.";
        QTest::newRow("listening after an error") << true << "Socket error"
                                                  << "Listening on port 8765.";
        QTest::newRow("stopped") << false << QString() << "Not listening.";
        QTest::newRow("failed to bind") << false << "Port 8765 is unavailable (Address in use)."
                                        << "Port 8765 is unavailable (Address in use).";
    }

    void bridgeStatus() {
        QFETCH(bool, running);
        QFETCH(QString, lastError);
        QFETCH(QString, text);
        QCOMPARE(settings::bridgeStatusText(running, 8765, lastError), text);
    }

    // The answer picks which picker call ends the request; text is the path, the failure reason or
    // the URL. An empty notice means none is expected, and an invalid stored value means nothing
    // was written.
    void folderPicker_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("chosen") << "choose"
                                << "/srv/kvt files"
                                << "Downloads will be saved to /srv/kvt files"
                                << QVariant("/srv/kvt files");
        QTest::newRow("cancelled") << "cancel"
                                   << ""
                                   << "" << QVariant();
        QTest::newRow("failed") << "fail"
                                << "no portal"
                                << "Could not open the folder picker: no portal" << QVariant();
        QTest::newRow("a folder elsewhere")
            << "url"
            << "https://example.invalid/share"
            << "Could not open the folder picker: https://example.invalid/share is not a folder "
               "on this computer."
            << QVariant();
    }

    void folderPicker() {
        QFETCH(QString, answer);
        QFETCH(QString, text);
        QFETCH(QString, notice);
        QFETCH(QVariant, stored);
        Screen screen;
        // Choosing a folder raises one request carrying the confirm button's label, and the picker
        // stays pending until it is answered.
        QSignalSpy requests(screen.picker.get(), &FolderPicker::requested);
        QSignalSpy notices(screen.actions.get(), &SettingsActions::notice);
        screen.actions->chooseFolder();
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.at(0).at(0).toString(), "Use this folder");
        QVERIFY(screen.picker->isPending());
        if (answer == "choose")
            screen.picker->choose(text);
        else if (answer == "cancel")
            screen.picker->cancel();
        else if (answer == "url")
            screen.picker->chooseUrl(QUrl(text));
        else
            screen.picker->fail(text);
        QVERIFY(!screen.picker->isPending());
        // No notice is expected: the short wait gives a late one the chance to show up before the
        // count is checked.
        if (notice.isEmpty()) {
            QTest::qWait(20);
            QCOMPARE(notices.count(), 0);
        } else {
            QTRY_COMPARE(notices.count(), 1);
            QCOMPARE(notices.at(0).at(0).toString(), notice);
        }
        QCOMPARE(screen.stored("download_directory"), stored);
        // The store reports the folder as an optional, empty whenever no folder was stored.
        QCOMPARE(screen.store->downloadDirectory(),
                 stored.isValid() ? std::optional<QString>(stored.toString()) : std::nullopt);
        // An answer nobody waits for any more changes nothing.
        screen.picker->choose("/elsewhere");
        QTest::qWait(20);
        QCOMPARE(screen.stored("download_directory"), stored);
    }

    // Each request is resumed once: with its own answer, or as cancelled when the picker goes
    // away first (the settings screen closing while the folder dialog is open).
    void pickerRequestsEndOnce_data() {
        // "then" names the steps taken on the first request, and outcome is a
        // FolderChoice::Outcome kept as an int.
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("text");
        QTest::newRow("picker gone while asked")
            << "gone" << int(FolderChoice::Outcome::cancelled) << "";
        QTest::newRow("chosen, then the picker goes before the answer is read")
            << "chosen, gone" << int(FolderChoice::Outcome::chosen) << "/srv/a";
        QTest::newRow("chosen") << "chosen" << int(FolderChoice::Outcome::chosen) << "/srv/a";
    }

    void pickerRequestsEndOnce() {
        QFETCH(QString, then);
        QFETCH(int, outcome);
        QFETCH(QString, text);
        auto picker = std::make_unique<FolderPicker>();
        // pick returns a task that stays unfinished until the picker is answered or destroyed.
        QCoro::Task<FolderChoice> request = picker->pick(QStringLiteral("Use this folder"));
        // A second request while the first waits is answered at once, and takes nothing from it.
        QCoro::Task<FolderChoice> second = picker->pick(QStringLiteral("Use this folder"));
        QTRY_VERIFY(second.isReady());
        QCOMPARE(int(QCoro::waitFor(std::move(second)).outcome),
                 int(FolderChoice::Outcome::cancelled));
        QVERIFY(!request.isReady());
        // A choice is given first, and the picker is then destroyed; in "chosen, gone" the result
        // must still be the choice, and in "gone" the request ends cancelled with empty text.
        if (then.startsWith("chosen"))
            picker->choose(QStringLiteral("/srv/a"));
        if (then.endsWith("gone"))
            picker.reset();
        // Up to ten seconds for the first request to finish, whichever way it ended.
        QTRY_VERIFY_WITH_TIMEOUT(request.isReady(), 10000);
        const FolderChoice choice = QCoro::waitFor(std::move(request));
        QCOMPARE(int(choice.outcome), outcome);
        QCOMPARE(choice.text, text);
    }

    // A file URL of an existing local folder is accepted and stored as that folder's local path.
    void localFolderUrl() {
        Screen screen;
        screen.actions->chooseFolder();
        QTemporaryDir folder;
        screen.picker->chooseUrl(QUrl::fromLocalFile(folder.path()));
        QTRY_COMPARE(screen.stored("download_directory").toString(), folder.path());
    }
};

// Supplies main, which creates the application object and runs every private slot as a test case.
QTEST_MAIN(TstSettingsScreen)
#include "tst_settings_screen.moc"
