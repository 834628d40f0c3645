#pragma once

// When a file is put in place in a folder (renamed over the old one, or linked in as a new file),
// seen from a thread of its own through inotify (Linux), so that a figure does not wait for the
// event loop of the program measured.

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

class FileWatch {
public:
    using Clock = std::chrono::steady_clock;

    FileWatch(const QString& folder, const QString& name) : m_name(name.toUtf8()) {
        m_fd = inotify_init1(IN_CLOEXEC);
        if (m_fd >= 0)
            inotify_add_watch(m_fd, folder.toUtf8().constData(), IN_MOVED_TO | IN_CREATE);
        m_thread = QThread::create([this] { run(); });
        m_thread->start();
    }
    ~FileWatch() {
        m_stop = true;
        m_thread->wait();
        delete m_thread;
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_fd >= 0; }
    // Replacements seen so far, and the moment of the last.
    int count() const { return m_count.load(); }
    Clock::time_point last() const { return Clock::time_point(Clock::duration(m_last.load())); }

private:
    void run() {
        alignas(inotify_event) char buffer[4096];
        while (!m_stop) {
            // Looks at m_stop now and then; the events themselves wake it at once.
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            const auto now = Clock::now().time_since_epoch().count();
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && m_name == event->name) {
                    m_last = now;
                    ++m_count;
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    QByteArray m_name;
    int m_fd = -1;
    QThread* m_thread = nullptr;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_count = 0;
    std::atomic<Clock::rep> m_last = 0;
};
