#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kvt {

// The proxy password in the system keyring (the Secret Service on Linux, the Credential Manager
// on Windows), never in the preference file. Where no keyring answers, nothing is kept anywhere:
// the password lasts until KVT quits and is asked for again at the next start.
struct KeyringAnswer {
    // The password read; none when nothing is stored or the keyring did not answer.
    std::optional<QString> password;
    // Why the keyring could not be used, in the user's words; empty when it answered.
    QString problem;
};

QCoro::Task<KeyringAnswer> readProxyPassword();
// An empty password removes the stored one.
QCoro::Task<KeyringAnswer> storeProxyPassword(QString password);

} // namespace kvt
