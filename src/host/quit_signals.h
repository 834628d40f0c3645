#pragma once

#include <QObject>

class QSocketNotifier;

namespace kvt::host {

// Ends the event loop normally when the process is asked to stop (SIGTERM, SIGINT, SIGHUP), so
// that everything still held in memory, the preference store above all, is written out as on
// any other quit. A signal handler may do almost nothing, so it only writes a byte into a socket
// pair; the event loop reads it and quits. One instance per process; no-op where there are no
// POSIX signals.
class QuitOnSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitOnSignals(QObject* parent = nullptr);
    ~QuitOnSignals() override;
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    bool isActive() const { return notifier_ != nullptr; }

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace kvt::host
