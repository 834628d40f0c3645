#include "core/network/address_scope.h"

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
        return AddressScope::Public;
    }
    if (address.isLoopback() || address == QHostAddress(QHostAddress::AnyIPv6))
        return AddressScope::Loopback;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    const bool uniqueLocal = (bytes[0] & 0xfe) == 0xfc;                   // fc00::/7
    const bool linkLocal = bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80; // fe80::/10
    return uniqueLocal || linkLocal ? AddressScope::Private : AddressScope::Public;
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
