// What the idle worker needs from the system: loading the Steamworks library,
// looking up its exports and watching the parent process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "messages.h"
#include "result.h"

namespace tw::platform {

// The Steamworks API library's file name on this system: "steam_api64.dll"
// on Windows, "libsteam_api.so" on Linux.
std::string_view steam_api_file_name();

// The run-log line after "未找到 <library>": what the user can do when no
// game on this system ships a Steamworks library that this system loads.
Msg steam_api_missing_advice();

// Places below steamapps/common where games are known to keep the library,
// looked at before any folder is listed (Windows paths; none on Linux).
std::span<const std::string_view> steam_api_known_locations();

// An opaque handle of a loaded library; it is never unloaded.
using Library = void*;

// Loads the library at full path (Windows: LoadLibraryExW with
// LOAD_WITH_ALTERED_SEARCH_PATH, so that its own folder is searched first for
// the libraries it needs; Linux: dlopen). Error: the system's text.
Result<Library> load_library(const std::filesystem::path& file);

// The address of an exported function, or nullptr.
void* find_export(Library lib, const char* name);

// True when file could be loaded into this process as a library: on Linux a
// 64-bit ELF shared object for this machine (a 32-bit copy can never load);
// on Windows every file qualifies.
bool is_loadable_library(const std::filesystem::path& file);

// A watch on another process's end (Windows: a SYNCHRONIZE handle; Linux: a
// pidfd). Closes what it holds when destroyed.
class ParentWatch {
  public:
    ~ParentWatch();
    ParentWatch(const ParentWatch&) = delete;
    ParentWatch& operator=(const ParentWatch&) = delete;

    // Opens the process; nullptr when it can't be opened (gone, no access).
    static std::unique_ptr<ParentWatch> open(std::uint32_t pid);

    // Waits up to timeout_ms; true as soon as the process has ended, false
    // when the time ran out.
    bool wait_for_end(unsigned timeout_ms);

  private:
    ParentWatch() = default;
    std::intptr_t handle_ = -1;
    std::uint32_t pid_ = 0;
};

// A write to a pipe whose reader has gone (the application has ended while
// the worker or the library still writes to standard error) fails with an
// error instead of ending the process (Linux: SIGPIPE ignored; Windows has
// no such signal).
void ignore_broken_pipes();

// Ctrl+C in the terminal of a foreground "tarn-wick idle" reaches its whole
// process group: the worker leaves the ending to its parent, which stops
// every worker and says so (Linux: SIGINT ignored; a Windows worker has no
// console).
void ignore_terminal_interrupts();

// Writes bytes to the standard error stream unchanged (no line-end
// translation); dropped when there is none.
void write_stderr(std::string_view bytes);

}  // namespace tw::platform
