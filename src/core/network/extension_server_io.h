#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kvt {

// The loopback HTTP server through which a browser extension hands links over.
class ExtensionServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(int port READ port NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY changed)
    Q_PROPERTY(QString baseUrl READ baseUrl NOTIFY changed)

public:
    static constexpr int defaultPort = 8765;
    using AddCallback =
        std::function<void(const QString& link, const std::optional<QString>& fileName)>;

    explicit ExtensionServer(AddCallback onAdd, QObject* parent = nullptr);
    ~ExtensionServer() override;

    // True when listening afterwards; false when the bind failed or after dispose().
    QCoro::Task<bool> start(int port);
    QCoro::Task<> stop();
    void dispose();

    bool isRunning() const;
    int port() const;
    const std::optional<QString>& lastError() const;
    QString lastErrorText() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

signals:
    void changed();
};

} // namespace kvt
