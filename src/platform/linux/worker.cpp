/*
 * Gives worker processes their Linux services: checking and loading a shared library, watching the
 * parent process, and handling signals and standard error. is_loadable_library judges a file by
 * its ELF header alone, whereas load_library maps it and runs its initialisers. ParentWatch::open
 * picks a pidfd or signal probing once, and wait_for_end and the destructor follow that choice
 * through handle_.
 */
#include "platform/worker.h"

#include <dlfcn.h>
#include <elf.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/outside_file.h"

namespace tw::platform {
namespace fs = std::filesystem;

std::string_view steam_api_file_name() {
    return "libsteam_api.so";
}

// Windows games run through the compatibility layer ship steam_api64.dll,
// which cannot load here; one native game's library serves every AppID.
Msg steam_api_missing_advice() {
    return Msg::advice_library_linux;
}

std::span<const std::string_view> steam_api_known_locations() {
    return {};
}

Result<Library> load_library(const fs::path& file) {
    // RTLD_NOW makes an unresolved symbol fail here with a message instead of at a later call;
    // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded afterwards.
    void* lib = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* why = ::dlerror();
        return error(why != nullptr ? why : "dlopen failed");
    }
    return lib;
}

void* find_export(Library lib, const char* name) {
    return ::dlsym(lib, name);
}

bool is_loadable_library(const fs::path& file) {
    Elf64_Ehdr h{};
    // Files over 1 GiB are refused; a file shorter than the header fails the size comparison
    // below.
    auto in = OutsideFile::open(file, std::uint64_t{1} << 30);
    if (!in || in->read_at(0, reinterpret_cast<char*>(&h), sizeof h) != sizeof h) return false;
    if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return false;
    if (h.e_ident[EI_CLASS] != ELFCLASS64) return false;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (h.e_ident[EI_DATA] != ELFDATA2LSB) return false;
#else
    if (h.e_ident[EI_DATA] != ELFDATA2MSB) return false;
#endif
    // Shared objects are ET_DYN; relocatable objects and fixed-address executables stop here.
    if (h.e_type != ET_DYN) return false;
#if defined(__x86_64__)
    return h.e_machine == EM_X86_64;
#elif defined(__aarch64__)
    return h.e_machine == EM_AARCH64;
#else
    return true;
#endif
}

// handle_ is a pidfd; -2 marks a kernel without pidfd_open, where the
// process is probed with signal 0 instead.
namespace {
constexpr std::intptr_t kProbe = -2;

bool process_gone(std::uint32_t pid) {
    // Only ESRCH proves the process gone: EPERM means that it exists but may not be signalled.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}
}  // namespace

std::unique_ptr<ParentWatch> ParentWatch::open(std::uint32_t pid) {
    // kill takes 0 and negative values as process groups or wider; 4294967295, for instance, would
    // become -1 and address every process it may signal.
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return nullptr;
    std::unique_ptr<ParentWatch> w(new ParentWatch());
    w->pid_ = pid;
    long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u);
    if (fd >= 0) {
        w->handle_ = fd;
        return w;
    }
    // Only a missing system call leads to probing; any other error, such as a parent that has
    // already ended, gives null. errno is tested first because process_gone overwrites it.
    if (errno != ENOSYS || process_gone(pid)) return nullptr;
    w->handle_ = kProbe;
    return w;
}

ParentWatch::~ParentWatch() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool ParentWatch::wait_for_end(unsigned timeout_ms) {
    using clock = std::chrono::steady_clock;
    // Probing sleeps for the whole timeout before it looks, so an end is noticed up to timeout_ms
    // late.
    if (handle_ == kProbe) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return process_gone(pid_);
    }
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Recomputed on each pass, so that a wait interrupted by signals still ends at the first
        // deadline. Once the time is used up, poll gets 0 and just looks.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        struct pollfd p {};
        p.fd = static_cast<int>(handle_);
        p.events = POLLIN;
        int r = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        // A pidfd becomes readable when its process ends.
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) {
            // Never spin: a failing wait still paces the pump.
            std::this_thread::sleep_until(deadline);
            return false;
        }
    }
}

void ignore_broken_pipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

void ignore_terminal_interrupts() {
    ::signal(SIGINT, SIG_IGN);
}

// A write may take only part of the bytes, so the rest is tried again; on a real error the
// remainder is dropped, as there is nowhere left to report it.
void write_stderr(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace tw::platform
