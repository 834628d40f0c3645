#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;

namespace kvt::host {

// The name under which one user's KVT answers: derived from the user and the location of the
// preference store, so two users never meet and two processes never share one saved list.
QString defaultInstanceKey();

// Keeps KVT to one process per user. The first process listens on a local socket; a later one
// asks it to show its window and then leaves.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        // This process is the one KVT (or the only one that could be checked); it runs.
        First,
        // Another KVT runs and was asked to show its window; this process should exit.
        HandedOver,
        // Another KVT holds the name but could not be reached; this process should not run either.
        Unreachable,
    };
    Q_ENUM(Claim)

    explicit SingleInstance(QString key, QObject* parent = nullptr);

    // Decides this process's role. Blocking, meant for start-up before the event loop runs.
    Claim claim();

    // Whether a first instance could open its local server (false only after a failure, which
    // leaves KVT running without the protection).
    bool isListening() const { return server_.isListening(); }
    QString errorString() const { return errorString_; }

signals:
    // A later start asked the running KVT to show its window.
    void showRequested();

private:
    enum class Answer { NoListener, Confirmed, Silent };
    Answer askRunningToShow(int timeoutMs);
    void serve();
    void answer(QLocalSocket* socket);

    QString key_;
    QLocalServer server_;
    QString errorString_;
};

} // namespace kvt::host
