/*
 * Replaces a file by writing a temporary sibling, flushing it and renaming it over the target, so
 * that readers find either the old content or the new. The temporary name carries the process ID,
 * which remove_abandoned_temp_files later uses to tell leftovers of ended processes from files
 * still being written.
 */
#include "platform/files.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/temp_file_name.h"
#include "platform/win32/win_text.h"
#include "text.h"

namespace tw::platform {

namespace {

bool process_runs(std::uint32_t pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // Access denied means that the process exists but belongs to someone else, so it counts as
    // running.
    if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    // An ended process can still be opened while others hold handles to it; its handle is then
    // signalled and the wait doesn't time out.
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    static std::atomic<unsigned> counter{0};
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD err = ERROR_FILE_EXISTS;
    // CREATE_NEW refuses a name that is taken, perhaps by a leftover from an earlier process with
    // the same ID. The next counter value is then tried, as in ".tmp-42-0" then ".tmp-42-1"; other
    // errors end the call at once.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        const std::string suffix = temp_file_suffix(GetCurrentProcessId(), counter++);
        temp = target.native() + std::wstring(suffix.begin(), suffix.end());
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            err = GetLastError();
            if (err != ERROR_FILE_EXISTS) return error(system_text(err));
        }
    }
    if (file == INVALID_HANDLE_VALUE) return error(system_text(err));

    err = ERROR_SUCCESS;
    while (err == ERROR_SUCCESS && !bytes.empty()) {
        // WriteFile counts in a DWORD, so large content goes in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three writes.
        DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr))
            err = GetLastError();
        else if (written == 0)
            err = ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    // Flushed before the rename, so that the target's name is not given to data still held in the
    // cache.
    if (err == ERROR_SUCCESS && !FlushFileBuffers(file)) err = GetLastError();
    // The file was opened without sharing, so it must be closed before it can be moved. An earlier
    // error is kept over one from closing.
    if (!CloseHandle(file) && err == ERROR_SUCCESS) err = GetLastError();
    if (err == ERROR_SUCCESS && !MoveFileExW(temp.c_str(), target.c_str(),
                                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        err = GetLastError();
    if (err != ERROR_SUCCESS) {
        DeleteFileW(temp.c_str());
        return error(system_text(err));
    }
    return Ok{};
}

std::size_t remove_abandoned_temp_files(const std::filesystem::path& target) {
    const std::string target_name = path_to_utf8(target.filename());
    const std::uint32_t self = GetCurrentProcessId();
    std::size_t removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(target.parent_path(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& entry = it->path();
        auto pid = temp_file_pid(path_to_utf8(entry.filename()), target_name);
        // This process's own ID counts as abandoned too, since Windows reuses IDs; call this only
        // while no write to the target is under way here.
        if (!pid || (*pid != self && process_runs(*pid))) continue;
        std::error_code type_ec;
        // symlink_status doesn't follow links, so a link or folder with a matching name is left
        // alone.
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(entry, type_ec)))
            continue;
        if (DeleteFileW(entry.c_str())) ++removed;
    }
    return removed;
}

}  // namespace tw::platform
