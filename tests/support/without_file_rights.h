#pragma once

#include <cstring>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kvt::test {

// While it lives, the calling thread, and the threads it starts meanwhile, meet the refusals a
// file's permission bits say, as any user would, even when the test runs as root: it gives up
// the rights to read, write and search any file (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) and
// takes them back when it goes. Capabilities are a thread's own, so the stores must do the I/O
// in question on this thread or on one started after this object.
class WithoutFileRights {
public:
    WithoutFileRights() {
        if (::syscall(SYS_capget, &m_header, m_before) != 0)
            return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, m_before, sizeof reduced);
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutFileRights() {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_before);
    }
    WithoutFileRights(const WithoutFileRights&) = delete;
    WithoutFileRights& operator=(const WithoutFileRights&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_before[2]{};
    bool m_dropped = false;
};

} // namespace kvt::test
