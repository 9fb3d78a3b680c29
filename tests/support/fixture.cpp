/*
 * Gives tests private folders and whole-file byte access, reporting no I/O errors to the caller.
 */
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "text.h"

namespace tw::test {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        std::ostringstream name;
        // The random part separates concurrent processes; the counter separates objects within
        // this one.
        name << "tw-test-" << rd() << '-' << counter++;
        path_ = base / name.str();
        std::error_code ec;
        // False also when the name already exists, so the loop draws another rather than sharing a
        // folder.
        if (std::filesystem::create_directory(path_, ec)) break;
    }
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::operator/(std::string_view rel) const {
    return path_ / path_from_utf8(rel);
}

void write_file(const std::filesystem::path& file, std::string_view bytes) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    // Binary mode stops newline translation, so read_file returns the same bytes.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace tw::test
