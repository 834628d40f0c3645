#pragma once

// What the downloads list's QML tests work on: managers in known states over real stores and a
// loopback server.

#include "features/list/download_texts.h"
#include "support/list_fixture.h"
#include "support/test_http_server.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace kvt::test {

// Hands the QML tests managers in known states: the singleton ListFixture of KvtTest.Downloads.
class ListFixture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static ListFixture* create(QQmlEngine*, QJSEngine*) { return new ListFixture; }

    ListFixture() {
        m_server.listen();
        TestHttpServer::Route held;
        held.body = TestHttpServer::makeBody(256 * 1024);
        held.stallAfterBytes = 64 * 1024;
        m_server.setRoute("/held.bin", held);
        // A server that does not say how long the file is.
        TestHttpServer::Route unsized = held;
        unsized.sendContentLength = false;
        unsized.stallAfterBytes = 16 * 1024;
        m_server.setRoute("/unsized.bin", unsized);
        // A picture a page might slip into a name: whoever shows the name as markup fetches it.
        TestHttpServer::Route picture;
        picture.body = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlE"
                                              "QVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
        picture.headers = {{"Content-Type", "image/png"}};
        m_server.setRoute("/beacon.png", picture);
        // Control pictures, which a text shown as markup on purpose fetches.
        m_server.setRoute("/control-table.png", picture);
        m_server.setRoute("/control-cards.png", picture);
    }

    // An address of the fixture's loopback server.
    Q_INVOKABLE QString url(const QString& path) const { return m_server.url(path).toString(); }
    // How many requests the server had for the path.
    Q_INVOKABLE int requestsFor(const QString& path) const {
        return static_cast<int>(m_server.requestsFor(path).size());
    }

    // "empty"; "mixed": queued, paused, completed, failed and one running; "unsized": the same,
    // the running one from a server that sends no size; "markup": one failed download whose name,
    // link and error hold markup that would fetch /beacon.png; "completed": only finished
    // downloads.
    Q_INVOKABLE kvt::DownloadManager* manager(const QString& kind) {
        QList<SavedDownload> saved;
        if (kind == "mixed" || kind == "unsized") {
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
        } else if (kind == "markup") {
            const QString picture =
                QStringLiteral("<img src=\"%1\">").arg(url(QStringLiteral("/beacon.png")));
            saved = {{.id = "dl-0",
                      .status = "failed",
                      .receivedBytes = 10,
                      .fileName = picture + QStringLiteral("<b>bold</b> name.txt"),
                      .url = url(QStringLiteral("/page?")) + picture,
                      .error = QStringLiteral("Server said ") + picture}};
        } else if (kind == "long") {
            // A failure with a long name and a long reason, and the widest size a row shows.
            saved = {{.id = "dl-0",
                      .status = "failed",
                      .receivedBytes = 10,
                      .fileName = QStringLiteral("Quarterly report of the regional offices, "
                                                 "final version with every appendix.pdf"),
                      .url = QStringLiteral("http://files.example/reports/quarterly.pdf"),
                      .error = QStringLiteral("The connection closed after 10 of 5000 bytes "
                                              "while the server was still sending the file, "
                                              "uri=http://files.example/reports/quarterly.pdf")},
                     {.id = "dl-1",
                      .status = "paused",
                      .receivedBytes = 1073636966LL,
                      .totalBytes = 1099404656640LL,
                      .fileName = QStringLiteral("disk.img")}};
        } else if (kind == "completed") {
            saved = {{.id = "dl-0",
                      .status = "completed",
                      .receivedBytes = 10,
                      .totalBytes = 10,
                      .savedPath = "/tmp/kvt-list-test/a"}};
        }
        auto env = std::make_unique<ListEnv>(saved);
        DownloadManager* manager = env->manager.get();
        if (kind == "mixed" || kind == "unsized") {
            const QString path =
                kind == "mixed" ? QStringLiteral("/held.bin") : QStringLiteral("/unsized.bin");
            const DownloadItem* running = manager->add(m_server.url(path).toString());
            // Running, with its first bytes received and the rest held back by the server.
            const QDeadlineTimer deadline(10000);
            const qint64 held = kind == "mixed" ? 64 * 1024 : 16 * 1024;
            while (running->receivedBytes() < held && !deadline.hasExpired())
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

    // The names of the accessible objects with the role on the item's window, as a screen reader
    // walks them: through the accessibility tree, not through the items.
    Q_INVOKABLE QStringList accessibleNames(QQuickItem* item, int role) const {
        // As with a screen reader attached: the items keep the tree up to date.
        QAccessible::setActive(true);
        QStringList names;
        collectNames(QAccessible::queryAccessibleInterface(item->window()),
                     static_cast<QAccessible::Role>(role), names);
        return names;
    }

    // The managers go with the engine that made the fixture, at the end of the tests.
    ~ListFixture() override {
        for (auto& env : m_envs)
            env->manager->dispose();
        m_server.releaseStalled();
    }

private:
    static void collectNames(QAccessibleInterface* node, QAccessible::Role role,
                             QStringList& names) {
        if (!node || !node->isValid())
            return;
        if (node->role() == role && !node->state().invisible)
            names.append(node->text(QAccessible::Name));
        for (int i = 0; i < node->childCount(); ++i)
            collectNames(node->child(i), role, names);
    }

    TestHttpServer m_server;
    std::vector<std::unique_ptr<ListEnv>> m_envs;
};

} // namespace kvt::test
