/*
 * Emits reachable when the system's network report goes from a known offline state back to online.
 * system() marks a watch as allowed to use QNetworkInformation; watch() then loads a backend once
 * and connects to its reachability changes, comparing each one with the state before it.
 */
#include "core/network/network_watch.h"

#include <QNetworkInformation>

namespace kvt {

std::shared_ptr<NetworkWatch> NetworkWatch::system() {
    auto watch = std::make_shared<NetworkWatch>();
    watch->m_system = true;
    return watch;
}

void NetworkWatch::watch() {
    if (!m_system || m_watching)
        return;
    // This is set before loading, so a failed load is not tried again on later calls.
    m_watching = true;
    // The platform's own backend first; on a desktop without one (no NetworkManager on the
    // bus) any backend that reports reachability.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information || !information->supports(QNetworkInformation::Feature::Reachability))
        return;
    using Reachability = QNetworkInformation::Reachability;
    auto last = std::make_shared<Reachability>(information->reachability());
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this, last](Reachability now) {
                // Disconnected to Online emits; Unknown to Online does not, so a backend's first
                // report sets off no retries.
                const bool cameBack = now == Reachability::Online &&
                                      *last != Reachability::Online &&
                                      *last != Reachability::Unknown;
                *last = now;
                if (cameBack)
                    emit reachable();
            });
}

} // namespace kvt
