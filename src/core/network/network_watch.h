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

    // Begins watching; called when a download first waits for the network. Loading the
    // system's backend takes a dozen milliseconds and a connection to the system bus, which
    // neither the start of the application nor a download that never fails needs to wait for.
    void watch();

signals:
    // The system reports the network reachable after it was not.
    void reachable();

private:
    bool m_system = false;
    bool m_watching = false;
};

} // namespace kvt
