// Small helpers for tests: throw-away folders and files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tw::test {

// A fresh empty folder below the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view rel) const;

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, creating missing parent folders.
void write_file(const std::filesystem::path& file, std::string_view bytes);
// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);

}  // namespace tw::test
