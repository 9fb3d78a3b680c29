// Files of other programs: only regular files within a size limit are read,
// and nothing in their place can make the open or the read wait.
#include "platform/outside_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using tw::platform::read_outside_file;

TEST(OutsideFile, OnlyRegularFilesWithinTheLimitAreRead) {
    tw::test::TempDir dir;
    struct Case {
        const char* what;
        std::function<fs::path()> make;
        std::optional<std::string> bytes;  // nothing: an error
    };
    const std::vector<Case> cases = {
        {"a regular file",
         [&] {
             tw::test::write_file(dir / "a.acf", "abc");
             return dir / "a.acf";
         },
         "abc"},
        {"an empty file",
         [&] {
             tw::test::write_file(dir / "e", "");
             return dir / "e";
         },
         ""},
        {"exactly at the limit",
         [&] {
             tw::test::write_file(dir / "16", std::string(16, 'x'));
             return dir / "16";
         },
         std::string(16, 'x')},
        {"one byte past the limit",
         [&] {
             tw::test::write_file(dir / "17", std::string(17, 'x'));
             return dir / "17";
         },
         std::nullopt},
        {"a folder",
         [&] {
             fs::create_directories(dir / "folder");
             return dir / "folder";
         },
         std::nullopt},
        {"nothing there", [&] { return dir / "missing"; }, std::nullopt},
#ifdef _WIN32
        {"the null device", [] { return fs::path(L"NUL"); }, std::nullopt},
#else
        {"a FIFO without a writer",
         [&] {
             ::mkfifo((dir / "fifo").c_str(), 0600);
             return dir / "fifo";
         },
         std::nullopt},
        {"a link to /dev/zero",
         [&] {
             fs::create_symlink("/dev/zero", dir / "zero");
             return dir / "zero";
         },
         std::nullopt},
        {"a link loop",
         [&] {
             fs::create_symlink(dir / "loop2", dir / "loop1");
             fs::create_symlink(dir / "loop1", dir / "loop2");
             return dir / "loop1";
         },
         std::nullopt},
        {"a link to a regular file",
         [&] {
             tw::test::write_file(dir / "target", "via link");
             fs::create_symlink(dir / "target", dir / "link");
             return dir / "link";
         },
         "via link"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = read_outside_file(c.make(), 16);
        if (c.bytes) {
            ASSERT_TRUE(got.ok()) << got.error();
            EXPECT_EQ(*got, *c.bytes);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_FALSE(got.error().empty());
        }
    }
}

TEST(OutsideFile, ReadsAtAnOffsetAndStopsAtTheEnd) {
    tw::test::TempDir dir;
    tw::test::write_file(dir / "f", "0123456789");
    auto f = tw::platform::OutsideFile::open(dir / "f", 100);
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(f->size(), 10u);
    char buf[8] = {};
    ASSERT_EQ(f->read_at(6, buf, sizeof buf), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(f->read_at(10, buf, sizeof buf), 0u);
}

}  // namespace
