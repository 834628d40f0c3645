/*
 * Backs the settings screen's proxy fields. Edits go straight into the SettingsStore, a port is
 * checked before it is kept, and a password is also handed to a keeper whose problem is stored as
 * a note. test sends one small request through the chosen proxy and reports how the server
 * answered through testChanged. A run counter and QPointer guards drop a late keyring or network
 * answer when the object is gone or a newer test has started.
 */
#include "features/settings/proxy_actions.h"

#include "core/network/proxy_choice.h"
#include "core/system/proxy_password.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace kvt {

namespace {

// Fifteen seconds without data transferred before the test request gives up.
constexpr int testTimeoutMs = 15000;

} // namespace

ProxyActions::ProxyActions(QObject* parent) : QObject(parent) {}

void ProxyActions::setSettings(SettingsStore* settings) {
    if (settings == m_settings)
        return;
    disconnect(m_settingsConnection);
    m_settings = settings;
    if (m_settings)
        m_settingsConnection =
            connect(m_settings, &SettingsStore::changed, this, &ProxyActions::settingsChanged);
    emit settingsChanged();
}

QString ProxyActions::problem() const {
    return m_settings ? proxyChoiceProblem(*m_settings) : QString();
}

void ProxyActions::setMode(const QString& mode) {
    if (m_settings)
        m_settings->setProxyMode(mode);
}

void ProxyActions::setHost(const QString& host) {
    if (m_settings)
        m_settings->setProxyHost(host);
}

void ProxyActions::applyPort(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    // "8080" passes, while "0", "65536" or "http" show the error and leave the stored port
    // unchanged.
    if (!ok || port < 1 || port > 65535) {
        setPortError(QStringLiteral("Enter a port from 1 to 65535."));
        return;
    }
    setPortError(QString());
    if (m_settings)
        m_settings->setProxyPort(port);
}

void ProxyActions::setUser(const QString& user) {
    if (m_settings)
        m_settings->setProxyUser(user);
}

void ProxyActions::setPassword(const QString& password) {
    if (!m_settings)
        return;
    m_settings->setProxyPassword(password);
    keepPassword(password);
}

// Uses the injected keeper when one is set, otherwise storeProxyPassword. Only a non-empty
// password keeps the problem as a note; clearing the password clears the note.
QCoro::Task<> ProxyActions::keepPassword(QString password) {
    QPointer<ProxyActions> self(this);
    QString problem;
    if (m_keeper) {
        problem = co_await m_keeper(password);
    } else {
        const KeyringAnswer answer = co_await storeProxyPassword(password);
        problem = answer.problem;
    }
    if (!self || !m_settings)
        co_return;
    m_settings->setProxyPasswordNote(password.isEmpty() ? QString() : problem);
}

void ProxyActions::setPortError(const QString& text) {
    if (text == m_portError)
        return;
    m_portError = text;
    emit portErrorChanged();
}

void ProxyActions::setTest(const QString& text, bool passed, bool testing) {
    m_testResult = text;
    m_testPassed = passed;
    m_testing = testing;
    emit testChanged();
}

void ProxyActions::test(const QString& link) {
    testTask(link);
}

QCoro::Task<> ProxyActions::testTask(QString link) {
    const QUrl url = QUrl::fromUserInput(link.trimmed());
    if (!m_settings)
        co_return;
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        setTest(QStringLiteral("Enter an http:// or https:// link to test with."), false, false);
        co_return;
    }
    // Each test takes a new run number; a reply that arrives after a newer test began is dropped
    // at the check below.
    const quint64 run = ++m_testRun;
    setTest(QStringLiteral("Testing…"), false, true);
    const QNetworkProxy proxy = proxyChoice(*m_settings);
    // Turns on Qt's use of the system's proxy configuration, which the default proxy type relies
    // on.
    if (proxy.type() == QNetworkProxy::DefaultProxy)
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    QPointer<ProxyActions> self(this);
    auto client = std::make_unique<QNetworkAccessManager>();
    client->setProxy(proxy);
    QNetworkRequest request(url);
    // Asks for only the first byte, so a large file is not fetched just to test the route.
    request.setRawHeader("Range", "bytes=0-0");
    request.setTransferTimeout(testTimeoutMs);
    QNetworkReply* reply = client->get(request);
    co_await reply;
    if (!self || run != m_testRun) {
        reply->deleteLater();
        co_return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString through = proxy.type() == QNetworkProxy::NoProxy ? QStringLiteral("directly")
                            : proxy.type() == QNetworkProxy::DefaultProxy
                                ? QStringLiteral("through the system's proxy")
                                : QStringLiteral("through the proxy");
    // Any HTTP status counts as reached even when Qt reports an error, so a 404 reads "the server
    // answered 404" yet fails, since passing needs a status from 1 to 399.
    if (reply->error() == QNetworkReply::NoError || status > 0) {
        setTest(QStringLiteral("Reached %1 %2: the server answered %3.")
                    .arg(url.host(), through, QString::number(status)),
                status > 0 && status < 400, false);
    } else {
        setTest(QStringLiteral("Could not reach %1 %2: %3")
                    .arg(url.host(), through, reply->errorString()),
                false, false);
    }
    reply->deleteLater();
}

} // namespace kvt
