#pragma once

#include "core/system/instance_place.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;

namespace kvt::host {

// The place's names are computed with the application's, so that the extension's host finds
// them too.
using kvt::defaultInstanceKey;
using kvt::InstancePlace;
using kvt::instancePlace;

// Keeps KVT to one process per user. The first process listens on a local socket; a later one
// asks it to show its window and then leaves. Only a peer of the same user is listened to, in
// either direction.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        // This process is the one KVT; it runs.
        First,
        // Another KVT of this user runs and was asked to show its window; this process should exit.
        HandedOver,
        // Another KVT of this user holds the lock or the socket but does not answer; this process
        // should not run beside it.
        Unreachable,
        // The guard could not be set up (no private folder, the lock cannot be written); this
        // process runs without it. errorString() says why.
        Unguarded,
    };
    Q_ENUM(Claim)

    explicit SingleInstance(InstancePlace place, QObject* parent = nullptr);

    // Decides this process's role. Blocking, meant for start-up before the event loop runs.
    Claim claim();

    // Whether this process listens for later starts.
    bool isListening() const { return server_.isListening(); }
    QString errorString() const { return errorString_; }

signals:
    // A later start asked the running KVT to show its window.
    void showRequested();

private:
    enum class Answer { NoListener, Confirmed, Silent, Foreign };
    Answer askRunningToShow(int timeoutMs);
    void listen();
    void serve();
    void answer(QLocalSocket* socket);

    InstancePlace place_;
    QLocalServer server_;
    QString errorString_;
};

// Whether the process at the other end of a connected local socket runs as the current user.
bool peerIsSameUser(const QLocalSocket& socket);

} // namespace kvt::host
