#pragma once

// What the main screen's QML tests work on: real engine objects over temporary files.

#include "core/downloads/download_history_store.h"
#include "core/downloads/download_manager.h"
#include "core/network/extension_server_io.h"
#include "core/settings/settings_store.h"

#include <QCoroTask>
#include <QFile>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kvt::test {

// The engine objects the screens are given, reachable from the tests as the singleton TestEnv
// of KvtTest.MainScreen.
class TestEnv : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(kvt::SettingsStore* settings READ settings CONSTANT)
    Q_PROPERTY(kvt::DownloadManager* manager READ manager NOTIFY managerChanged)
    Q_PROPERTY(kvt::ExtensionServer* server READ server CONSTANT)
    Q_PROPERTY(QString folder READ folder CONSTANT)
    // The answer the last question about a taken file name got (ExistingFileQuestions::Choice);
    // -1 before any.
    Q_PROPERTY(int lastFileAnswer READ lastFileAnswer NOTIFY lastFileAnswerChanged)

public:
    static TestEnv* create(QQmlEngine*, QJSEngine*) { return new TestEnv; }

    TestEnv() {
        m_settings = new SettingsStore(PreferenceLocation(ini()), this);
        QCoro::waitFor(m_settings->load());
        QCoro::waitFor(
            m_settings->setDownloadDirectory(m_dir.filePath(QStringLiteral("Downloads"))));
        m_server = new ExtensionServer([](const QString&, const std::optional<QString>&) {}, this);
        reset({});
    }

    // The manager goes before the stores it saves into (children go in the order they came).
    ~TestEnv() override { delete m_manager; }

    SettingsStore* settings() const { return m_settings; }
    DownloadManager* manager() const { return m_manager; }
    ExtensionServer* server() const { return m_server; }
    QString folder() const { return m_dir.path(); }
    int lastFileAnswer() const { return m_lastFileAnswer; }

    // Puts a question about a taken file name in line with the manager's questions, as a
    // download's run does, dated 15 Dec 2026 10:20 and 16 Dec 2026 09:00 UTC; newSize -1 and
    // serverDated false for a server that told neither.
    Q_INVOKABLE void askAboutFile(const QString& name, qint64 existingSize, qint64 newSize,
                                  bool serverDated = true) {
        ExistingFileQuestions::Question question;
        question.fileName = name;
        question.folder = m_settings->downloadDirectoryText();
        question.existingSize = existingSize;
        question.existingModified = QDateTime(QDate(2026, 12, 15), QTime(10, 20), Qt::UTC);
        question.newSize = newSize;
        if (serverDated)
            question.serverModified = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);
        m_manager->existingFiles()->ask(question, [this](ExistingFileQuestions::Choice choice) {
            m_lastFileAnswer = choice;
            emit lastFileAnswerChanged();
        });
    }

    // A new manager restored from the downloads given: maps of id, status, url and, optionally,
    // savedPath, partialPath, receivedBytes; usedBytes and limit set the usage record and the usage
    // limit.
    Q_INVOKABLE void reset(const QVariantList& downloads, qint64 usedBytes = 0, qint64 limit = 0) {
        if (m_manager) {
            m_manager->dispose();
            m_manager->deleteLater();
        }
        QSettings(ini(), QSettings::IniFormat).clear();
        QCoro::waitFor(m_settings->setMaxUsage(limit));
        auto* history = new DownloadHistoryStore(PreferenceLocation(ini()), this);
        QList<DownloadSnapshot> list;
        for (const QVariant& value : downloads) {
            const QVariantMap map = value.toMap();
            DownloadSnapshot s;
            s.id = map.value(QStringLiteral("id")).toString();
            s.url = map.value(QStringLiteral("url")).toString();
            s.fileName =
                map.value(QStringLiteral("fileName"), s.id + QStringLiteral(".bin")).toString();
            s.status = map.value(QStringLiteral("status")).toString();
            if (map.contains(QStringLiteral("savedPath")))
                s.savedPath = map.value(QStringLiteral("savedPath")).toString();
            if (map.contains(QStringLiteral("partialPath")))
                s.partialPath = map.value(QStringLiteral("partialPath")).toString();
            s.receivedBytes = map.value(QStringLiteral("receivedBytes"), 0).toLongLong();
            list.append(s);
        }
        QCoro::waitFor(history->save(list));
        QCoro::waitFor(history->saveUsage(usedBytes));
        m_manager = new DownloadManager(history, nullptr, m_settings, {}, this);
        QQmlEngine::setObjectOwnership(m_manager, QQmlEngine::CppOwnership);
        QCoro::waitFor(m_manager->restore());
        m_lastFileAnswer = -1;
        emit managerChanged();
        emit lastFileAnswerChanged();
    }

    // Writes a file into the temporary folder and answers its path.
    Q_INVOKABLE QString writeFile(const QString& name) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("content");
        return path;
    }
    Q_INVOKABLE bool exists(const QString& path) const { return QFile::exists(path); }

    // A download a web page asked for, waiting for the user; its link leads nowhere on loopback.
    Q_INVOKABLE kvt::DownloadItem* askFor(const QString& fileName, const QString& origin) {
        DownloadRequest request;
        request.url = QStringLiteral("http://127.0.0.1:9/") + fileName;
        request.askedBy = origin;
        return m_manager->add(request);
    }
    Q_INVOKABLE QStringList ids() const {
        QStringList ids;
        for (const DownloadItem* item : m_manager->items())
            ids.append(item->id());
        return ids;
    }

signals:
    void managerChanged();
    void lastFileAnswerChanged();

private:
    QString ini() const { return m_dir.filePath(QStringLiteral("prefs.ini")); }

    QTemporaryDir m_dir;
    SettingsStore* m_settings = nullptr;
    DownloadManager* m_manager = nullptr;
    ExtensionServer* m_server = nullptr;
    int m_lastFileAnswer = -1;
};

} // namespace kvt::test
