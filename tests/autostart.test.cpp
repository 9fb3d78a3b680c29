// The auto-start entry on disk (Linux) or in the registry (Windows, under
// wine: the test's own prefix).
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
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

// Switches auto-start on and off through the platform functions and checks what that leaves
// behind: a value under the current user's Run key on Windows, a desktop entry file elsewhere.
// Both halves also plant entries themselves, in the state a user or another copy of the program
// would leave, and check whether these count as on and whether a refresh rewrites them. Registry
// values outlive a test, so the Windows fixture removes them afterwards; the other fixture points
// XDG_CONFIG_HOME into a temporary folder and restores it. Each half ends by matching the
// uninstall script against the name the program uses.
std::optional<std::wstring> run_value() {
    const std::wstring name(platform::kAutostartRunValue.begin(),
                            platform::kAutostartRunValue.end());
    wchar_t buf[2048];
    // A size in bytes, not characters. A value too long for the buffer makes the call fail, and
    // like every other failure here that reads as no value.
    DWORD bytes = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                     name.c_str(), RRF_RT_REG_SZ, nullptr, buf, &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // RegGetValueW ends a string with a null even if the stored data has none, so building from
    // the bare pointer stays inside the buffer.
    return std::wstring(buf);
}

TEST(Autostart, RunValueWrittenAndRemoved) {
    const fs::path exe = L"C:\\Program Files\\Tarn Wick\\Tarn Wick 游戏.exe";
    ASSERT_TRUE(platform::set_autostart(true, exe));
    // The path holds spaces, so without the quotes Windows could take a shorter piece of it for
    // the program; the non-ASCII letters show that the path is stored as wide text unchanged.
    EXPECT_EQ(run_value(), L"\"C:\\Program Files\\Tarn Wick\\Tarn Wick 游戏.exe\" --hidden");
    EXPECT_TRUE(platform::autostart_enabled());

    ASSERT_TRUE(platform::set_autostart(false, exe));
    EXPECT_EQ(run_value(), std::nullopt);
    EXPECT_FALSE(platform::autostart_enabled());
    EXPECT_TRUE(platform::set_autostart(false, exe));  // already gone: fine
}

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// A failed ASSERT leaves only this helper, not the calling test, which then carries on without the
// value.
void put_value(const wchar_t* key_path, DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The name is spelled out here while run_value() uses kAutostartRunValue; the two must agree,
    // or planted values would not be the ones read back. EXPECT rather than ASSERT, so that the
    // key is closed after a failure too.
    EXPECT_EQ(RegSetValueExW(key, L"Tarn Wick", 0, type, static_cast<const BYTE*>(data), bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The size counts bytes and includes the closing null, as REG_SZ data should: a command of 10
// characters is stored as 22 bytes.
void put_run_value(const std::wstring& command) {
    put_value(kRunKey, REG_SZ, command.c_str(),
              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
}

// Task Manager's mark: 02 00 00 00 and eight bytes of time when enabled, 03
// ... when disabled.
void put_approved(BYTE first) {
    const BYTE data[12] = {first, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01};
    put_value(kApprovedKey, REG_BINARY, data, sizeof data);
}

// Asks for neither type nor data, so success means just that the value exists.
bool approved_value_present() {
    return RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, L"Tarn Wick", RRF_RT_ANY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

// For tests that plant registry values directly. Clearing both keys afterwards keeps a mark or
// command from one test out of the next, also when an ASSERT ended the test early.
class AutostartWindows : public ::testing::Test {
  protected:
    void TearDown() override {
        (void)platform::set_autostart(false, exe_);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, L"Tarn Wick");
    }
    const fs::path exe_ = L"C:\\Programs\\Tarn Wick\\Tarn Wick.exe";
};

TEST_F(AutostartWindows, AValueDisabledInTaskManagerCountsAsOff) {
    struct Case {
        const char* what;
        std::optional<BYTE> mark;  // nothing: no StartupApproved value
        bool enabled;
    };
    // In these rows the lowest bit of the first byte decides: 0x02 and 0x06 are even and count as
    // on, 0x03 and 0x07 are odd and count as off. A missing mark counts as on.
    const Case cases[] = {
        {"no mark", std::nullopt, true},
        {"enabled", 0x02, true},
        {"enabled (another writer)", 0x06, true},
        {"disabled", 0x03, false},
        {"disabled (another writer)", 0x07, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_run_value(L"\"" + exe_.native() + L"\" --hidden");
        // Drops the mark of the previous row; otherwise a row without one would be judged by what
        // an earlier row left.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, L"Tarn Wick");
        if (c.mark) put_approved(*c.mark);
        EXPECT_EQ(platform::autostart_enabled(), c.enabled);
    }
    // A mark without a Run value is no entry.
    ASSERT_TRUE(platform::set_autostart(false, exe_));
    put_approved(0x02);
    EXPECT_FALSE(platform::autostart_enabled());
}

TEST_F(AutostartWindows, SwitchingOnFromTheProgramClearsTaskManagersMark) {
    put_run_value(L"\"" + exe_.native() + L"\" --hidden");
    put_approved(0x03);
    // Makes sure the planted mark really switches the entry off, so that the checks after
    // set_autostart show a change.
    ASSERT_FALSE(platform::autostart_enabled());
    ASSERT_TRUE(platform::set_autostart(true, exe_));
    // Writing the Run value alone would not be enough: a mark left at 0x03 would still keep the
    // entry off.
    EXPECT_FALSE(approved_value_present());
    EXPECT_TRUE(platform::autostart_enabled());
}

TEST_F(AutostartWindows, RefreshRewritesOnlyAnEnabledValueOfAnotherProgram) {
    const std::wstring ours = L"\"" + exe_.native() + L"\" --hidden";
    struct Case {
        const char* what;
        std::optional<std::wstring> before;
        std::optional<BYTE> mark;
        // The exact value expected after the refresh; nothing means that no Run value may appear.
        std::optional<std::wstring> after;
    };
    // Rows that name this program keep their text to the letter, including other letter case and
    // the extra --x. A command for another path becomes ours, unless it is marked as disabled:
    // then the old path stays too, so a refresh never overrides the user's choice.
    const Case cases[] = {
        {"no value: the user removed it", std::nullopt, std::nullopt, std::nullopt},
        {"this program", ours, std::nullopt, ours},
        {"this program, other letter case and options",
         L"\"C:\\PROGRAMS\\tarn wick\\TARN WICK.EXE\" --hidden --x", std::nullopt,
         L"\"C:\\PROGRAMS\\tarn wick\\TARN WICK.EXE\" --hidden --x"},
        {"a moved copy", L"\"D:\\Old\\Tarn Wick.exe\" --hidden", std::nullopt, ours},
        {"unquoted, another copy", L"D:\\Old\\tw.exe --hidden", std::nullopt, ours},
        {"a moved copy, disabled in Task Manager", L"\"D:\\Old\\Tarn Wick.exe\" --hidden", 0x03,
         L"\"D:\\Old\\Tarn Wick.exe\" --hidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each row without a Run value, since the row before may have left one and the
        // first row needs none.
        ASSERT_TRUE(platform::set_autostart(false, exe_));
        if (c.before) put_run_value(*c.before);
        if (c.mark) put_approved(*c.mark);
        // Success is expected in every row, also where there is nothing to rewrite.
        EXPECT_TRUE(platform::refresh_autostart(exe_));
        EXPECT_EQ(run_value(), c.after);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, L"Tarn Wick");
    }
}

// The script is plain text and cannot use the constant, so this check fails if the name is changed
// in just one of the two places.
TEST(Autostart, TheUninstallScriptRemovesTheSameValue) {
    const std::string line = "-Name \"" + std::string(platform::kAutostartRunValue) + "\"";
    EXPECT_NE(uninstall_script().find(line), std::string_view::npos);
}

#else

// Gives each test its own config folder by pointing XDG_CONFIG_HOME into dir_, so the entry of the
// user running the tests is not touched.
class Autostart : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv runs, because the pointer from getenv may not stay valid once the
        // variable changes.
        if (old != nullptr) saved_ = old;
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    void TearDown() override {
        // A variable that was unset is removed again rather than set to an empty string, so the
        // environment ends as it began.
        if (saved_) {
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }
    // The file name is written out instead of taken from kAutostartDesktopFile, so a change of the
    // name on disk shows up as a failure.
    fs::path entry() const { return dir_ / "config" / "autostart" / "com.tarnwick.app.desktop"; }

    test::TempDir dir_;
    std::optional<std::string> saved_;
};

TEST_F(Autostart, DesktopEntryWrittenAndRemoved) {
    ASSERT_TRUE(platform::set_autostart(true, "/opt/tarn wick/bin/tarn-wick"));
    const std::string text = test::read_file(entry());
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    // The line breaks at both ends pin the whole line, so nothing may stand before Exec or after
    // --hidden.
    EXPECT_NE(text.find("\nExec=\"/opt/tarn wick/bin/tarn-wick\" --hidden\n"), std::string::npos)
        << text;
    EXPECT_TRUE(platform::autostart_enabled());

    ASSERT_TRUE(platform::set_autostart(false, "/opt/tarn wick/bin/tarn-wick"));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_FALSE(platform::autostart_enabled());
    // Switching off succeeds without an entry, and with a path other than the one that was
    // switched on.
    EXPECT_TRUE(platform::set_autostart(false, "/x"));  // already gone: fine
}

TEST_F(Autostart, ExecQuotesOddPaths) {
    // Inside the quotes " ` $ \ take a backslash, which the value escapes
    // again; % is doubled.
    ASSERT_TRUE(platform::set_autostart(true, "/a\"b/c`d$e\\f%g/tarn-wick"));
    // Read without the C++ escapes, a quote in the path is stored as two backslashes and the
    // quote, the one backslash as four backslashes, and % as %%.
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
    // The folder starts out without an entry, so one check after the loop shows that none of the
    // refused calls left a file.
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(Autostart, HomeConfigWhenXdgIsNotAbsolute) {
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", dir_.path().c_str(), 1);
    // Only the result is kept here, and HOME is put back before the ASSERT, which would otherwise
    // leave the test with HOME still changed. TearDown restores XDG_CONFIG_HOME.
    const bool ok = platform::set_autostart(true, "/usr/bin/tarn-wick").ok();
    ::setenv("HOME", saved_home.c_str(), 1);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(fs::exists(dir_ / ".config" / "autostart" / "com.tarnwick.app.desktop"));
}

// The entry shows the icon that the application's own desktop entry names,
// the name under which the icon is installed.
TEST_F(Autostart, TheEntryNamesTheInstalledIcon) {
    ASSERT_TRUE(platform::set_autostart(true, "/usr/bin/tarn-wick"));
    const std::string app_entry =
        test::read_file(fs::path(TW_SOURCE_DIR) / "src/shell/linux/com.tarnwick.app.desktop");
    const auto at = app_entry.find("\nIcon=");
    ASSERT_NE(at, std::string::npos);
    // Takes the line with the line breaks on both sides. The search for its end starts at at + 1
    // to step over the break already found: with breaks at 10 and 30 the length is 30 - 10 + 1 =
    // 21.
    const std::string icon_line = app_entry.substr(at, app_entry.find('\n', at + 1) - at + 1);
    EXPECT_NE(test::read_file(entry()).find(icon_line), std::string::npos)
        << icon_line << test::read_file(entry());
}

// What the desktop's start-up panel leaves when the user switches the entry
// off counts as off.
TEST_F(Autostart, AnEntrySwitchedOffInTheDesktopCountsAsOff) {
    struct Case {
        const char* what;
        const char* text;
        bool enabled;
    };
    // The switches count only inside the [Desktop Entry] group: the last row has Hidden=true under
    // an action and stays on.
    const Case cases[] = {
        {"plain", "[Desktop Entry]\nType=Application\nExec=tarn-wick --hidden\n", true},
        {"Hidden=true", "[Desktop Entry]\nExec=tarn-wick --hidden\nHidden=true\n", false},
        {"GNOME's switch off", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"GNOME's switch on", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
        {"Hidden in another group", "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::write_file(entry(), c.text);
        EXPECT_EQ(platform::autostart_enabled(), c.enabled);
    }
}

TEST_F(Autostart, RefreshRewritesOnlyAnEnabledEntryOfAnotherProgram) {
    // Full of characters that are escaped on writing, so the refresh recognises its own entry only
    // if it undoes the escapes exactly.
    const fs::path exe = "/opt/a\"b/c`d$e\\f%g/tarn wick";
    ASSERT_TRUE(platform::set_autostart(true, exe));
    // The program's own output serves as the expected text, which keeps this test independent of
    // the entry's exact wording.
    const std::string ours = test::read_file(entry());
    const std::string other =
        "[Desktop Entry]\nType=Application\nExec=\"/old place/tarn-wick\" --hidden\n";
    struct Case {
        const char* what;
        std::optional<std::string> before;
        std::optional<std::string> after;
    };
    // An entry that already starts this program keeps even the user's added line, one for another
    // program is replaced as a whole, and one that is switched off stays as it was.
    const Case cases[] = {
        {"no entry: the user removed it", std::nullopt, std::nullopt},
        {"this program (an odd path read back)", ours, ours},
        {"this program, edited by the user", ours + "# mine\n", ours + "# mine\n"},
        {"a moved copy", other, ours},
        {"unquoted, another copy", "[Desktop Entry]\nExec=/usr/bin/tarn-wick --hidden\n", ours},
        {"a moved copy, switched off", other + "Hidden=true\n", other + "Hidden=true\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // Needed before the first row as well, because the set_autostart call above has left an
        // entry.
        fs::remove(entry(), ec);
        if (c.before) test::write_file(entry(), *c.before);
        EXPECT_TRUE(platform::refresh_autostart(exe));
        if (c.after) {
            EXPECT_EQ(test::read_file(entry()), *c.after);
        } else {
            EXPECT_FALSE(fs::exists(entry()));
        }
    }
}

// Looks for the path as the script quotes it, with its own variable for the config folder, so the
// script and kAutostartDesktopFile cannot drift apart.
TEST_F(Autostart, TheUninstallScriptRemovesTheSameEntry) {
    const std::string path =
        "\"$ConfigHome\"/autostart/" + std::string(platform::kAutostartDesktopFile);
    EXPECT_NE(uninstall_script().find(path), std::string_view::npos);
}

#endif

}  // namespace
}  // namespace tw
