/*
 * Opens a path once and takes everything else from that handle: type, size, write time, resolved
 * path and content. Reading a file leaves the content for last, so a refused or unchanged file
 * costs no read. Files and folders get their path from the same helper, so the two results have
 * the same form and can be compared. Failures come back as nullopt without a reason.
 */
#include "shell/win32/asset_files.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/win32/win_text.h"

namespace tw::shell::win32 {

namespace {

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (ok()) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so a null test alone would
    // miss it.
    bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

std::optional<std::string> final_path(HANDLE h) {
    std::wstring buf(MAX_PATH, L'\0');
    // A result below the buffer size is the length without the terminator; otherwise it is the
    // size needed. A 300-character path returns 301 at first, then 300 in the enlarged buffer.
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::nullopt;
        if (n < buf.size()) {
            buf.resize(n);
            return platform::narrow(buf.data(), buf.size());
        }
        buf.resize(n + 1);
    }
    return std::nullopt;
}

}  // namespace

std::string entity_tag(const AssetFile& file) {
    char tag[48];
    std::snprintf(tag, sizeof tag, "\"%llx-%llx\"", file.modified, file.size);
    return tag;
}

std::optional<AssetFile> read_asset_file(const std::string& path, const std::string& unless_tag) {
    const std::wstring wpath = platform::widen(path);
    Handle h(CreateFileW(wpath.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok() || GetFileType(h.get()) != FILE_TYPE_DISK) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    const unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Checked before the buffer is allocated, so the limit also bounds memory; exactly 64 MiB
    // still passes.
    if (size > kMaxAssetBytes) return std::nullopt;
    AssetFile file;
    std::optional<std::string> final = final_path(h.get());
    if (!final) return std::nullopt;
    file.final_path = std::move(*final);
    file.size = size;
    file.modified = (static_cast<unsigned long long>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                    info.ftLastWriteTime.dwLowDateTime;
    // On a match the path, size and time are filled in but bytes stays empty, so callers must look
    // at unchanged first.
    if (!unless_tag.empty() && unless_tag == entity_tag(file)) {
        file.unchanged = true;
        return file;
    }
    file.bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < file.bytes.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(file.bytes.size() - done, 1u << 20));
        if (!ReadFile(h.get(), file.bytes.data() + done, want, &got, nullptr)) return std::nullopt;
        if (got == 0) break;  // the file shrank meanwhile
        done += got;
    }
    // After a shrink, bytes is shorter than size, which keeps its value from opening; data
    // appended meanwhile is not read.
    file.bytes.resize(done);
    return file;
}

std::optional<std::string> final_folder_path(const std::string& folder) {
    const std::wstring wpath = platform::widen(folder);
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
    Handle h(CreateFileW(wpath.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.ok()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::nullopt;
    }
    return final_path(h.get());
}

}  // namespace tw::shell::win32
