#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

namespace kvt::test {

// A throwaway certificate and key for 127.0.0.1, made with the openssl tool in `folder` when
// a test asks for one; nothing is kept between runs. `error` tells why there is none.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QString error;

    static TestCertificate make(const QString& folder);
    bool isNull() const { return certificate.isNull() || key.isNull(); }
};

// While it lives, the process's default TLS configuration also trusts `certificate`: the
// clients a test creates meanwhile accept a server that shows it. The configuration before is
// put back when it goes, so no other test trusts the throwaway certificate.
class TrustedCertificate {
public:
    explicit TrustedCertificate(const QSslCertificate& certificate);
    ~TrustedCertificate();
    TrustedCertificate(const TrustedCertificate&) = delete;
    TrustedCertificate& operator=(const TrustedCertificate&) = delete;

private:
    QSslConfiguration m_before;
};

} // namespace kvt::test
