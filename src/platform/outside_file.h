// Files that belong to other programs (the Steam client's folder lists,
// manifests, app-info cache, and the library a worker copies). They are
// opened without ever blocking and read only when they are regular files
// within a size limit, so that a FIFO, a device or a link to /dev/zero in
// their place can neither stall nor exhaust this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "result.h"

namespace tw::platform {

class OutsideFile {
  public:
    // Opens file for reading (links followed) without blocking: Linux
    // O_NONBLOCK then fstat, Windows CreateFileW then GetFileType. Anything
    // but a regular file of at most max_bytes is an error (the system's text
    // or a text that says what the file is).
    static Result<OutsideFile> open(const std::filesystem::path& file, std::uint64_t max_bytes);

    OutsideFile(OutsideFile&&) noexcept;
    OutsideFile& operator=(OutsideFile&&) noexcept;
    ~OutsideFile();

    // The size when it was opened.
    std::uint64_t size() const { return size_; }
    // The last modification time when it was opened, in the system's own
    // units: only for telling whether a file has changed.
    std::uint64_t modified() const { return modified_; }
    // Reads up to n bytes at offset; the number read, 0 at the end or on an
    // error.
    std::size_t read_at(std::uint64_t offset, char* out, std::size_t n);

    struct Handle;

  private:
    OutsideFile(std::unique_ptr<Handle> handle, std::uint64_t size);
    std::unique_ptr<Handle> handle_;
    std::uint64_t size_ = 0;
    std::uint64_t modified_ = 0;
};

// The whole file as OutsideFile::open allows it, as long as it was when
// opened (what it grows by meanwhile is not read; one that shrinks is an
// error).
Result<std::string> read_outside_file(const std::filesystem::path& file, std::uint64_t max_bytes);

// read_outside_file of each name in folder, in order, with the same answers
// (one read alone where the batch cannot give it). On Linux the files of a
// batch are opened and read through io_uring, a few calls for many files,
// where the system allows it (each told apart by its descriptor in
// between); on Windows one by one.
std::vector<Result<std::string>> read_outside_files(
    const std::filesystem::path& folder,
    const std::vector<std::filesystem::path::string_type>& names, std::uint64_t max_bytes);

}  // namespace tw::platform
