#pragma once

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <optional>

namespace kvt {

// Where an address leads: this machine, the local network, or anywhere else.
enum class AddressScope { Public, Private, Loopback };

// 127/8, ::1 and 0/8 (which reaches this machine too) are loopback; 10/8, 172.16/12,
// 192.168/16, 169.254/16, 100.64/10, 198.18/15, 192.0.0/24, 224/4 and 240/4, and fc00::/7,
// fe80::/10, fec0::/10, ff00::/8 and 64:ff9b:1::/48 are private. An IPv4 address written as
// IPv6 (mapped, behind the NAT64 prefix 64:ff9b::/96, or 6to4) counts as the IPv4 address.
AddressScope scopeOf(const QHostAddress& address);

// The scope of a link's host when the host itself says it: an address in any spelling a URL
// takes, or "localhost" and its subdomains. None for other names, which only a lookup tells.
std::optional<AddressScope> literalScope(const QString& host);

// Whether the link leads to this machine's loopback interface at `port` (the link's own port,
// or its scheme's default).
bool pointsAtLocalPort(const QUrl& url, int port);

} // namespace kvt
