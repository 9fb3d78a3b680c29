#include "platform/folder_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "own_process.h"
#include "text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

fs::path::string_type native(const char* utf8) {
    return path_from_utf8(utf8).native();
}

std::set<std::string> names_of(const std::vector<FolderEntry>& entries, EntryKind kind) {
    std::set<std::string> names;
    for (const auto& e : entries) {
        if (e.kind == kind) names.insert(path_to_utf8(fs::path(e.name)));
    }
    return names;
}

// A folder far larger than one read of the system's listing: every entry
// comes back, whatever the file system tells at the end of each read.
TEST(OpenFolder, ListsALargeSubfolderToTheEnd) {
    TempDir dir;
    std::set<std::string> files;
    for (int i = 0; i < 3000; ++i) {
        std::string name = "header_" + std::to_string(i) + ".jpg";
        write_file(dir / "big" / name, "x");
        files.insert(name);
    }
    fs::create_directories(dir / "big" / "sub");
    OpenFolder folder(dir.path());
    auto entries = folder.list(native("big"));
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 3001u);
    EXPECT_EQ(names_of(*entries, EntryKind::file), files);
    EXPECT_EQ(names_of(*entries, EntryKind::folder), std::set<std::string>{"sub"});
}

TEST(OpenFolder, WhatCannotBeListed) {
    TempDir dir;
    write_file(dir / "a file", "x");
    fs::create_directories(dir / "empty");
    OpenFolder folder(dir.path());
    EXPECT_FALSE(folder.list(native("missing")));
    EXPECT_FALSE(folder.list(native("a file")));
    auto empty = folder.list(native("empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    OpenFolder gone(dir / "no such folder");
    EXPECT_FALSE(gone.list(native("empty")));
}

// Listing many subfolders at once gives what listing each alone gives,
// in the order asked, whatever each name leads to.
TEST(OpenFolder, ListEachMatchesListingOneByOne) {
    TempDir dir;
    std::vector<fs::path::string_type> names;
    for (int i = 0; i < 150; ++i) {
        const std::string name = std::to_string(1000 + i);
        if (i % 7 != 3) write_file(dir / name / ("header_" + std::to_string(i) + ".jpg"), "x");
        if (i % 5 == 1) fs::create_directories(dir / name / "sub");
        names.push_back(native(name.c_str()));
    }
    write_file(dir / "a file", "x");
    fs::create_directories(dir / "empty");
    for (int i = 0; i < 1500; ++i)
        write_file(dir / "big" / ("logo_" + std::to_string(i) + ".png"), "x");
    for (const char* name : {"a file", "empty", "big", "missing", "1000", "big"})
        names.push_back(native(name));
    const std::size_t big = names.size() - 1;
#ifndef _WIN32
    fs::create_directory_symlink(dir / "big", dir / "link");
    fs::create_directory_symlink("nowhere", dir / "dangling");
    fs::create_directory_symlink("loop", dir / "loop");
    for (const char* name : {"link", "dangling", "loop"}) names.push_back(native(name));
#endif
    OpenFolder folder(dir.path());
    const auto together = folder.list_each(names);
    ASSERT_EQ(together.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto alone = folder.list(names[i]);
        const std::string what = path_to_utf8(fs::path(names[i]));
        ASSERT_EQ(together[i].has_value(), alone.has_value()) << what;
        if (!alone) continue;
        EXPECT_EQ(names_of(*together[i], EntryKind::file), names_of(*alone, EntryKind::file))
            << what;
        EXPECT_EQ(names_of(*together[i], EntryKind::folder), names_of(*alone, EntryKind::folder))
            << what;
    }
    ASSERT_TRUE(together[big]);
    EXPECT_EQ(together[big]->size(), 1500u);
}

#ifndef _WIN32
using test::open_descriptors;

// A subfolder reached through a link, or a link to a folder on another
// path, is listed as the folder it leads to.
TEST(OpenFolder, FollowsLinksToSubfolders) {
    TempDir dir;
    write_file(dir / "elsewhere" / "header.jpg", "x");
    write_file(dir / "elsewhere" / "logo.png", "x");
    fs::create_directories(dir / "cache");
    fs::create_directory_symlink(dir / "elsewhere", dir / "cache" / "730");
    fs::create_directory_symlink("730", dir / "cache" / "731");
    fs::create_directory_symlink("nowhere", dir / "cache" / "732");
    OpenFolder folder(dir / "cache");
    for (const char* name : {"730", "731"}) {
        auto entries = folder.list(native(name));
        ASSERT_TRUE(entries) << name;
        EXPECT_EQ(names_of(*entries, EntryKind::file),
                  (std::set<std::string>{"header.jpg", "logo.png"}))
            << name;
    }
    EXPECT_FALSE(folder.list(native("732")));
}

// Subfolders' descriptors may be closed in batches and opened together:
// none is left once the folder goes, and running short of descriptors
// does not fail a listing.
TEST(OpenFolder, LeavesNoDescriptorOpenEvenWhenTheyRunShort) {
    TempDir dir;
    for (int i = 0; i < 300; ++i) write_file(dir / std::to_string(i) / "header.jpg", "x");
    const std::set<int> before = open_descriptors();
    ASSERT_FALSE(before.empty());
    std::size_t listed = 0, listed_together = 0;
    {
        // Far fewer free descriptors than the listings below would hold if
        // none were closed in between.
        test::FewDescriptors few(10);
        ASSERT_TRUE(few.ok());
        OpenFolder folder(dir.path());
        std::vector<fs::path::string_type> names;
        for (int i = 0; i < 300; ++i) {
            names.push_back(native(std::to_string(i).c_str()));
            auto entries = folder.list(names.back());
            listed += entries && entries->size() == 1;
        }
        for (const auto& entries : folder.list_each(names))
            listed_together += entries && entries->size() == 1;
    }
    EXPECT_EQ(listed, 300u);
    EXPECT_EQ(listed_together, 300u);
    EXPECT_EQ(open_descriptors(), before);
}

// Where the system refuses io_uring, subfolders listed together are each
// opened on their own, with the same listings.
TEST(OpenFolder, ListEachWithoutIoUring) {
    TempDir dir;
    std::vector<fs::path::string_type> names;
    for (int i = 0; i < 100; ++i) {
        const std::string name = std::to_string(i);
        if (i % 9 != 4) write_file(dir / name / ("logo_" + name + ".png"), "x");
        names.push_back(native(name.c_str()));
    }
    EXPECT_EXIT(
        {
            if (!test::refuse_io_uring()) std::_Exit(2);
            OpenFolder folder(dir.path());
            const auto together = folder.list_each(names);
            int wrong = 0;
            for (int i = 0; i < 100; ++i) {
                const auto& got = together[static_cast<std::size_t>(i)];
                const std::set<std::string> want = {"logo_" + std::to_string(i) + ".png"};
                if (i % 9 == 4 ? got.has_value() : !got || names_of(*got, EntryKind::file) != want)
                    ++wrong;
            }
            std::_Exit(wrong == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace tw::platform
