// What the window tells of trouble with the stores' files: a save that fails (once, until saving
// works again), and a damaged list that was kept aside; shown at the top of the real window until
// it is clicked away or resolved. The failures are real: a folder stands where a file must go.

#include "core/system/app_shell_io.h"
#include "features/kvt_app.h"
#include "support/fake_desktop.h"
#include "support/without_file_rights.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kvt;
using kvt::test::DesktopLog;

namespace {

struct AppFixture {
    QTemporaryDir dir;
    std::shared_ptr<DesktopLog> log = std::make_shared<DesktopLog>();
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<KvtApp> app;

    AppFixture() {
        shell = std::make_unique<AppShell>(test::fakeFacilities(log), dir.path());
        QCoro::waitFor(shell->setup());
        QSettings settings(iniFile(), QSettings::IniFormat);
        settings.setValue("extension_enabled", false);
        settings.setValue("download_directory", dir.filePath("Downloads"));
    }

    QString iniFile() const { return dir.filePath("kvt.ini"); }
    QString listFile() const { return DownloadHistoryStore::listFile(iniFile()); }

    void create() {
        KvtApp::Options options;
        options.preferences = PreferenceLocation(iniFile());
        options.shell = shell.get();
        app = std::make_unique<KvtApp>(options);
    }
    bool start() {
        create();
        app->attach();
        return QTest::qWaitFor([this] { return app->isRunning(); });
    }
    // A download that waits for the user: one save, no transfer.
    void addDownload() {
        DownloadRequest request;
        request.url = QStringLiteral("http://127.0.0.1:9/file.bin");
        request.askedBy = QStringLiteral("https://site.example");
        app->manager()->add(request);
    }
    qsizetype savedCount() const {
        QFile file(listFile());
        return file.open(QIODevice::ReadOnly) ? DownloadHistoryStore::parse(file.readAll()).size()
                                              : -1;
    }
    // Makes the list's next write fail (true), or lets it through again (false).
    bool blockList(bool blocked) {
        QFile::remove(listFile());
        return blocked ? QDir().mkpath(listFile()) : QDir(listFile()).removeRecursively();
    }
};

} // namespace

class TestStorageNotice : public QObject {
    Q_OBJECT

private slots:
    void failedSaveToldOnceUntilSavingWorks();
    void sameFailureOfBothStoresToldOnce();
    void damagedListToldWithItsCopy();
    void unreadableListToldOnceAndKept();
    void noticeShownAtTheTopUntilClickedAway();
};

void TestStorageNotice::failedSaveToldOnceUntilSavingWorks() {
    AppFixture f;
    QVERIFY(f.start());
    QSignalSpy told(f.app.get(), &KvtApp::storageProblemChanged);
    QCOMPARE(f.app->storageProblem(), QString());

    QVERIFY(f.blockList(true));
    f.addDownload();
    QTRY_VERIFY(!f.app->storageProblem().isEmpty());
    const QString reason = f.app->history()->saveError();
    QVERIFY(!reason.isEmpty());
    QCOMPARE(f.app->storageProblem(), QStringLiteral("Changes could not be saved: ") + reason);
    QCOMPARE(told.count(), 1);

    // Read and clicked away: the same failure at the next changes is not told again.
    f.app->dismissStorageProblem();
    QCOMPARE(f.app->storageProblem(), QString());
    f.addDownload();
    f.addDownload();
    f.app->history()->flush();
    QCoreApplication::processEvents();
    QCOMPARE(f.app->storageProblem(), QString());
    QCOMPARE(told.count(), 2);

    // Saving works again: nothing to tell; when it fails anew, that is told.
    QVERIFY(f.blockList(false));
    f.addDownload();
    QTRY_COMPARE(f.app->history()->saveError(), QString());
    QCOMPARE(f.savedCount(), 4);
    QVERIFY(f.blockList(true));
    f.addDownload();
    QTRY_COMPARE(f.app->storageProblem(), QStringLiteral("Changes could not be saved: ") + reason);
    QCOMPARE(told.count(), 3);

    // A failure still shown goes by itself once saving works again.
    QVERIFY(f.blockList(false));
    f.addDownload();
    QTRY_COMPARE(f.app->storageProblem(), QString());
    QCOMPARE(f.app->manager()->count(), 6);
}

void TestStorageNotice::sameFailureOfBothStoresToldOnce() {
    AppFixture f;
    // The preference file cannot be written either: a folder stands in its place from the start.
    QVERIFY(QFile::remove(f.iniFile()));
    QVERIFY(QDir().mkpath(f.iniFile()));
    QVERIFY(f.start());
    QSignalSpy told(f.app.get(), &KvtApp::storageProblemChanged);
    QVERIFY(f.blockList(true));

    f.addDownload();
    QCoro::waitFor(f.app->settings()->setNotificationsEnabled(false));
    QTRY_VERIFY(!f.app->history()->saveError().isEmpty());
    QCOMPARE(f.app->settings()->saveError(), f.app->history()->saveError());
    QCOMPARE(told.count(), 1);
}

void TestStorageNotice::damagedListToldWithItsCopy() {
    AppFixture f;
    {
        QFile list(f.listFile());
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(R"([{"id":"dl-0","url":"http://127.0.0.1:9/a"},{"id":"dl-1","url":"http:)");
    }
    QVERIFY(f.start());
    QTRY_VERIFY(!f.app->storageProblem().isEmpty());
    QCOMPARE(f.app->manager()->count(), 1);
    const QStringList copies = QDir(f.dir.path()).entryList({"*.damaged-*"}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(f.app->storageProblem(),
             QStringLiteral("The saved list of downloads was damaged; 1 download could be read "
                            "from it. The damaged file was kept as %1.")
                 .arg(QDir::toNativeSeparators(f.dir.filePath(copies.first()))));
}

void TestStorageNotice::unreadableListToldOnceAndKept() {
    AppFixture f;
    const QByteArray list = R"([{"id":"dl-0","url":"http://127.0.0.1:9/a"}])";
    {
        QFile file(f.listFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(list), list.size());
    }
    // The list is there, and this user may not read it (nor may the test, although root).
    QVERIFY(QFile::setPermissions(f.listFile(), QFile::WriteOwner));
    const test::WithoutFileRights asAnyUser;
    f.create();
    QSignalSpy told(f.app.get(), &KvtApp::storageProblemChanged);
    f.app->attach();
    QTRY_VERIFY(f.app->isRunning());
    QTRY_VERIFY(!f.app->storageProblem().isEmpty());
    QVERIFY2(f.app->storageProblem().contains(QLatin1String("could not be read")),
             qPrintable(f.app->storageProblem()));
    QVERIFY(f.app->storageProblem().contains(QDir::toNativeSeparators(f.listFile())));
    QCOMPARE(f.app->manager()->count(), 0);

    // Downloads added meanwhile are not saved over it, and the notice is not told again.
    f.addDownload();
    f.app->history()->flush();
    QCoreApplication::processEvents();
    QCOMPARE(told.count(), 1);
    QVERIFY(QFile::setPermissions(f.listFile(), QFile::ReadOwner | QFile::WriteOwner));
    QFile file(f.listFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), list);
}

void TestStorageNotice::noticeShownAtTheTopUntilClickedAway() {
    AppFixture f;
    f.create();
    QQuickView view;
    view.resize(1280, 800);
    f.app->present(view);
    QCOMPARE(view.status(), QQuickView::Ready);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(f.app->isRunning());
    QObject* notice = view.rootObject()->findChild<QObject*>(QStringLiteral("storageNotice"));
    QVERIFY(notice);
    QVERIFY(!notice->property("visible").toBool());

    QVERIFY(f.blockList(true));
    f.addDownload();
    QTRY_VERIFY(notice->property("opened").toBool());
    QCOMPARE(notice->property("text").toString(), f.app->storageProblem());
    // At the top, clear of the notices at the bottom of the screen.
    const qreal y = notice->property("y").toReal();
    const qreal height = notice->property("height").toReal();
    QVERIFY(y > 0 && y + height < view.height() / 2);

    const qreal x = notice->property("x").toReal();
    const qreal width = notice->property("width").toReal();
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPointF(x + width / 2, y + height / 2).toPoint());
    QTRY_VERIFY(!notice->property("visible").toBool());
    QCOMPARE(f.app->storageProblem(), QString());
}

QTEST_MAIN(TestStorageNotice)
#include "tst_storage_notice.moc"
