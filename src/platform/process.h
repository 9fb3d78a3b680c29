// Child processes: idle workers that the engine owns, and the detached
// uninstall script.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace tw::platform {

// One started worker process. The object owns the process (Windows: its
// process and thread handles; Linux: the unreaped child) and the read end of
// a pipe that receives the child's standard error. Destroying it closes what
// it holds without stopping the process.
class Process {
  public:
    Process();
    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    std::uint32_t pid() const;

    // The child's standard error is read as it arrives by a thread of its
    // own, keeping only the last line, so a chatty child never blocks on a
    // full pipe. Once try_wait has reported the end, this waits up to a
    // second until every writer of the pipe has gone, so that the child's
    // last words are in; while the child runs it returns at once.
    void drain_stderr();
    // The last non-empty line read so far (an unfinished last line counts),
    // without its line end; empty when the child wrote nothing.
    std::string last_stderr_line() const;

    // The exit code once the process has ended (reaping it), or nothing
    // while it runs. A Linux child ended by a signal reports 128 + signal.
    std::optional<int> try_wait();

    // Terminates the process (Windows: exit code 1; Linux: SIGKILL) and
    // waits without a time limit until it has ended. Errors are ignored
    // (for example when it had already ended).
    void terminate_and_wait();

    struct Impl;

  private:
    explicit Process(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend Result<Process> start_process(const std::filesystem::path&,
                                         const std::vector<std::string>&);
};

// The file to start for "this program": Linux "/proc/self/exe" (which stays
// valid when the file on disk is replaced); Windows the running executable's
// path (empty when it cannot be obtained).
std::filesystem::path own_executable();

// Starts exe with args without a window and with this process's environment
// and current directory: standard input and output on the null device,
// standard error into the pipe that Process reads. Arguments are UTF-8 on
// Windows and passed as they are (bytes) on Linux. No handle or
// descriptor of this process leaks into the child. Error: the system's text.
Result<Process> start_process(const std::filesystem::path& exe,
                              const std::vector<std::string>& args);

// A path as an argument for start_process: Linux its bytes unchanged (a
// folder name that is not UTF-8 still names its folder in the child);
// Windows UTF-8, with what cannot be represented replaced by U+FFFD.
std::string path_argument(const std::filesystem::path& path);

// Starts program (a bare name is looked up the system's usual way; a full
// path is that file and no other) with args, detached: no window, nothing
// kept, never waited for. Windows: CreateProcessW with CREATE_NO_WINDOW,
// handles closed at once. Linux: through /bin/sh in a
// new session, reparented away from this process, standard streams on the
// null device. Error: the system's text.
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// The user's temporary folder for the uninstall script and its log: Windows
// the system's temporary path (GetTempPath2W where it exists, else
// GetTempPathW); Linux a folder that only this user can write, the same base
// as the workers' scratch folders ($XDG_RUNTIME_DIR when set, else
// $XDG_CACHE_HOME or ~/.cache). Absent when there is none.
std::optional<std::filesystem::path> user_temp_folder();

// At the start of every process: libraries that are loaded by name alone
// come only from the program's folder and the system's folders, never from
// the current directory or PATH (Windows: SetDefaultDllDirectories with
// LOAD_LIBRARY_SEARCH_DEFAULT_DIRS). False when the system refused.
// Nothing to do on Linux.
bool harden_library_search();

// The system's text for the last error of the calling thread (Windows) or
// for errno (Linux), UTF-8 without a trailing line end.
std::string last_error_text();

}  // namespace tw::platform
