/*
 * Opens a disk file for reading within a size limit and reads it by position. Opening checks type
 * and size on the handle itself, so the checks and the later reads concern the same file even if
 * its path is given to another. The whole-file readers are built on this, and treat a short read
 * as a failure.
 */
#include "platform/outside_file.h"

#include <windows.h>

#include "platform/win32/win_text.h"

namespace tw::platform {

// Owns the file handle, so the early returns in open() close it as well.
struct OutsideFile::Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

OutsideFile::OutsideFile(std::unique_ptr<Handle> handle, std::uint64_t size)
    : handle_(std::move(handle)), size_(size) {}
OutsideFile::OutsideFile(OutsideFile&&) noexcept = default;
OutsideFile& OutsideFile::operator=(OutsideFile&&) noexcept = default;
// Defaulted here, where Handle is complete, because unique_ptr needs the full type to delete it.
OutsideFile::~OutsideFile() = default;

Result<OutsideFile> OutsideFile::open(const std::filesystem::path& file, std::uint64_t max_bytes) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; devices
    // and pipes do, and are told apart by their type.
    auto handle = std::make_unique<Handle>();
    handle->h = CreateFileW(file.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->h == INVALID_HANDLE_VALUE) return error(system_text(GetLastError()));
    if (GetFileType(handle->h) != FILE_TYPE_DISK) return error(system_text(ERROR_BAD_FILE_TYPE));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle->h, &info)) return error(system_text(GetLastError()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return error(system_text(ERROR_DIRECTORY));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle->h, &size)) return error(system_text(GetLastError()));
    // The limit is inclusive: with max_bytes 100, a file of 100 bytes opens and one of 101 does
    // not.
    if (size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > max_bytes)
        return error(system_text(ERROR_FILE_TOO_LARGE));
    OutsideFile opened(std::move(handle), static_cast<std::uint64_t>(size.QuadPart));
    // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
    // and low 5 give 4294967301.
    opened.modified_ = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                       info.ftLastWriteTime.dwLowDateTime;
    return opened;
}

// Returns fewer than n bytes at the end of the file or on an error, without telling which. A
// moved-from object has no handle and must not be read.
std::size_t OutsideFile::read_at(std::uint64_t offset, char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t at = offset + done;
        // The position travels with the request, so a read does not depend on where an earlier one
        // left the file pointer.
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        const std::size_t left = n - done;
        // ReadFile takes a 32-bit count, so large requests go out in pieces of at most 1 GiB.
        const DWORD want = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD got = 0;
        if (!ReadFile(handle_->h, out + done, want, &got, &where) || got == 0) break;
        done += got;
    }
    return done;
}

Result<std::string> read_outside_file(const std::filesystem::path& file, std::uint64_t max_bytes) {
    auto opened = OutsideFile::open(file, max_bytes);
    if (!opened) return error(opened.error());
    // open() has already refused sizes above max_bytes, which bounds this allocation.
    std::string bytes(static_cast<std::size_t>(opened->size()), '\0');
    // A file that shrank since it was opened is not read as a whole.
    if (opened->read_at(0, bytes.data(), bytes.size()) != bytes.size())
        return error(system_text(ERROR_READ_FAULT));
    return bytes;
}

std::vector<Result<std::string>> read_outside_files(
    const std::filesystem::path& folder,
    const std::vector<std::filesystem::path::string_type>& names, std::uint64_t max_bytes) {
    std::vector<Result<std::string>> files;
    files.reserve(names.size());
    // Results keep the order of names, and a file that fails does not stop the ones after it.
    for (const auto& name : names) files.push_back(read_outside_file(folder / name, max_bytes));
    return files;
}

}  // namespace tw::platform
