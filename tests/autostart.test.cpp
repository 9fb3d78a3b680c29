// The auto-start entry on disk (Linux) or in the registry (Windows, under
// wine: the test's own prefix).
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixture.h"
#include "uninstall.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tw {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

std::optional<std::wstring> run_value() {
    const std::wstring name(platform::kAutostartRunValue.begin(),
                            platform::kAutostartRunValue.end());
    wchar_t buf[2048];
    DWORD bytes = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                     name.c_str(), RRF_RT_REG_SZ, nullptr, buf, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(buf);
}

TEST(Autostart, RunValueWrittenAndRemoved) {
    const fs::path exe = L"C:\\Program Files\\Tarn Wick\\Tarn Wick 游戏.exe";
    ASSERT_TRUE(platform::set_autostart(true, exe));
    EXPECT_EQ(run_value(), L"\"C:\\Program Files\\Tarn Wick\\Tarn Wick 游戏.exe\" --hidden");
    EXPECT_TRUE(platform::autostart_enabled());

    ASSERT_TRUE(platform::set_autostart(false, exe));
    EXPECT_EQ(run_value(), std::nullopt);
    EXPECT_FALSE(platform::autostart_enabled());
    EXPECT_TRUE(platform::set_autostart(false, exe));  // already gone: fine
}

TEST(Autostart, TheUninstallScriptRemovesTheSameValue) {
    const std::string line = "-Name \"" + std::string(platform::kAutostartRunValue) + "\"";
    EXPECT_NE(uninstall_script().find(line), std::string_view::npos);
}

#else

class Autostart : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old != nullptr) saved_ = old;
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }
    fs::path entry() const { return dir_ / "config" / "autostart" / "com.tarnwick.app.desktop"; }

    test::TempDir dir_;
    std::optional<std::string> saved_;
};

TEST_F(Autostart, DesktopEntryWrittenAndRemoved) {
    ASSERT_TRUE(platform::set_autostart(true, "/opt/tarn wick/bin/tarn-wick"));
    const std::string text = test::read_file(entry());
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nExec=\"/opt/tarn wick/bin/tarn-wick\" --hidden\n"), std::string::npos)
        << text;
    EXPECT_TRUE(platform::autostart_enabled());

    ASSERT_TRUE(platform::set_autostart(false, "/opt/tarn wick/bin/tarn-wick"));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(platform::autostart_enabled());
    EXPECT_TRUE(platform::set_autostart(false, "/x"));  // already gone: fine
}

TEST_F(Autostart, ExecQuotesOddPaths) {
    // Inside the quotes " ` $ \ take a backslash, which the value escapes
    // again; % is doubled.
    ASSERT_TRUE(platform::set_autostart(true, "/a\"b/c`d$e\\f%g/tarn-wick"));
    EXPECT_NE(test::read_file(entry()).find(
                  "\nExec=\"/a\\\\\"b/c\\\\`d\\\\$e\\\\\\\\f%%g/tarn-wick\" --hidden\n"),
              std::string::npos)
        << test::read_file(entry());
}

TEST_F(Autostart, RefusesPathsThatAnEntryCannotName) {
    // Control characters and bytes that are not UTF-8 cannot be written;
    // an empty or relative path, or the running process's own link, would
    // start something else at the next login.
    for (const char* exe : {"/a\nb/tarn-wick", "/a\xFF/tarn-wick", "", "tarn-wick", "bin/tarn-wick",
                            "/proc/self/exe"}) {
        EXPECT_FALSE(platform::set_autostart(true, exe)) << exe;
    }
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(Autostart, HomeConfigWhenXdgIsNotAbsolute) {
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", dir_.path().c_str(), 1);
    const bool ok = platform::set_autostart(true, "/usr/bin/tarn-wick").ok();
    ::setenv("HOME", saved_home.c_str(), 1);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(fs::exists(dir_ / ".config" / "autostart" / "com.tarnwick.app.desktop"));
}

TEST_F(Autostart, TheUninstallScriptRemovesTheSameEntry) {
    const std::string path =
        "\"$ConfigHome\"/autostart/" + std::string(platform::kAutostartDesktopFile);
    EXPECT_NE(uninstall_script().find(path), std::string_view::npos);
}

#endif

}  // namespace
}  // namespace tw
