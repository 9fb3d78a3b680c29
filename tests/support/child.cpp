/*
 * Launches a program with its output sent to two files, then lets the caller poll it, wait for it
 * or end it. The same interface has two implementations, one on Win32 process handles and one on
 * posix_spawn and waitpid. Each constructor prepares the environment, arguments and standard
 * streams before the launch. If the launch fails, started() is false, pid() is 0, and waiting or
 * killing returns at once.
 */
#include "child.h"

#include <thread>

#include "text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace tw::test {
namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

std::wstring wide(std::string_view s) {
    // wchar_t has 16 bits on Windows, so copying unit by unit keeps surrogate pairs intact.
    std::u16string u = utf8_to_utf16(s);
    return std::wstring(u.begin(), u.end());
}

// Quotes one argument so that CommandLineToArgvW and the C runtime give it
// back unchanged.
void append_quoted(std::wstring& cmd, const std::wstring& arg) {
    // An empty argument must take the quoted path, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        cmd += arg;
        return;
    }
    cmd += L'"';
    for (auto it = arg.begin();; ++it) {
        std::size_t slashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++slashes;
        }
        if (it == arg.end()) {
            // The closing quote comes next, so trailing backslashes are doubled to keep them from
            // escaping it.
            cmd.append(slashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Backslashes are special only in front of a quote: n of them become 2n, plus one to
            // escape the quote itself. One backslash and a quote thus become three backslashes and
            // a quote.
            cmd.append(slashes * 2 + 1, L'\\');
        } else {
            cmd.append(slashes, L'\\');
        }
        cmd += *it;
    }
    cmd += L'"';
}

HANDLE inheritable_file(const fs::path& p, bool write) {
    // TRUE makes the handle inheritable, without which the child could not use it as a standard
    // stream. The sharing flags below let the parent read an output file while the child still has
    // it open.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(p.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

struct Child::Impl {
    PROCESS_INFORMATION pi{};
    bool started = false;
};

Child::Child(const fs::path& exe, const std::vector<std::string>& args,
             const std::vector<EnvChange>& env)
    : impl_(std::make_unique<Impl>()) {
    std::wstring cmd;
    append_quoted(cmd, exe.wstring());
    for (const auto& a : args) {
        cmd += L' ';
        append_quoted(cmd, wide(a));
    }
    // The environment block: this process's, with the changes applied.
    std::vector<std::wstring> vars;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p != 0; p += wcslen(p) + 1) vars.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : env) {
        std::wstring key = wide(name) + L"=";
        // The key includes the "=", so changing PATH leaves PATHEXT alone. Case is ignored, as
        // Windows does for variable names. Removing first means that a new value replaces the old
        // one instead of duplicating it.
        std::erase_if(vars, [&](const std::wstring& v) {
            return _wcsnicmp(v.c_str(), key.c_str(), key.size()) == 0;
        });
        if (value) vars.push_back(key + wide(*value));
    }
    std::wstring block;
    // Each variable ends with a NUL, and one more NUL ends the block.
    for (const auto& v : vars) block += v + L'\0';
    block += L'\0';

    HANDLE in = inheritable_file(L"NUL", false);
    HANDLE out = inheritable_file(dir_ / "stdout", true);
    HANDLE err = inheritable_file(dir_ / "stderr", true);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    // CreateProcessW may write into the command line, so it gets the string's own buffer. With no
    // application name given, the program is taken from the first quoted token.
    impl_->started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE,
                                    CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, block.data(),
                                    nullptr, &si, &impl_->pi) != 0;
    // The child holds its own inherited copies, so the parent's can go whether or not the launch
    // worked.
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

Child::~Child() {
    if (!impl_->started) return;
    // Killing needs the process handle, so it comes before the handles are closed; it also ends
    // the process before dir_ is destroyed.
    kill();
    CloseHandle(impl_->pi.hThread);
    CloseHandle(impl_->pi.hProcess);
}

bool Child::started() const {
    return impl_->started;
}
std::uint32_t Child::pid() const {
    return impl_->started ? impl_->pi.dwProcessId : 0;
}

std::optional<int> Child::wait_for(std::chrono::milliseconds timeout) {
    if (!impl_->started) return std::nullopt;
    if (WaitForSingleObject(impl_->pi.hProcess, static_cast<DWORD>(timeout.count())) !=
        WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(impl_->pi.hProcess, &code);
    return static_cast<int>(code);
}

void Child::kill() {
    if (!impl_->started) return;
    if (WaitForSingleObject(impl_->pi.hProcess, 0) != WAIT_OBJECT_0) {
        // 137 is 128 + 9, the code the POSIX side reports for SIGKILL. Termination is
        // asynchronous, hence the wait that follows.
        TerminateProcess(impl_->pi.hProcess, 137);
        WaitForSingleObject(impl_->pi.hProcess, INFINITE);
    }
}

#else

// pid stays -1 when the launch fails. code is set once the process has been reaped; from then on
// the system may reuse the pid, so it must not be signalled or waited for again.
struct Child::Impl {
    pid_t pid = -1;
    std::optional<int> code;
};

Child::Child(const fs::path& exe, const std::vector<std::string>& args,
             const std::vector<EnvChange>& env)
    : impl_(std::make_unique<Impl>()) {
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) vars.emplace_back(*e);
    for (const auto& [name, value] : env) {
        std::string key = name + "=";
        std::erase_if(vars,
                      [&](const std::string& v) { return v.compare(0, key.size(), key) == 0; });
        if (value) vars.push_back(key + *value);
    }
    std::vector<char*> envp;
    // These pointers refer to the strings in vars, which must not change until posix_spawn
    // returns.
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_s{exe.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string out = (dir_ / "stdout").string();
    const std::string err = (dir_ / "stderr").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The opens take place in the child, on descriptors 0, 1 and 2; the parent's own streams stay
    // as they are.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns 0 on success and an error number otherwise. It does not search PATH, so
    // argv[0] must be a usable path.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) impl_->pid = pid;
    posix_spawn_file_actions_destroy(&fa);
}

Child::~Child() {
    kill();
}

bool Child::started() const {
    return impl_->pid > 0;
}
std::uint32_t Child::pid() const {
    return impl_->pid > 0 ? static_cast<std::uint32_t>(impl_->pid) : 0;
}

std::optional<int> Child::wait_for(std::chrono::milliseconds timeout) {
    if (impl_->pid <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A stored code skips the loop, so repeated calls give the same answer. The process is checked
    // before the deadline, so a zero timeout still polls once; the sleep can overrun the deadline
    // by about 5 ms.
    while (!impl_->code) {
        int status = 0;
        pid_t r = waitpid(impl_->pid, &status, WNOHANG);
        if (r == impl_->pid) {
            // An exit with 3 gives 3; an end by SIGKILL gives 128 + 9 = 137.
            impl_->code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return impl_->code;
}

void Child::kill() {
    if (impl_->pid <= 0 || impl_->code) return;
    ::kill(impl_->pid, SIGKILL);
    int status = 0;
    // This blocking wait reaps the process, so no zombie remains, and the stored code lets a later
    // wait_for answer without calling waitpid.
    if (waitpid(impl_->pid, &status, 0) == impl_->pid) {
        impl_->code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}

#endif

std::string Child::stdout_text() const {
    return read_file(dir_ / "stdout");
}
std::string Child::stderr_text() const {
    return read_file(dir_ / "stderr");
}

}  // namespace tw::test
