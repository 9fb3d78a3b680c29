/*
 * Starts child processes and follows them to their end. start_process spawns a child whose stderr
 * goes into a pipe; a detached thread reads that pipe into a StreamTail shared with the Process,
 * while the owner polls try_wait or calls terminate_and_wait. Both reap the child and record its
 * exit code, and drain_stderr has an effect only after that. start_detached keeps no handle: it
 * waits just for the shell that launches the program. The rest answers questions about paths,
 * folders and errors.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/last_line.h"
#include "platform/self.h"
#include "text.h"

extern char** environ;

namespace tw::platform {

namespace {

std::string errno_text(int err) {
    return std::system_category().message(err);
}

// Remembers whether init succeeded, so that destroy runs only on an initialised object. Copying is
// off because two owners would destroy it twice.
class SpawnActions {
  public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&a_) == 0; }
    ~SpawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&a_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &a_; }

  private:
    posix_spawn_file_actions_t a_{};
    bool ok_ = false;
};

class SpawnAttr {
  public:
    SpawnAttr() { ok_ = ::posix_spawnattr_init(&a_) == 0; }
    ~SpawnAttr() {
        if (ok_) ::posix_spawnattr_destroy(&a_);
    }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &a_; }

  private:
    posix_spawnattr_t a_{};
    bool ok_ = false;
};

// The pointers lead into the strings of storage, which must stay alive and unchanged until the
// spawn call returns. The closing null ends the list, as exec expects.
std::vector<char*> make_argv(std::vector<std::string>& storage) {
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

// Signals reset to their defaults in the child, and an empty signal mask, so
// that what this process ignores or blocks does not carry over.
int set_default_signals(posix_spawnattr_t* attr) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    int rc = ::posix_spawnattr_setsigdefault(attr, &all);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(attr, &none);
    return rc;
}

// Reads fd until every writer has gone, on a detached thread that owns fd.
// False (errno set) when the thread cannot be started; fd is then still open.
bool read_stream_in_background(int fd, std::shared_ptr<StreamTail> tail) {
    try {
        // The thread holds its own share of the tail, so the Process may be moved or destroyed
        // while reading goes on.
        std::thread([fd, tail = std::move(tail)] {
            char buf[16384];
            for (;;) {
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    tail->take(buf, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    break;
                }
            }
            ::close(fd);
            tail->finish();
        }).detach();
        return true;
    } catch (const std::system_error& e) {
        // The caller turns errno into the error message, so a code of 0, which would read as
        // success, becomes EAGAIN.
        errno = e.code().value() != 0 ? e.code().value() : EAGAIN;
        return false;
    }
}

// A child ended by a signal gives 128 plus the signal's number, as shells report it: SIGKILL (9)
// becomes 137.
int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

struct Process::Impl {
    pid_t pid = -1;
    // Once set, the kernel may give the pid to another process, so it must not be waited for or
    // signalled again; exit_code is valid from then on.
    bool reaped = false;
    int exit_code = 0;
    std::shared_ptr<StreamTail> err_tail;
};

Process::Process() = default;
Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
// Dropping a Process neither kills nor reaps its child; whoever wants it gone calls
// terminate_and_wait first.
Process::~Process() = default;

std::uint32_t Process::pid() const {
    return impl_ ? static_cast<std::uint32_t>(impl_->pid) : 0;
}

void Process::drain_stderr() {
    // Before the child is reaped the pipe may stay open as long as it runs, so there is no point
    // in waiting. Even afterwards a grandchild may hold the write end, hence the time given below.
    if (!impl_ || !impl_->err_tail || !impl_->reaped) return;
    impl_->err_tail->wait_finished(std::chrono::seconds(1));
}

std::string Process::last_stderr_line() const {
    if (!impl_ || !impl_->err_tail) return {};
    return impl_->err_tail->get();
}

std::optional<int> Process::try_wait() {
    if (!impl_ || impl_->pid <= 0) return std::nullopt;
    if (impl_->reaped) return impl_->exit_code;
    int status = 0;
    pid_t r;
    do {
        // With WNOHANG a result of 0 means the child is still running, which falls through to the
        // empty return.
        r = ::waitpid(impl_->pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == impl_->pid) {
        impl_->reaped = true;
        impl_->exit_code = exit_code_of(status);
        return impl_->exit_code;
    }
    if (r < 0) {  // not our child any more: treat as ended
        impl_->reaped = true;
        impl_->exit_code = -1;
        return impl_->exit_code;
    }
    return std::nullopt;
}

void Process::terminate_and_wait() {
    if (!impl_ || impl_->pid <= 0 || impl_->reaped) return;
    // The child is unreaped, so its pid cannot have been reused.
    ::kill(impl_->pid, SIGKILL);
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(impl_->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    impl_->reaped = true;
    impl_->exit_code = r == impl_->pid ? exit_code_of(status) : -1;
}

// The spawned child resolves this link before exec, while it still runs this same program, so it
// finds the right file even if that was renamed or replaced on disk.
std::filesystem::path own_executable() {
    return "/proc/self/exe";
}

Result<Process> start_process(const std::filesystem::path& exe,
                              const std::vector<std::string>& args) {
    if (exe.empty()) return error(errno_text(ENOENT));
    int fds[2];
    // O_CLOEXEC keeps both ends out of children that other threads start meanwhile. The dup2 onto
    // 2 below makes a copy without the flag, which is the one the child keeps.
    if (::pipe2(fds, O_CLOEXEC) != 0) return error(errno_text(errno));
    // write_end must be closed here after the spawn, or the reader would never see end of file.
    const int read_end = fds[0], write_end = fds[1];

    SpawnActions actions;
    SpawnAttr attr;
    // The spawn functions return an error number instead of setting errno. Each step runs only
    // while rc is 0, so the first failure is the one reported and the pipe is closed in one place.
    int rc = actions.ok() && attr.ok() ? 0 : ENOMEM;
    if (rc == 0)
        rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0)
        rc = ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), write_end, 2);
    // Whatever else is open here (even without O_CLOEXEC, from a library)
    // stays out of the child.
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (rc == 0) rc = set_default_signals(attr.get());
    if (rc == 0)
        rc = ::posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    auto self = current_exe();
    // argv[0] shows the program's real path in place of the /proc link when that is known; what
    // gets executed is still exe.
    storage.push_back(self.empty() || exe != own_executable() ? exe.string() : self.string());
    storage.insert(storage.end(), args.begin(), args.end());
    auto argv = make_argv(storage);

    pid_t pid = -1;
    if (rc == 0)
        rc = ::posix_spawn(&pid, exe.c_str(), actions.get(), attr.get(), argv.data(), environ);
    ::close(write_end);
    if (rc != 0) {
        ::close(read_end);
        return error(errno_text(rc));
    }
    auto impl = std::make_unique<Process::Impl>();
    impl->pid = pid;
    impl->err_tail = std::make_shared<StreamTail>();
    if (!read_stream_in_background(read_end, impl->err_tail)) {
        // Saved first, since the clean-up calls below may overwrite errno.
        int err = errno;
        ::kill(pid, SIGKILL);
        // The killed child is reaped here because no Process will exist to do it.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(read_end);
        return error(errno_text(err));
    }
    return Process(std::move(impl));
}

std::string path_argument(const std::filesystem::path& path) {
    return path.native();
}

bool harden_library_search() {
    return true;
}

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    // A short-lived sh starts the program in the background and ends at
    // once; the program is then reparented away from this process, in a
    // session of its own. The command text is fixed: the program and its
    // arguments reach it as positional parameters, never as text to parse.
    SpawnActions actions;
    SpawnAttr attr;
    int rc = actions.ok() && attr.ok() ? 0 : ENOMEM;
    if (rc == 0)
        rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0)
        rc = ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0)
        rc = ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (rc == 0) rc = set_default_signals(attr.get());
    if (rc == 0)
        rc = ::posix_spawnattr_setflags(
            attr.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    // sh takes the program as $0 and the arguments as "$@", quoted so that blanks do not split
    // them: /opt/a with the single argument "b c" still gets one argument.
    std::vector<std::string> storage = {"sh", "-c", "\"$0\" \"$@\" &", program.string()};
    storage.insert(storage.end(), args.begin(), args.end());
    auto argv = make_argv(storage);

    pid_t pid = -1;
    if (rc == 0)
        rc = ::posix_spawn(&pid, "/bin/sh", actions.get(), attr.get(), argv.data(), environ);
    if (rc != 0) return error(errno_text(rc));
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // A status of 0 speaks for sh alone: with the program in the background, its own failure to
    // start does not show here.
    if (r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return Ok{};
    return error("sh: " + std::to_string(r == pid ? exit_code_of(status) : -1));
}

std::optional<std::filesystem::path> user_temp_folder() {
    namespace fs = std::filesystem;
    // The folder must belong to the real user, so root running with another user's HOME gets no
    // folder rather than that user's.
    auto usable = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    };
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/') {
        if (usable(run)) return fs::path(run);
    }
    fs::path cache;
    if (const char* c = std::getenv("XDG_CACHE_HOME"); c && c[0] == '/') {
        cache = c;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        cache = fs::path(home) / ".cache";
    } else {
        return std::nullopt;
    }
    std::error_code ec;
    // The error is not looked at because the check that follows decides, whether the folder was
    // already there, was just made or could not be made.
    fs::create_directories(cache, ec);
    if (!usable(cache)) return std::nullopt;
    return cache;
}

// Call it directly after the failed call, before anything else can change errno.
std::string last_error_text() {
    return errno_text(errno);
}

}  // namespace tw::platform
