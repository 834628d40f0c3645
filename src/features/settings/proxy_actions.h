#pragma once

#include "core/settings/settings_store.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

#include <functional>

namespace kvt {

// What the proxy card does: writes the mode, host, port and user through to the settings, keeps
// the password in the system keyring (never in the preference file), and fetches a link through
// the chosen proxy to show whether it answers.
class ProxyActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kvt::SettingsStore* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    // The message under the port field; empty when there is none.
    Q_PROPERTY(QString portError READ portError NOTIFY portErrorChanged)
    // What the last test found; empty before the first.
    Q_PROPERTY(QString testResult READ testResult NOTIFY testChanged)
    Q_PROPERTY(bool testPassed READ testPassed NOTIFY testChanged)
    Q_PROPERTY(bool testing READ testing NOTIFY testChanged)
    // What the settings still lack for the chosen proxy; empty when nothing.
    Q_PROPERTY(QString problem READ problem NOTIFY settingsChanged)

public:
    // Keeps the password for KVT; answers why it could not (empty when it could).
    using PasswordKeeper = std::function<QCoro::Task<QString>(QString password)>;

    explicit ProxyActions(QObject* parent = nullptr);

    SettingsStore* settings() const { return m_settings; }
    void setSettings(SettingsStore* settings);
    const QString& portError() const { return m_portError; }
    const QString& testResult() const { return m_testResult; }
    bool testPassed() const { return m_testPassed; }
    bool testing() const { return m_testing; }
    QString problem() const;
    // The system keyring unless a test gives its own.
    void setPasswordKeeper(PasswordKeeper keeper) { m_keeper = std::move(keeper); }

    Q_INVOKABLE void setMode(const QString& mode);
    Q_INVOKABLE void setHost(const QString& host);
    // Stores a port from 1 to 65535; otherwise shows the range error and stores nothing.
    Q_INVOKABLE void applyPort(const QString& text);
    Q_INVOKABLE void setUser(const QString& user);
    // Used at once; kept in the keyring for the next start where there is one.
    Q_INVOKABLE void setPassword(const QString& password);
    // Fetches the start of the link through the proxy now chosen and words the answer.
    Q_INVOKABLE void test(const QString& link);
    QCoro::Task<> testTask(QString link);

signals:
    void settingsChanged();
    void portErrorChanged();
    void testChanged();
    void notice(const QString& text);

private:
    QCoro::Task<> keepPassword(QString password);
    void setPortError(const QString& text);
    void setTest(const QString& text, bool passed, bool testing);

    QPointer<SettingsStore> m_settings;
    QMetaObject::Connection m_settingsConnection;
    PasswordKeeper m_keeper;
    QString m_portError;
    QString m_testResult;
    bool m_testPassed = false;
    bool m_testing = false;
    quint64 m_testRun = 0;
};

} // namespace kvt
