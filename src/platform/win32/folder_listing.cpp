#include "platform/folder_listing.h"

#include <windows.h>

#include "text.h"

namespace tw::platform {

namespace {

// A failing step of the listing is tried again this many times in a row
// before the rest of the listing is given up.
constexpr int kRetries = 3;

// What the file or folder at `path` is, read through a handle, so that a link
// or junction describes what it leads to.
std::optional<BY_HANDLE_FILE_INFORMATION> opened_information(const wchar_t* path) {
    HANDLE h = CreateFileW(path, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return info;
}

std::optional<EntryKind> kind_of(const std::wstring& folder, const WIN32_FIND_DATAW& data) {
    DWORD attributes = data.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link or junction: the kind of what it leads to.
        std::wstring full = folder;
        if (!full.empty() && full.back() != L'\\' && full.back() != L'/') full += L'\\';
        full += data.cFileName;
        // Opening it follows the link (GetFileAttributesW would describe
        // the link itself); one that leads nowhere is passed over.
        auto info = opened_information(full.c_str());
        if (!info) return std::nullopt;
        attributes = info->dwFileAttributes;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::other;
    return EntryKind::file;
}

}  // namespace

std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
    std::wstring base = folder.empty() ? std::wstring(L".") : folder.native();
    std::wstring pattern = base;
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // An empty drive root has no entries at all; any other failure means
        // the folder cannot be listed.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<FolderEntry>{};
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    int failures = 0;
    for (bool have = true;;) {
        if (have) {
            const wchar_t* name = data.cFileName;
            const bool dots =
                name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
            if (!dots) {
                if (auto kind = kind_of(base, data)) entries.push_back({name, *kind});
            }
        }
        if (FindNextFileW(find, &data)) {
            have = true;
            failures = 0;
            continue;
        }
        if (GetLastError() == ERROR_NO_MORE_FILES || ++failures > kRetries) break;
        have = false;
    }
    FindClose(find);
    return entries;
}

// Nothing is kept open: each subfolder is listed by its joined path.
struct OpenFolder::Held {};

OpenFolder::OpenFolder(std::filesystem::path folder) : path_(std::move(folder)) {}

OpenFolder::~OpenFolder() = default;

std::optional<std::vector<FolderEntry>> OpenFolder::list(
    const std::filesystem::path::string_type& name) const {
    return list_folder(path_ / name);
}

std::vector<std::optional<std::vector<FolderEntry>>> OpenFolder::list_each(
    const std::vector<std::filesystem::path::string_type>& names) const {
    std::vector<std::optional<std::vector<FolderEntry>>> lists;
    lists.reserve(names.size());
    for (const auto& name : names) lists.push_back(list(name));
    return lists;
}

std::optional<FolderId> folder_id(const std::filesystem::path& folder) {
    auto info = opened_information(folder.empty() ? L"." : folder.c_str());
    if (!info || !(info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return FolderId{info->dwVolumeSerialNumber, info->nFileIndexHigh, info->nFileIndexLow};
}

std::optional<std::string> file_name_text(const std::filesystem::path::string_type& name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto u = static_cast<std::uint32_t>(name[i]);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= name.size()) return std::nullopt;
            auto v = static_cast<std::uint32_t>(name[i + 1]);
            if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()));
}

}  // namespace tw::platform
