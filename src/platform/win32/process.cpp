#include "platform/process.h"

#include <windows.h>

#include <string>
#include <system_error>
#include <thread>

#include "platform/last_line.h"
#include "platform/self.h"
#include "platform/win32/win_text.h"
#include "text.h"

namespace tw::platform {

namespace {

// One argument quoted so that CommandLineToArgvW and the C runtime give it
// back unchanged: quotes only where needed; backslashes doubled only where
// they precede a quote (an inner one or the closing one).
void append_quoted(std::wstring& out, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        out += arg;
        return;
    }
    out += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
}

std::wstring command_line(const std::wstring& program, const std::vector<std::string>& args) {
    std::wstring line;
    append_quoted(line, program);
    for (const auto& a : args) {
        line += L' ';
        append_quoted(line, widen(a));
    }
    return line;
}

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void reset() {
        if (h) CloseHandle(h);
        h = nullptr;
    }
    HANDLE release() {
        HANDLE v = h;
        h = nullptr;
        return v;
    }
};

// An attribute list that lets exactly the given handles be inherited.
class InheritList {
  public:
    InheritList(HANDLE* handles, std::size_t count) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        buf_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return;
        }
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                       count * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }
    ~InheritList() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::string buf_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Reads pipe until every writer has gone, on a detached thread that then
// closes it. False (last error set) when the thread cannot be started; the
// handle then still belongs to the caller.
bool read_stream_in_background(HANDLE pipe, std::shared_ptr<StreamTail> tail) {
    try {
        std::thread([pipe, tail = std::move(tail)] {
            char buf[16384];
            DWORD got = 0;
            while (ReadFile(pipe, buf, sizeof buf, &got, nullptr))
                if (got > 0) tail->take(buf, got);
            CloseHandle(pipe);
            tail->finish();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

}  // namespace

struct Process::Impl {
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    DWORD pid = 0;
    std::shared_ptr<StreamTail> err_tail;

    ~Impl() {
        if (thread) CloseHandle(thread);
        if (process) CloseHandle(process);
    }
};

Process::Process() = default;
Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

std::uint32_t Process::pid() const {
    return impl_ ? impl_->pid : 0;
}

void Process::drain_stderr() {
    if (!impl_ || !impl_->err_tail || !impl_->process) return;
    if (WaitForSingleObject(impl_->process, 0) != WAIT_OBJECT_0) return;
    impl_->err_tail->wait_finished(std::chrono::seconds(1));
}

std::string Process::last_stderr_line() const {
    if (!impl_ || !impl_->err_tail) return {};
    return impl_->err_tail->get();
}

std::optional<int> Process::try_wait() {
    if (!impl_ || !impl_->process) return std::nullopt;
    if (WaitForSingleObject(impl_->process, 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(impl_->process, &code)) return -1;
    return static_cast<int>(code);
}

void Process::terminate_and_wait() {
    if (!impl_ || !impl_->process) return;
    // Waits without limit, as the engine needs; the termination is asked
    // again every second because wine can lose one that arrives while the
    // child is still starting up.
    do {
        TerminateProcess(impl_->process, 1);
    } while (WaitForSingleObject(impl_->process, 1000) == WAIT_TIMEOUT);
}

std::filesystem::path own_executable() {
    return current_exe();
}

Result<Process> start_process(const std::filesystem::path& exe,
                              const std::vector<std::string>& args) {
    if (exe.empty()) return error(system_text(ERROR_FILE_NOT_FOUND));
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr));
    Handle null_out(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr));
    if (!null_in.h || !null_out.h) return error(system_text(GetLastError()));
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &inherit, 0)) return error(system_text(GetLastError()));
    Handle err_read(r), err_write(w);
    // The read end stays here.
    SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);

    HANDLE inherited[3] = {null_in.h, null_out.h, err_write.h};
    InheritList list(inherited, 3);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = null_in.h;
    si.StartupInfo.hStdOutput = null_out.h;
    si.StartupInfo.hStdError = err_write.h;
    DWORD flags = CREATE_NO_WINDOW;
    if (list.get()) {
        si.lpAttributeList = list.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    } else {
        si.StartupInfo.cb = sizeof(STARTUPINFOW);
    }

    std::wstring program = exe.wstring();
    std::wstring line = command_line(program, args);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &si.StartupInfo, &pi)) {
        return error(system_text(GetLastError()));
    }
    // The child holds its own copy of the write end; with ours closed, the
    // reader sees the pipe break once the child (and whatever inherited
    // it) has gone.
    err_write.reset();
    auto impl = std::make_unique<Process::Impl>();
    impl->process = pi.hProcess;
    impl->thread = pi.hThread;
    impl->pid = pi.dwProcessId;
    impl->err_tail = std::make_shared<StreamTail>();
    if (!read_stream_in_background(err_read.h, impl->err_tail)) {
        DWORD err = GetLastError();
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
        return error(system_text(err));
    }
    err_read.release();  // the reader owns it now
    return Process(std::move(impl));
}

std::string path_argument(const std::filesystem::path& path) {
    return path_to_utf8(path);
}

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::wstring line = command_line(program.wstring(), args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // A full path is started as that file; only a bare program name goes
    // through the system's program search.
    const wchar_t* application = program.is_absolute() ? program.c_str() : nullptr;
    if (!CreateProcessW(application, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &si, &pi)) {
        return error(system_text(GetLastError()));
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return Ok{};
}

std::optional<std::filesystem::path> user_temp_folder() {
    using Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
    Fn fn = nullptr;
    if (HMODULE k = GetModuleHandleW(L"kernel32.dll")) {
        fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(k, "GetTempPath2W")));
    }
    if (!fn) fn = GetTempPathW;
    wchar_t buf[MAX_PATH + 2];
    DWORD n = fn(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH + 1) return std::nullopt;
    return std::filesystem::path(std::wstring(buf, n));
}

bool harden_library_search() {
    // Looked up: older systems without the update that brought it have
    // only SetDllDirectoryW, which at least drops the current directory.
    using Fn = BOOL(WINAPI*)(DWORD);
    Fn fn = nullptr;
    if (HMODULE k = GetModuleHandleW(L"kernel32.dll")) {
        fn = reinterpret_cast<Fn>(
            reinterpret_cast<void*>(GetProcAddress(k, "SetDefaultDllDirectories")));
    }
    const bool dropped_cwd = SetDllDirectoryW(L"") != FALSE;
    if (fn == nullptr) return dropped_cwd;
    return fn(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) != FALSE;
}

std::string last_error_text() {
    return system_text(GetLastError());
}

}  // namespace tw::platform
