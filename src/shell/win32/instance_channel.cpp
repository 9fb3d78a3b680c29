#include "shell/win32/instance_channel.h"

#include <sddl.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/win32/win_text.h"
#include "shell/win32/shell.h"
#include "shell/win32/single_instance.h"

namespace tw::shell::win32 {

namespace {

constexpr DWORD kMaxMessage = 64 * 1024;
// How long a request may take on the loop thread before the client is let
// go without an answer.
constexpr DWORD kAnswerWaitMs = 20000;
// How long a client waits for a running instance that is still starting
// (its mutex exists, its pipe not yet) or busy with another client.
constexpr auto kConnectWait = std::chrono::seconds(10);

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The SID of a process's user as text ("S-1-5-21-…"); empty when unknown.
std::wstring user_sid_of(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(raw, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
    if (!GetTokenInformation(raw, TokenUser, buffer.get(), size, &size)) return {};
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text))
        return {};
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

std::wstring own_sid() {
    static const std::wstring sid = user_sid_of(GetCurrentProcess());
    return sid;
}

DWORD own_session() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

// Reads up to and including the first line end, at most kMaxMessage bytes.
// nullopt when the peer sent more than that, or broke off before a line end
// (reading up to the end is accepted as the line).
std::optional<std::string> read_line(HANDLE pipe) {
    std::string line;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) {
            if (line.empty()) return std::nullopt;
            return line;
        }
        line.append(buffer, got);
        if (line.size() > kMaxMessage) return std::nullopt;
        if (const auto end = line.find('\n'); end != std::string::npos) {
            line.resize(end + 1);
            return line;
        }
    }
}

bool write_all(HANDLE pipe, const std::string& text) {
    DWORD done = 0;
    return WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
           done == text.size();
}

// One request on its way to the loop thread and its answer back.
struct Job {
    Shell* shell = nullptr;
    std::string request;
    std::string answer;
    Handle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

void run_job(void* p) {
    // The holder keeps the job alive for a client thread that gave up.
    const std::unique_ptr<std::shared_ptr<Job>> held(static_cast<std::shared_ptr<Job>*>(p));
    Job& job = **held;
    const tw_shell_callbacks* cb = job.shell->callbacks;
    if (cb->channel_request != nullptr) {
        cb->channel_request(
            cb->user, job.request.data(), job.request.size(),
            [](void* ctx, const char* text, size_t n) {
                static_cast<std::string*>(ctx)->append(text, n);
            },
            &job.answer);
    }
    SetEvent(job.done.get());
}

HANDLE make_pipe(const std::wstring& name, bool first) {
    // Full access for the current user alone; nobody else may even open it.
    const std::wstring sddl = L"D:P(A;;GA;;;" + own_sid() + L")";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr))
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    HANDLE pipe = CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kMaxMessage, kMaxMessage, 0, &sa);
    LocalFree(sd);
    return pipe;
}

void serve_one(Shell& s, HANDLE pipe) {
    ULONG client = 0;
    // Another user, or another session of this user, is refused unheard.
    if (!GetNamedPipeClientProcessId(pipe, &client) || !same_user_and_session(client)) return;
    std::optional<std::string> request = read_line(pipe);
    if (!request) return;  // too long, or nothing
    auto job = std::make_shared<Job>();
    job->shell = &s;
    job->request = std::move(*request);
    s.ops.run_on_main(&s, run_job, new std::shared_ptr<Job>(job));
    if (WaitForSingleObject(job->done.get(), kAnswerWaitMs) != WAIT_OBJECT_0) return;
    if (write_all(pipe, job->answer)) FlushFileBuffers(pipe);
}

}  // namespace

std::wstring channel_pipe_name(const std::wstring& app_id) {
    const std::wstring sid = own_sid();
    if (sid.empty()) return {};
    return L"\\\\.\\pipe\\" + app_id + L"." + std::to_wstring(own_session()) + L"." + sid;
}

bool same_user_and_session(DWORD pid) {
    DWORD session = 0;
    if (!ProcessIdToSessionId(pid, &session) || session != own_session()) return false;
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    const std::wstring sid = user_sid_of(process.get());
    return !sid.empty() && sid == own_sid();
}

bool serve_channel(Shell& s, const std::wstring& app_id) {
    const std::wstring name = channel_pipe_name(app_id);
    if (name.empty()) return false;
    HANDLE first = make_pipe(name, true);
    if (first == INVALID_HANDLE_VALUE) return false;
    std::thread([&s, name, first] {
        HANDLE pipe = first;
        for (;;) {
            const bool connected =
                ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
            // The next instance exists before this one goes, so that the
            // name is never free for another process to take.
            HANDLE next = make_pipe(name, false);
            if (connected) serve_one(s, pipe);
            DisconnectNamedPipe(pipe);
            CloseHandle(pipe);
            if (next == INVALID_HANDLE_VALUE) return;
            pipe = next;
        }
    }).detach();
    return true;
}

std::optional<Result<std::string>> ask_channel(const std::wstring& app_id,
                                               std::string_view request) {
    if (!instance_running(app_id)) return std::nullopt;
    const std::wstring name = channel_pipe_name(app_id);
    if (name.empty()) return Result<std::string>(error("无法读取当前用户的 SID"));
    const auto until = std::chrono::steady_clock::now() + kConnectWait;
    Handle pipe;
    for (;;) {
        pipe.reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                               nullptr));
        if (pipe.get() != INVALID_HANDLE_VALUE) break;
        const DWORD why = GetLastError();
        pipe.release();
        if (std::chrono::steady_clock::now() >= until) {
            return Result<std::string>(
                error("无法联系正在运行的 Tarn Wick: " + platform::system_text(why)));
        }
        if (why == ERROR_PIPE_BUSY) {
            WaitNamedPipeW(name.c_str(), 1000);
        } else {
            // Still starting: its mutex exists, its pipe not yet.
            if (!instance_running(app_id)) return std::nullopt;
            Sleep(100);
        }
    }
    // The pipe's server must be this user's, should another have taken the
    // name (where the system can tell).
    ULONG server = 0;
    if (GetNamedPipeServerProcessId(pipe.get(), &server) && !same_user_and_session(server))
        return Result<std::string>(error("管道不属于当前用户的 Tarn Wick，已拒绝"));
    std::string line(request);
    if (line.empty() || line.back() != '\n') line += '\n';
    if (!write_all(pipe.get(), line))
        return Result<std::string>(error("无法把请求交给正在运行的 Tarn Wick"));
    std::optional<std::string> answer = read_line(pipe.get());
    if (!answer) return Result<std::string>(error("正在运行的 Tarn Wick 没有回答"));
    return Result<std::string>(std::move(*answer));
}

}  // namespace tw::shell::win32
