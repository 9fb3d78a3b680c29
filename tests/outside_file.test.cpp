// Files of other programs: only regular files within a size limit are read,
// and nothing in their place can make the open or the read wait.
#include "platform/outside_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "own_process.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#endif

namespace {

namespace fs = std::filesystem;
using tw::platform::read_outside_file;
using tw::platform::read_outside_files;

constexpr std::uint64_t kLimit = 16;

struct Case {
    std::string what;
    fs::path::string_type name;        // in the folder
    std::optional<std::string> bytes;  // nothing: an error
};

// Files of every kind in dir, their names ending in tag; what reading each
// with the limit gives.
std::vector<Case> outside_files(const tw::test::TempDir& dir, const std::string& tag) {
    std::vector<Case> cases;
    auto add = [&](const std::string& what, const std::string& name,
                   std::optional<std::string> bytes) {
        cases.push_back({what, fs::path(name + tag).native(), std::move(bytes)});
        return dir / (name + tag);
    };
    tw::test::write_file(add("a regular file", "a.acf", "abc" + tag), "abc" + tag);
    tw::test::write_file(add("an empty file", "empty", ""), "");
    tw::test::write_file(add("exactly at the limit", "16", std::string(kLimit, 'x')),
                         std::string(kLimit, 'x'));
    tw::test::write_file(add("one byte past the limit", "17", std::nullopt),
                         std::string(kLimit + 1, 'x'));
    tw::test::write_file(add("bytes that are not UTF-8", "bad", "\xFF\xFE\x80"), "\xFF\xFE\x80");
    fs::create_directories(add("a folder", "folder", std::nullopt));
    add("nothing there", "missing", std::nullopt);
#ifndef _WIN32
    ::mkfifo(add("a FIFO without a writer", "fifo", std::nullopt).c_str(), 0600);
    fs::create_symlink("/dev/zero", add("a link to /dev/zero", "zero", std::nullopt));
    fs::create_symlink("loop2" + tag, add("a link loop", "loop1", std::nullopt));
    fs::create_symlink("loop1" + tag, dir / ("loop2" + tag));
    fs::create_symlink("a.acf" + tag, add("a link to a regular file", "link", "abc" + tag));
#endif
    return cases;
}

// What reading gave, beside what it should give; empty when they agree.
std::string mismatch(const Case& c, const tw::Result<std::string>& got) {
    if (c.bytes && !got.ok()) return c.what + ": " + got.error();
    if (c.bytes && *got != *c.bytes) return c.what + ": read \"" + *got + "\"";
    if (!c.bytes && got.ok()) return c.what + ": read, should be an error";
    if (!c.bytes && got.error().empty()) return c.what + ": an error without a text";
    return {};
}

TEST(OutsideFile, OnlyRegularFilesWithinTheLimitAreRead) {
    tw::test::TempDir dir;
    for (const auto& c : outside_files(dir, "")) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mismatch(c, read_outside_file(dir.path() / c.name, kLimit)), "");
    }
#ifdef _WIN32
    EXPECT_FALSE(read_outside_file(fs::path(L"NUL"), kLimit).ok());
#endif
}

// Files of every kind, several times over so that they fill more than one
// batch, read together: what each gives alone, error texts included.
std::vector<std::string> read_together_mismatches(const tw::test::TempDir& dir) {
    std::vector<Case> cases;
    for (int round = 0; round < 12; ++round) {
        auto more = outside_files(dir, "." + std::to_string(round));
        cases.insert(cases.end(), more.begin(), more.end());
    }
    std::vector<fs::path::string_type> names;
    for (const auto& c : cases) names.push_back(c.name);
    const auto together = read_outside_files(dir.path(), names, kLimit);
    std::vector<std::string> wrong;
    if (together.size() != cases.size()) return {"not one answer per file"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (auto m = mismatch(cases[i], together[i]); !m.empty()) wrong.push_back(m);
        const auto alone = read_outside_file(dir.path() / names[i], kLimit);
        if (!alone.ok() && !together[i].ok() && alone.error() != together[i].error())
            wrong.push_back(cases[i].what + ": " + together[i].error() + " alone " + alone.error());
    }
    return wrong;
}

TEST(OutsideFile, ManyReadTogetherAsEachAlone) {
    tw::test::TempDir dir;
    EXPECT_THAT(read_together_mismatches(dir), testing::IsEmpty());
    // A folder that cannot be opened: every file is an error.
    const auto gone = read_outside_files(dir / "missing",
                                         {fs::path("a").native(), fs::path("b").native()}, kLimit);
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_FALSE(gone[0].ok());
    EXPECT_FALSE(gone[1].ok());
}

#ifndef _WIN32
// Where the system refuses io_uring, each file is read on its own.
TEST(OutsideFile, ManyReadTogetherWithoutIoUring) {
    tw::test::TempDir dir;
    EXPECT_EXIT(
        {
            if (!tw::test::refuse_io_uring()) std::_Exit(2);
            const auto wrong = read_together_mismatches(dir);
            for (const auto& m : wrong) std::fprintf(stderr, "%s\n", m.c_str());
            std::_Exit(wrong.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// With few descriptors left, the files that a batch cannot open are read
// on their own, and none stays open.
TEST(OutsideFile, ManyReadTogetherWithFewDescriptors) {
    tw::test::TempDir dir;
    std::vector<fs::path::string_type> names;
    for (int i = 0; i < 200; ++i) {
        tw::test::write_file(dir / std::to_string(i), std::to_string(i));
        names.push_back(fs::path(std::to_string(i)).native());
    }
    const std::set<int> before = tw::test::open_descriptors();
    ASSERT_FALSE(before.empty());
    std::vector<tw::Result<std::string>> together;
    {
        // Far fewer free descriptors than one batch opens at once.
        tw::test::FewDescriptors few(6);
        ASSERT_TRUE(few.ok());
        together = read_outside_files(dir.path(), names, 100);
    }
    std::size_t right = 0;
    for (std::size_t i = 0; i < names.size(); ++i)
        right += together[i].ok() && *together[i] == std::to_string(i);
    EXPECT_EQ(right, names.size());
    EXPECT_EQ(tw::test::open_descriptors(), before);
}
#endif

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
