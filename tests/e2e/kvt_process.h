#pragma once

// Starting the real kvt binary in a sandbox of its own: its own HOME, XDG folders, Downloads
// folder and temporary folder, offscreen, and no session bus (so no notification reaches the
// desktop of whoever runs the tests).

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace kvt::test {

class KvtSandbox {
public:
    // Kept short: the single-instance socket lives in the sandbox's runtime folder, and a local
    // socket path may not exceed about a hundred bytes.
    KvtSandbox() : root_(QDir::tempPath() + QStringLiteral("/s-XXXXXX")) {
        for (const char* folder : {"home/Downloads", "config", "data", "cache", "tmp", "run"})
            QDir(root_.path()).mkpath(QString::fromLatin1(folder));
        // A runtime folder as the session gives it: the user's own, closed to others.
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool isValid() const { return root_.isValid(); }
    QString path(const QString& relative) const { return root_.filePath(relative); }
    QString downloads() const { return path(QStringLiteral("home/Downloads")); }
    QString tmp() const { return path(QStringLiteral("tmp")); }
    // $XDG_RUNTIME_DIR, where kvt keeps its single-instance socket and start-up lock.
    QString runtime() const { return path(QStringLiteral("run")); }
    // Where kvt's preference store lives: QSettings(IniFormat, UserScope, "KVT", "KVT").
    QString preferenceFile() const { return path(QStringLiteral("config/KVT/KVT.ini")); }
    // The saved download list, a JSON file beside the preferences.
    QString listFile() const {
        return path(QStringLiteral("config/KVT/KVT.download_history_v1.json"));
    }

    // kvt's preferences before its first start: the bridge on the given port, files into the
    // sandbox's Downloads folder. Answers whether they were written.
    bool writePreferences(quint16 bridgePort) const {
        QSettings preferences(preferenceFile(), QSettings::IniFormat);
        preferences.setValue(QStringLiteral("extension_port"), int(bridgePort));
        preferences.setValue(QStringLiteral("download_directory"), downloads());
        preferences.sync();
        return preferences.status() == QSettings::NoError;
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_DOWNLOAD_DIR"), downloads());
        env.insert(QStringLiteral("TMPDIR"), tmp());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + path(QStringLiteral("no-session-bus")));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        if (!env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return env;
    }

    // Points the current process at the sandbox too, for code that must agree with kvt on
    // per-user names. Call before anything in this process has used QSettings.
    void enter() const {
        const QProcessEnvironment env = environment();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_DOWNLOAD_DIR", "TMPDIR", "XDG_RUNTIME_DIR"})
            qputenv(name, env.value(QString::fromLatin1(name)).toUtf8());
    }

private:
    QTemporaryDir root_;
};

// Starts kvt from the build (KVT_BINARY) in the sandbox. Its output is captured, not shown.
inline void startKvt(QProcess& process, const KvtSandbox& sandbox,
                     const QStringList& arguments = {},
                     const QProcessEnvironment* environment = nullptr) {
    process.setProcessEnvironment(environment ? *environment : sandbox.environment());
    process.setWorkingDirectory(sandbox.path(QStringLiteral("home")));
    process.start(QStringLiteral(KVT_BINARY), arguments);
}

// The kvt processes a test started; endAll() kills those still running (showing their error
// output when the test failed) so that no test leaves one behind.
class KvtProcesses {
public:
    ~KvtProcesses() { endAll(); }

    QProcess* add() {
        m_processes.append(new QProcess);
        return m_processes.last();
    }

    void endAll(int exitMs = 60000) {
        for (QProcess* process : std::as_const(m_processes)) {
            if (QTest::currentTestFailed())
                qInfo().noquote() << "kvt stderr:" << process->readAllStandardError();
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(exitMs);
            }
            delete process;
        }
        m_processes.clear();
    }

private:
    QList<QProcess*> m_processes;
};

} // namespace kvt::test
