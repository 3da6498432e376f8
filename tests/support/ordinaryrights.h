#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, the calling thread has none of the rights by which root gets past file
// and shared-memory permissions and owners, as an ordinary user has none: so that a test
// run as root meets another user's files and segments as a user does. Those rights stay
// in the permitted set and come back after. Nothing changes for a user without them.
class OrdinaryRights
{
public:
    OrdinaryRights()
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        for (int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_IPC_OWNER, CAP_SYS_ADMIN})
            lowered[right / 32].effective &= ~(1u << (right % 32));
        dropped = syscall(SYS_capset, &header, lowered) == 0;
    }
    ~OrdinaryRights()
    {
        if (dropped)
            syscall(SYS_capset, &header, saved);
    }
    OrdinaryRights(const OrdinaryRights&) = delete;
    OrdinaryRights& operator=(const OrdinaryRights&) = delete;

private:
    __user_cap_header_struct header = {};
    __user_cap_data_struct saved[2] = {};
    bool dropped = false;
};
