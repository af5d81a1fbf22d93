#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, the superuser's power to read, enter and write any folder is set aside, so
// that a folder's permissions refuse the program run by root (as the tests are on CI) as they
// refuse a user. The capabilities stay permitted and come back at the end.
class FolderPermissionsApply
{
public:
    FolderPermissionsApply()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~FolderPermissionsApply()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    FolderPermissionsApply(const FolderPermissionsApply &) = delete;
    FolderPermissionsApply &operator=(const FolderPermissionsApply &) = delete;

    // Whether permissions now bind this process: it is not the superuser, or its power was
    // set aside.
    bool apply() const { return ::geteuid() != 0 || m_lowered; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};
