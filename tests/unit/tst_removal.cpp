// Removing a download with its file: the file goes to the desktop's trash when the setting asks
// for it (a temporary XDG_DATA_HOME holds the trash), and is deleted as before otherwise.

#include "support/engine_env.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

using namespace kvt;
using namespace kvt::test;

class TstRemoval : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void alsoDeleteTheFile_data();
    void alsoDeleteTheFile();
};

void TstRemoval::initTestCase() {
    // Never the trash of the person running the tests.
    if (!qEnvironmentVariableIsSet("XDG_DATA_HOME"))
        QSKIP("XDG_DATA_HOME must point at a temporary folder (ctest sets it)");
}

void TstRemoval::alsoDeleteTheFile_data() {
    QTest::addColumn<bool>("toTrash");
    QTest::addColumn<bool>("finished");
    QTest::newRow("a finished file to the trash") << true << true;
    QTest::newRow("a finished file deleted, as by default") << false << true;
    QTest::newRow("a paused download's partial file to the trash") << true << false;
}

void TstRemoval::alsoDeleteTheFile() {
    QFETCH(bool, toTrash);
    QFETCH(bool, finished);
    const QString trash =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("Trash"));
    QDir(trash).removeRecursively();

    TestHttpServer server;
    QVERIFY(server.listen());
    const QByteArray content(300 * 1024, 'r');
    TestHttpServer::Route route = bodyRoute(content);
    if (!finished) {
        // Half of it arrives, then the server holds the rest back.
        route.chunkSize = 16 * 1024;
        route.stallAfterBytes = content.size() / 2;
    }
    server.setRoute(QStringLiteral("/report.pdf"), route);
    EngineEnv env;
    QCoro::waitFor(env.settings->setDeleteToTrash(toTrash));
    DownloadItem* item = env.manager->add(server.url(QStringLiteral("/report.pdf")).toString());
    if (finished) {
        QTRY_COMPARE(item->status(), Status::Completed);
    } else {
        QTRY_VERIFY(item->receivedBytes() >= content.size() / 2);
        env.manager->pause(item);
        QTRY_COMPARE(item->status(), Status::Paused);
        server.releaseStalled();
    }
    const QString path = finished ? *item->savedPath() : *item->partialPath();
    QTRY_VERIFY(QFileInfo(path).size() > 0);
    const QByteArray before = fileContent(path);

    env.manager->remove(item, true);
    QTRY_VERIFY(!QFileInfo::exists(path));
    const QString trashed =
        QDir(trash).filePath(QStringLiteral("files/") + QFileInfo(path).fileName());
    QTRY_COMPARE(QFileInfo::exists(trashed), toTrash);
    if (toTrash) {
        QCOMPARE(fileContent(trashed), before);
        // The desktop's trash knows where to put it back.
        const QByteArray info = fileContent(QDir(trash).filePath(
            QStringLiteral("info/") + QFileInfo(path).fileName() + QStringLiteral(".trashinfo")));
        QVERIFY2(info.contains(QFile::encodeName(QFileInfo(path).fileName())), info.constData());
    }
}

QTEST_GUILESS_MAIN(TstRemoval)
#include "tst_removal.moc"
