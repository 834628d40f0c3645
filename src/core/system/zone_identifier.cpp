/*
 * Builds the Mark of the Web text and writes it through the win helper on Windows; elsewhere
 * writing returns false. The text always has the zone line and a HostUrl line. A ReferrerUrl line
 * comes between them only when refererFor gives an address that passes streamAddress.
 */
#include "core/system/zone_identifier.h"

#include "core/network/referrer_policy.h"

#ifdef Q_OS_WIN
#include "core/system/windows/zone_identifier_win.h"

#include <QDir>
#endif

namespace kvt {

namespace {

// A web address as the stream holds it: one line, without credentials.
std::optional<QByteArray> streamAddress(const QUrl& url) {
    // Lowercased so the scheme test ignores case.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    // User name and password are stripped; the rest stays fully encoded on one line.
    return url.adjusted(QUrl::RemoveUserInfo).toEncoded(QUrl::FullyEncoded);
}

} // namespace

QByteArray zoneIdentifierText(const QUrl& hostUrl, const std::optional<QString>& page) {
    QByteArray text = "[ZoneTransfer]\r\nZoneId=3\r\n";
    const std::optional<QString> referrer = page ? refererFor(*page, hostUrl) : std::nullopt;
    if (referrer) {
        if (const std::optional<QByteArray> address = streamAddress(QUrl(*referrer)))
            text += "ReferrerUrl=" + *address + "\r\n";
    }
    // A file address that fails streamAddress, such as one without a host or with another scheme,
    // is written as about:internet.
    text += "HostUrl=" + streamAddress(hostUrl).value_or("about:internet") + "\r\n";
    return text;
}

bool writeZoneIdentifier(const QString& path, const QByteArray& text) {
#ifdef Q_OS_WIN
    // Native separators, since the helper appends the stream suffix to the path exactly as given.
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    return win::writeZoneIdentifier(native.c_str(), text.constData(), size_t(text.size()));
#else
    Q_UNUSED(path);
    Q_UNUSED(text);
    return false;
#endif
}

} // namespace kvt
