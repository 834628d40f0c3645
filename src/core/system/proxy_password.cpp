/*
 * Reads, writes and removes the proxy password in the system keyring through QtKeychain jobs, all
 * under one service name and one key. Each public call builds a job and hands it to run, which
 * starts it, waits for its finished signal and turns the outcome into a KeyringAnswer. A password
 * is set only for a successful read; a problem text only for failures other than a missing entry.
 */
#include "core/system/proxy_password.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace kvt {

namespace {

const QString keyringService = QStringLiteral("KVT");
const QString keyringKey = QStringLiteral("proxy_password");

// A missing entry is not a problem: nothing stored yet gives no password and no message.
QString problemOf(const QKeychain::Job& job) {
    switch (job.error()) {
    case QKeychain::NoError:
    case QKeychain::EntryNotFound:
        return {};
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return QStringLiteral("The system keyring refused KVT, so the proxy password is not "
                              "saved: KVT asks for it again at the next start.");
    default:
        return QStringLiteral("No system keyring answered, so the proxy password is not saved: "
                              "KVT asks for it again at the next start.");
    }
}

// Runs the job to its end; the job deletes itself once finished.
QCoro::Task<KeyringAnswer> run(QKeychain::Job* job) {
    // Never written in the clear where no keyring answers.
    job->setInsecureFallback(false);
    job->setKey(keyringKey);
    // Auto-delete is off so the job survives its finished signal until its error and text are
    // read; deleteLater below releases it.
    job->setAutoDelete(false);
    // A job may finish inside start() where no keyring is reachable.
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, job, [&finished] { finished = true; });
    job->start();
    // The flag set by the connection above covers a finish that already happened inside start.
    if (!finished)
        co_await qCoro(job, &QKeychain::Job::finished);
    KeyringAnswer answer;
    answer.problem = problemOf(*job);
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job);
        read && job->error() == QKeychain::NoError)
        answer.password = read->textData();
    job->deleteLater();
    co_return answer;
}

} // namespace

QCoro::Task<KeyringAnswer> readProxyPassword() {
    co_return co_await run(new QKeychain::ReadPasswordJob(keyringService));
}

QCoro::Task<KeyringAnswer> storeProxyPassword(QString password) {
    // An empty password removes the entry instead of storing an empty one.
    if (password.isEmpty())
        co_return co_await run(new QKeychain::DeletePasswordJob(keyringService));
    auto* job = new QKeychain::WritePasswordJob(keyringService);
    job->setTextData(password);
    co_return co_await run(job);
}

} // namespace kvt
