/*
 * Lets a test inspect and restrict its own Linux process: list its descriptors, leave it only a
 * few spare ones, or make io_uring look unsupported. The descriptor limit is undone when its
 * object goes, whereas the seccomp filter stays until the process ends.
 */
#ifndef _WIN32
#include "own_process.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/io_uring.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>

namespace tw::test {

std::set<int> open_descriptors() {
    std::set<int> fds;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        fds.insert(std::stoi(e.path().filename().string()));
    // The listing includes the iterator's own descriptor, closed by now, so each number is checked
    // again.
    std::set<int> open;
    for (int fd : fds) {
        if (::fcntl(fd, F_GETFD) != -1) open.insert(fd);
    }
    return open;
}

FewDescriptors::FewDescriptors(int spare) {
    const std::set<int> taken = open_descriptors();
    const int highest = taken.empty() ? 2 : *taken.rbegin();
    // open returns the lowest free number, so this plugs every gap up to highest.
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        if (fd > highest) {
            ::close(fd);
            break;
        }
        fillers_.push_back(fd);
    }
    rlimit tight{};
    if (::getrlimit(RLIMIT_NOFILE, &tight) != 0) return;
    saved_limit_ = tight.rlim_cur;
    // The limit is one above the largest allowed number: highest 5 and spare 2 give 8, leaving 6
    // and 7.
    tight.rlim_cur = static_cast<rlim_t>(highest + 1 + spare);
    ok_ = ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
}

FewDescriptors::~FewDescriptors() {
    rlimit limit{};
    if (ok_ && ::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = static_cast<rlim_t>(saved_limit_);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    for (int fd : fillers_) ::close(fd);
}

bool refuse_io_uring() {
    // A matching call number falls through to ENOSYS; others skip one instruction to ALLOW.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // Without no_new_privs, an unprivileged process may not install a filter.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return false;
    io_uring_params p{};
    return ::syscall(SYS_io_uring_setup, 4, &p) == -1 && errno == ENOSYS;
}

}  // namespace tw::test
#endif
