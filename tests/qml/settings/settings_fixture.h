#pragma once

// What the settings screen's QML tests work on: a settings store on its own preference file, a
// download manager over a temporary download folder and the bridge server on loopback ports.

#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/network/extension_server_io.h"
#include "core/settings/settings_store.h"
#include "support/loopback.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QQmlEngine>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kvt::test {

// What the test cases work on, the singleton SettingsFixture of KvtTest.Settings; renew() drops
// the previous case's objects.
class SettingsFixture : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(kvt::SettingsStore* settings READ settings NOTIFY renewed)
    Q_PROPERTY(kvt::DownloadManager* manager READ manager NOTIFY renewed)
    Q_PROPERTY(kvt::ExtensionServer* server READ server NOTIFY renewed)
    Q_PROPERTY(QString downloadFolder READ downloadFolder NOTIFY renewed)

public:
    static SettingsFixture* create(QQmlEngine*, QJSEngine*) { return new SettingsFixture; }

    SettingsStore* settings() const { return m_settings.get(); }
    DownloadManager* manager() const { return m_manager.get(); }
    ExtensionServer* server() const { return m_server.get(); }
    QString downloadFolder() const { return m_dir ? m_dir->filePath("Downloads") : QString(); }

    // Fresh objects over a new preference file holding the given usage record and preferences,
    // loaded and restored as the application does at start-up.
    Q_INVOKABLE void renew(double usedBytes = 0, const QVariantMap& preferences = {}) {
        m_blocker.reset();
        m_server.reset();
        m_manager.reset();
        m_history.reset();
        m_settings.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(downloadFolder());
        {
            QSettings ini(iniFile(), QSettings::IniFormat);
            ini.setValue("download_usage_v1", qint64(usedBytes));
            for (auto it = preferences.begin(); it != preferences.end(); ++it)
                ini.setValue(it.key(), it.value());
            ini.sync();
        }
        m_settings = std::make_unique<SettingsStore>(PreferenceLocation(iniFile()));
        m_history = std::make_unique<DownloadHistoryStore>(PreferenceLocation(iniFile()));
        QCoro::waitFor(m_settings->load());
        m_manager = std::make_unique<DownloadManager>(m_history.get(), nullptr, m_settings.get());
        QCoro::waitFor(m_manager->restore());
        m_server = std::make_unique<ExtensionServer>([](const QString&, const auto&) {});
        // As the application does: a new port stored while the bridge is on moves the bridge.
        QObject::connect(m_settings.get(), &SettingsStore::changed, m_server.get(),
                         [settings = m_settings.get(), server = m_server.get(),
                          port = m_settings->extensionPort()]() mutable {
                             if (settings->extensionPort() == port)
                                 return;
                             port = settings->extensionPort();
                             if (settings->extensionEnabled())
                                 server->start(port);
                         });
        emit renewed();
    }

    // A new tree of folders and files to browse, kept until the next one; answers its root.
    Q_INVOKABLE QString makeTree(const QStringList& folders, const QStringList& files) {
        m_tree = std::make_unique<QTemporaryDir>();
        const QString root = m_tree->filePath("tree");
        for (const QString& folder : folders)
            QDir().mkpath(root + "/" + folder);
        for (const QString& name : files) {
            QFile file(root + "/" + name);
            if (file.open(QIODevice::WriteOnly))
                file.write("x");
        }
        return root;
    }

    // Starts the bridge on a free port; answers the port.
    Q_INVOKABLE int startServer() {
        const int port = test::freeLoopbackPort();
        QCoro::waitFor(m_server->start(port));
        return port;
    }

    // Another program holds a port, and the bridge is asked to listen there.
    Q_INVOKABLE bool startServerOnTakenPort() {
        m_blocker = std::make_unique<QTcpServer>();
        if (!m_blocker->listen(QHostAddress::LocalHost, 0))
            return false;
        return QCoro::waitFor(m_server->start(m_blocker->serverPort()));
    }

    // A port nobody listens on.
    Q_INVOKABLE int freePort() const { return test::freeLoopbackPort(); }
    // A port another program listens on (until the next renew); 0 when none could be taken.
    Q_INVOKABLE int takePort() {
        m_blocker = std::make_unique<QTcpServer>();
        return m_blocker->listen(QHostAddress::LocalHost, 0) ? m_blocker->serverPort() : 0;
    }

    Q_INVOKABLE void stopServer() { QCoro::waitFor(m_server->stop()); }

    // Another part of the application changes the limits.
    Q_INVOKABLE void setLimitsElsewhere(double downloadBytesPerSecond, double maxUsageBytes) {
        QCoro::waitFor(m_settings->setDownloadLimit(qint64(downloadBytesPerSecond)));
        QCoro::waitFor(m_settings->setMaxUsage(qint64(maxUsageBytes)));
    }

    // A number the store holds right now (a limit, in bytes), by its property's name, and the
    // data used so far: numbers of QML's own kind.
    Q_INVOKABLE double storeNumber(const QString& property) const {
        return m_settings->property(property.toLatin1().constData()).toDouble();
    }
    Q_INVOKABLE double usedBytes() const { return double(m_manager->usedBytes()); }

    // What the preference file holds under a key right now.
    Q_INVOKABLE QVariant stored(const QString& key) const {
        QSettings ini(iniFile(), QSettings::IniFormat);
        return ini.value(key);
    }

signals:
    void renewed();

private:
    QString iniFile() const { return m_dir->filePath("kvt.ini"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_tree;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<DownloadHistoryStore> m_history;
    std::unique_ptr<DownloadManager> m_manager;
    std::unique_ptr<ExtensionServer> m_server;
    std::unique_ptr<QTcpServer> m_blocker;
};

} // namespace kvt::test
