#include "steam_process.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "steam_api.h"
#include "text.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <tlhelp32.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace tw::test {

namespace fs = std::filesystem;

fs::path fake_steam_path() {
    return path_from_utf8(TW_FAKE_STEAM_PATH);
}

std::string_view steam_exe_name() {
#ifdef _WIN32
    return "steam.exe";
#else
    return "steam";
#endif
}

std::string foreign_steam_client() {
    if (!is_steam_running()) return {};
    std::string why = "a process named \"" + std::string(steam_exe_name()) +
                      "\" that is none of this test's runs on this machine";
    // Only the presence of the variable counts, so an empty value has the same effect as any
    // other.
    if (std::getenv("TW_SHARED_PIDS") != nullptr)
        why += ", and no private process namespace could be made for the test";
    return why + "; the test needs none beside its own, so it is skipped";
}

// ---- the lock ---------------------------------------------------------------

namespace {

std::mutex g_lock_mutex;
// Live SteamFixtureLock objects in this process, guarded by g_lock_mutex. The machine lock is held
// while this is above 0.
int g_lock_holders = 0;
#ifdef _WIN32
HANDLE g_lock_handle = nullptr;
#else
int g_lock_fd = -1;
#endif

void acquire_machine_lock() {
#ifdef _WIN32
    // A mutex: when a test program dies holding it, the next waiter gets it.
    g_lock_handle = CreateMutexW(nullptr, FALSE, L"Local\\TarnWickTestSteamFixture");
    if (g_lock_handle != nullptr) WaitForSingleObject(g_lock_handle, INFINITE);
#else
    const auto file = fs::temp_directory_path() / "tarn-wick-test-steam-fixture.lock";
    // An flock belongs to the open file description, which a child process would share.
    // Close-on-exec keeps a started program from holding the lock after this process has released
    // it.
    g_lock_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (g_lock_fd >= 0)
        while (::flock(g_lock_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
#endif
}

void release_machine_lock() {
#ifdef _WIN32
    if (g_lock_handle != nullptr) {
        // Windows lets only the owning thread release a mutex, so the last holder has to go on the
        // thread that created the first.
        ReleaseMutex(g_lock_handle);
        CloseHandle(g_lock_handle);
        g_lock_handle = nullptr;
    }
#else
    if (g_lock_fd >= 0) {
        ::close(g_lock_fd);  // releases the flock
        g_lock_fd = -1;
    }
#endif
}

}  // namespace

SteamFixtureLock::SteamFixtureLock() {
    std::lock_guard lock(g_lock_mutex);
    // With a FakeSteam and a SteamFolderFixture in one test the count goes 1, 2, and only the
    // first step takes the machine lock. g_lock_mutex stays held during that wait, so a second
    // thread cannot count itself in before the lock is really there.
    if (g_lock_holders++ == 0) acquire_machine_lock();
}

SteamFixtureLock::~SteamFixtureLock() {
    std::lock_guard lock(g_lock_mutex);
    if (--g_lock_holders == 0) release_machine_lock();
}

// ---- the process ------------------------------------------------------------

#ifdef _WIN32

namespace {

// Whether the process list shows pid, under name when name is not empty.
bool listed(DWORD pid, const std::wstring& name) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W e{};
    // Process32FirstW fails unless the size is filled in beforehand.
    e.dwSize = sizeof e;
    bool found = false;
    for (BOOL more = Process32FirstW(snap, &e); more && !found; more = Process32NextW(snap, &e))
        found = e.th32ProcessID == pid && (name.empty() || name == e.szExeFile);
    CloseHandle(snap);
    return found;
}

// Polls up to 1000 times with 10 ms between, so it gives up after roughly 10 seconds and returns
// false.
template <class F>
bool wait_until(F&& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

HANDLE kill_on_close_job() {
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        if (j != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
            info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(j, JobObjectExtendedLimitInformation, &info, sizeof info);
        }
        return j;
    }();
    return job;
}

}  // namespace

struct FakeSteam::Impl {
    HANDLE process = nullptr;
    DWORD pid = 0;
};

FakeSteam::FakeSteam(std::string_view exe_name) : impl_(std::make_unique<Impl>()) {
    const fs::path exe = dir_.path() / path_from_utf8(exe_name);
    std::error_code ec;
    fs::copy_file(fake_steam_path(), exe, ec);
    if (ec) return;
    // CreateProcessW may write into the command line, so it needs a mutable buffer; the quotes
    // keep a path with spaces together as one argument.
    std::wstring cmd = L"\"" + exe.native() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &si, &pi))
        return;
    CloseHandle(pi.hThread);
    if (HANDLE job = kill_on_close_job()) AssignProcessToJobObject(job, pi.hProcess);
    impl_->process = pi.hProcess;
    impl_->pid = pi.dwProcessId;
    const std::wstring name = exe.filename().native();
    // A new process may not be in the list yet, so this waits for it. If it never shows, it is
    // ended and running() is false.
    if (!wait_until([&] { return listed(impl_->pid, name); })) stop();
}

// Members go in reverse order after stop(): the folder is deleted once the executable no longer
// runs, and the lock is released last.
FakeSteam::~FakeSteam() {
    stop();
}

bool FakeSteam::running() const {
    return impl_->process != nullptr;
}
std::uint32_t FakeSteam::pid() const {
    return impl_->pid;
}

void FakeSteam::stop() {
    if (impl_->process == nullptr) return;
    TerminateProcess(impl_->process, 1);
    WaitForSingleObject(impl_->process, 30000);
    CloseHandle(impl_->process);
    impl_->process = nullptr;
    // The wait goes by pid alone, under whatever name. The pid is kept afterwards, so here pid()
    // still gives the old number once the process has ended.
    wait_until([&] { return !listed(impl_->pid, L""); });
}

#else

struct FakeSteam::Impl {
    pid_t pid = -1;
};

FakeSteam::FakeSteam(std::string_view exe_name) : impl_(std::make_unique<Impl>()) {
    const fs::path exe = dir_.path() / path_from_utf8(exe_name);
    std::error_code ec;
    fs::copy_file(fake_steam_path(), exe, ec);
    if (ec) return;
    fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add, ec);

    // The pipe closes on a successful exec (close-on-exec): once read sees
    // its end, /proc/PID/comm already carries the new name.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // Taken before the fork so the child can compare. The death signal only covers a parent that
    // ends after prctl; if it ended earlier, getppid() already differs and the child leaves by
    // itself.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::close(fds[0]);
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        int err = errno;
        (void)!::write(fds[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return;
    }
    // The parent's write end is closed by now, otherwise read would never see the end of the pipe.
    // A result of 0 means exec succeeded; sizeof err bytes mean the child sent its errno.
    int err = 0;
    ssize_t n;
    do {
        n = ::read(fds[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    // Stored before the check because stop() needs the pid to reap a child whose exec failed.
    impl_->pid = pid;
    if (n != 0) stop();  // exec failed
}

FakeSteam::~FakeSteam() {
    stop();
}

bool FakeSteam::running() const {
    return impl_->pid > 0;
}
std::uint32_t FakeSteam::pid() const {
    return impl_->pid > 0 ? static_cast<std::uint32_t>(impl_->pid) : 0;
}

void FakeSteam::stop() {
    // This guard matters: kill with pid -1 would signal every process the user may signal. It also
    // makes a second stop() harmless, as when the destructor follows an explicit call.
    if (impl_->pid <= 0) return;
    ::kill(impl_->pid, SIGKILL);
    // Reaped, so that not even a zombie with its comm stays in /proc.
    while (::waitpid(impl_->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    impl_->pid = -1;
}

#endif

// ---- the recorded folder ----------------------------------------------------

#ifdef _WIN32

struct SteamFolderFixture::Saved {
    // Stays false when there was no SteamPath value, which tells the destructor to delete the
    // value instead of restoring it.
    bool existed = false;
    DWORD type = 0;
    std::vector<BYTE> bytes;
};

SteamFolderFixture::SteamFolderFixture(const std::optional<std::string>& folder)
    : saved_(std::make_unique<Saved>()) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", 0, nullptr, 0,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    DWORD size = 0;
    // The first query passes no buffer and only learns type and size; the second fetches the
    // bytes.
    if (RegQueryValueExW(key, L"SteamPath", nullptr, &saved_->type, nullptr, &size) ==
        ERROR_SUCCESS) {
        saved_->bytes.resize(size);
        saved_->existed = RegQueryValueExW(key, L"SteamPath", nullptr, &saved_->type,
                                           saved_->bytes.data(), &size) == ERROR_SUCCESS;
        saved_->bytes.resize(size);
    }
    if (folder) {
        std::u16string w = utf8_to_utf16(*folder);
        // The size is in bytes and includes the closing zero: 8 UTF-16 units give (8 + 1) * 2 =
        // 18.
        RegSetValueExW(key, L"SteamPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                       static_cast<DWORD>((w.size() + 1) * 2));
    } else {
        RegDeleteValueW(key, L"SteamPath");
    }
    RegCloseKey(key);
}

SteamFolderFixture::~SteamFolderFixture() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // Type and bytes go back just as they were read, so a value that was not REG_SZ keeps its
    // type.
    if (saved_->existed)
        RegSetValueExW(key, L"SteamPath", 0, saved_->type, saved_->bytes.data(),
                       static_cast<DWORD>(saved_->bytes.size()));
    else
        RegDeleteValueW(key, L"SteamPath");
    RegCloseKey(key);
}

#else

struct SteamFolderFixture::Saved {
    // Empty when HOME was not set at all, which differs from HOME set to an empty string; the
    // destructor unsets it only in the first case.
    std::optional<std::string> home;
};

SteamFolderFixture::SteamFolderFixture(const std::optional<std::string>& folder)
    : saved_(std::make_unique<Saved>()) {
    // Copied into a string, because the setenv below may invalidate the pointer from getenv.
    if (const char* h = std::getenv("HOME")) saved_->home = h;
    std::error_code ec;
    fs::create_directories(home_.path() / ".steam", ec);
    // With nullopt the .steam folder exists but has no steam link in it.
    if (folder) fs::create_directory_symlink(*folder, home_.path() / ".steam" / "steam", ec);
    ::setenv("HOME", home_.path().c_str(), 1);
}

SteamFolderFixture::~SteamFolderFixture() {
    if (saved_->home)
        ::setenv("HOME", saved_->home->c_str(), 1);
    else
        ::unsetenv("HOME");
}

#endif

}  // namespace tw::test
