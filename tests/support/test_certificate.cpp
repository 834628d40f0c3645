#include "support/test_certificate.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace kvt::test {

TestCertificate TestCertificate::make(const QString& folder) {
    TestCertificate made;
    const QString certificateFile = QDir(folder).filePath(QStringLiteral("loopback.crt"));
    const QString keyFile = QDir(folder).filePath(QStringLiteral("loopback.key"));
    QProcess openssl;
    // Merged channels let `readAll()` below include openssl's error text in `error`.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // A self-signed certificate that names the loopback address, good for one day.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                   keyFile, QStringLiteral("-out"), certificateFile});
    // Fails on a start failure or timeout after 60 s, a crash, or a nonzero exit code.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        made.error = QStringLiteral("openssl could not make a certificate: %1 %2")
                         .arg(openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()));
        return made;
    }
    QFile certificate(certificateFile);
    QFile key(keyFile);
    // Both files must open; either one failing leaves certificate and key null.
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        made.error = QStringLiteral("the certificate openssl made cannot be read");
        return made;
    }
    made.certificate = QSslCertificate(certificate.readAll(), QSsl::Pem);
    // Read as an EC key, matching the `-newkey ec` request above.
    made.key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
    // Bad PEM leaves the certificate or key null, which `isNull()` catches.
    if (made.isNull())
        made.error = QStringLiteral("the certificate openssl made does not read as one");
    return made;
}

// The configuration is saved before the change, so the destructor restores exactly what was there.
// If several instances are nested, they must be destroyed in reverse order.
TrustedCertificate::TrustedCertificate(const QSslCertificate& certificate)
    : m_before(QSslConfiguration::defaultConfiguration()) {
    QSslConfiguration trusting = m_before;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

TrustedCertificate::~TrustedCertificate() {
    QSslConfiguration::setDefaultConfiguration(m_before);
}

} // namespace kvt::test
