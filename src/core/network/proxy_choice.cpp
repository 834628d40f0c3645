/*
 * Turns the stored proxy settings into the QNetworkProxy that downloads use, and reports when a
 * chosen proxy is not complete yet. Both functions read the mode the same way: "none", "http" and
 * "socks5" are recognised, and any other mode means the system's proxy.
 */
#include "core/network/proxy_choice.h"

#include "core/settings/settings_store.h"

namespace kvt {

QNetworkProxy proxyChoice(const SettingsStore& settings) {
    const QString& mode = settings.proxyMode();
    if (mode == QLatin1String("none"))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    if (mode != QLatin1String("http") && mode != QLatin1String("socks5"))
        return QNetworkProxy(QNetworkProxy::DefaultProxy);
    const auto type =
        mode == QLatin1String("http") ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy;
    QNetworkProxy proxy(type, settings.proxyHost(), quint16(settings.proxyPort()));
    // The password is set only together with a user; a password with no user is ignored.
    if (!settings.proxyUser().isEmpty()) {
        proxy.setUser(settings.proxyUser());
        proxy.setPassword(settings.proxyPassword());
    }
    return proxy;
}

QString proxyChoiceProblem(const SettingsStore& settings) {
    const QString& mode = settings.proxyMode();
    if (mode != QLatin1String("http") && mode != QLatin1String("socks5"))
        return {};
    if (settings.proxyHost().isEmpty())
        return QStringLiteral("Enter the proxy's host: until then downloads cannot start.");
    return {};
}

} // namespace kvt
