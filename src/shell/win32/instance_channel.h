// The single-instance channel on Windows: a named pipe of the current
// session and user, "\\.\pipe\<app id>.<session id>.<user SID>", that only
// the current user may open and only from this machine. One request line
// per connection, one answer line back, each at most 64 KiB.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace tw::shell::win32 {

struct Shell;

// The pipe's name for this application id, session and user; empty when
// the user's SID can't be read.
std::wstring channel_pipe_name(const std::wstring& app_id);

// Whether the process with this ID runs as this process's user in this
// session.
bool same_user_and_session(DWORD pid);

// Serves the channel on a thread of its own for the rest of the process;
// each request runs the program's channel_request on the loop thread.
// False when the pipe can't be made (another process holds its name).
bool serve_channel(Shell& shell, const std::wstring& app_id);

// The client: sends request to the running instance and reads its answer.
// nullopt when no instance runs in this session.
std::optional<Result<std::string>> ask_channel(const std::wstring& app_id,
                                               std::string_view request);

}  // namespace tw::shell::win32
