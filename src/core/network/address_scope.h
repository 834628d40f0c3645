#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <optional>

namespace kvt {

// Where an address leads: this machine, the local network, or anywhere else.
enum class AddressScope { Public, Private, Loopback };

// 127/8, ::1 and 0/8 (which reaches this machine too) are loopback; 10/8, 172.16/12,
// 192.168/16, 169.254/16, fc00::/7 and fe80::/10 are private. An IPv4 address written as IPv6
// counts as the IPv4 address.
AddressScope scopeOf(const QHostAddress& address);

// The scope of a link's host when the host itself says it: an address in any spelling a URL
// takes, or "localhost" and its subdomains. None for other names, which only a lookup tells.
std::optional<AddressScope> literalScope(const QString& host);

// Whether the link leads to this machine's loopback interface at `port` (the link's own port,
// or its scheme's default).
bool pointsAtLocalPort(const QUrl& url, int port);

} // namespace kvt
