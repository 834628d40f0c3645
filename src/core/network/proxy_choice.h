#pragma once

#include <QNetworkProxy>
#include <QString>

namespace kvt {

class SettingsStore;

// The proxy the settings choose for every request of every download.
//  - "system": the desktop's proxy (QNetworkProxy::DefaultProxy, with the application's proxy
//    taken from the system configuration);
//  - "none": directly;
//  - "http" / "socks5": that proxy, with the user and the password when a user is given.
// An HTTP or SOCKS5 proxy without a host still names a proxy (one nobody answers at): the
// requests then fail instead of leaving directly, which the user chose a proxy to avoid.
QNetworkProxy proxyChoice(const SettingsStore& settings);

// Which of the settings a proxy is missing, in the user's words; empty when it is complete.
QString proxyChoiceProblem(const SettingsStore& settings);

} // namespace kvt
