// Screen tests of the downloads list: the real list over real managers, stores and a loopback
// server, offscreen.
#include "core/themes/icon_font.h"
#include "features/list/download_texts.h"
#include "support/list_fixture.h"
#include "support/test_http_server.h"

#include <QDeadlineTimer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

#include <memory>
#include <vector>

using namespace kvt;
using kvt::test::ListEnv;
using kvt::test::SavedDownload;
using kvt::test::TestHttpServer;

// Hands the QML tests managers in known states.
class ListFixture : public QObject {
    Q_OBJECT
public:
    ListFixture() {
        m_server.listen();
        TestHttpServer::Route held;
        held.body = TestHttpServer::makeBody(256 * 1024);
        held.stallAfterBytes = 64 * 1024;
        m_server.setRoute("/held.bin", held);
    }

    // "empty"; "mixed": queued, paused, completed, failed and one running; "completed": only
    // finished downloads.
    Q_INVOKABLE kvt::DownloadManager* manager(const QString& kind) {
        QList<SavedDownload> saved;
        if (kind == "mixed") {
            saved = {
                {.id = "dl-0", .status = "queued", .fileName = "notes.txt"},
                {.id = "dl-1",
                 .status = "paused",
                 .receivedBytes = 1048576,
                 .totalBytes = 2621440,
                 .fileName = "paused.iso"},
                {.id = "dl-2",
                 .status = "completed",
                 .receivedBytes = 2048,
                 .totalBytes = 2048,
                 .fileName = "done.zip",
                 .url = "http://files.example/done.zip",
                 .savedPath = "/tmp/kvt-list-test/done.zip"},
                {.id = "dl-3",
                 .status = "failed",
                 .receivedBytes = 100,
                 .fileName = "broken.bin",
                 .error = "Server returned HTTP 500"},
            };
        } else if (kind == "completed") {
            saved = {{.id = "dl-0",
                      .status = "completed",
                      .receivedBytes = 10,
                      .totalBytes = 10,
                      .savedPath = "/tmp/kvt-list-test/a"}};
        }
        auto env = std::make_unique<ListEnv>(saved);
        DownloadManager* manager = env->manager.get();
        if (kind == "mixed") {
            const DownloadItem* running = manager->add(m_server.url("/held.bin").toString());
            // Running, with its first 64 KB received and the rest held back by the server.
            const QDeadlineTimer deadline(10000);
            while (running->receivedBytes() < 64 * 1024 && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QQmlEngine::setObjectOwnership(manager, QQmlEngine::CppOwnership);
        m_envs.push_back(std::move(env));
        return manager;
    }

    Q_INVOKABLE kvt::DownloadItem* item(kvt::DownloadManager* manager, const QString& id) const {
        for (DownloadItem* item : manager->items()) {
            if (item->id() == id)
                return item;
        }
        return nullptr;
    }

    Q_INVOKABLE QString speedText(kvt::DownloadItem* item) const {
        return item ? kvt::speedText(*item) : QString();
    }

    Q_INVOKABLE void releaseAll() {
        for (auto& env : m_envs)
            env->manager->dispose();
        m_server.releaseStalled();
    }

private:
    TestHttpServer m_server;
    std::vector<std::unique_ptr<ListEnv>> m_envs;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        kvt::registerIconFont();
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        // Made here, once the application exists, so its server can listen.
        if (!m_fixture)
            m_fixture = std::make_unique<ListFixture>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), m_fixture.get());
    }
    void cleanupTestCase() {
        if (m_fixture)
            m_fixture->releaseAll();
    }

private:
    std::unique_ptr<ListFixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(downloads_list_qml, Setup)
#include "tst_downloads_list_qml.moc"
