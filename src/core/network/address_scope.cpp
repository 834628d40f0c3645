#include "core/network/address_scope.h"

#include <algorithm>

namespace kvt {

AddressScope scopeOf(const QHostAddress& address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped); // also for ::ffff:a.b.c.d
    if (mapped || address.protocol() == QAbstractSocket::IPv4Protocol) {
        const auto in = [v4](quint32 network, int bits) {
            return (v4 >> (32 - bits)) == (network >> (32 - bits));
        };
        if (in(0x7f000000, 8) || in(0x00000000, 8))
            return AddressScope::Loopback;
        if (in(0x0a000000, 8) || in(0xac100000, 12) || in(0xc0a80000, 16) || in(0xa9fe0000, 16))
            return AddressScope::Private;
        // Carrier-grade NAT, benchmarking networks, protocol assignments (the NAT64 and DS-Lite
        // gateways live there), multicast, and the reserved block with the broadcast address:
        // none is a server on the internet.
        if (in(0x64400000, 10) || in(0xc6120000, 15) || in(0xc0000000, 24) || in(0xe0000000, 4) ||
            in(0xf0000000, 4))
            return AddressScope::Private;
        return AddressScope::Public;
    }
    if (address.isLoopback() || address == QHostAddress(QHostAddress::AnyIPv6))
        return AddressScope::Loopback;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const auto embeddedV4 = [&bytes](int at) {
        return QHostAddress(quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 |
                            quint32(bytes[at + 2]) << 8 | quint32(bytes[at + 3]));
    };
    // 64:ff9b::/96, the NAT64 prefix: the gateway reaches the IPv4 address in its last four
    // bytes, which decides. (On an IPv6-only network every public site has such an address.)
    static constexpr quint8 nat64[12] = {0x00, 0x64, 0xff, 0x9b};
    if (std::equal(nat64, nat64 + 12, bytes.c))
        return scopeOf(embeddedV4(12));
    // 2002::/16, 6to4: the IPv4 address follows the prefix.
    if (bytes[0] == 0x20 && bytes[1] == 0x02)
        return scopeOf(embeddedV4(2));
    const bool localNat64 = bytes[0] == 0x00 && bytes[1] == 0x64 && bytes[2] == 0xff &&
                            bytes[3] == 0x9b && bytes[4] == 0x00 &&
                            bytes[5] == 0x01;                             // 64:ff9b:1::/48
    const bool uniqueLocal = (bytes[0] & 0xfe) == 0xfc;                   // fc00::/7
    const bool linkLocal = bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80; // fe80::/10
    const bool siteLocal = bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0xc0; // fec0::/10
    const bool multicast = bytes[0] == 0xff;                              // ff00::/8
    return localNat64 || uniqueLocal || linkLocal || siteLocal || multicast ? AddressScope::Private
                                                                            : AddressScope::Public;
}

std::optional<AddressScope> literalScope(const QString& host) {
    QString name = host.toLower();
    if (name.endsWith(u'.')) // "localhost." and "127.0.0.1." name the same place
        name.chop(1);
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    if (name == u"localhost" || name.endsWith(u".localhost"))
        return AddressScope::Loopback;
    // A URL already reads the other IPv4 spellings (2130706433, 0x7f000001, 127.1) as an address.
    const QUrl asHost(QStringLiteral("http://") +
                      (name.contains(u':') ? u'[' + name + u']' : name) + u'/');
    QHostAddress address;
    if (!address.setAddress(asHost.isValid() ? asHost.host() : name))
        return std::nullopt;
    return scopeOf(address);
}

bool pointsAtLocalPort(const QUrl& url, int port) {
    const int defaultPort = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
    return url.port(defaultPort) == port && literalScope(url.host()) == AddressScope::Loopback;
}

} // namespace kvt
