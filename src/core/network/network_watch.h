#pragma once

#include <QObject>

#include <memory>

namespace kvt {

// Tells when the network comes back, so that downloads waiting to try again go at once.
class NetworkWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The system's report (QNetworkInformation) where one of its backends loads; otherwise a
    // watch that never reports, and downloads wait out their time.
    static std::shared_ptr<NetworkWatch> system();

signals:
    // The system reports the network reachable after it was not.
    void reachable();
};

} // namespace kvt
