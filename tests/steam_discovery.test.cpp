/*
 * Checks how the program finds a running Steam client, its install folder and the logged-in
 * account. The tests arrange real system state (processes with chosen names, registry values on
 * Windows, links and files below a temporary HOME on Linux), then call the function under test and
 * compare its answer. Much of that state is shared by the whole machine or process, so tests hold
 * fixture objects for their full length and many clear what the previous table row left. Most
 * checks are tables of cases whose name is printed on failure. An empty optional means that
 * nothing usable was found, which differs from a definite false.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include "fixture.h"
#include "steam_api.h"
#include "steam_process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace {

namespace fs = std::filesystem;
using tw::test::FakeSteam;
using tw::test::SteamFixtureLock;
using tw::test::SteamFolderFixture;

// ---- is_steam_running -------------------------------------------------------

TEST(SteamRunning, FollowsTheClientProcess) {
    SteamFixtureLock lock;
    TW_SKIP_BESIDE_A_STEAM_CLIENT();
    // The baseline: without it, a client already running would make the later positive checks pass
    // for the wrong reason.
    EXPECT_FALSE(tw::is_steam_running());
    {
        FakeSteam steam;
        ASSERT_TRUE(steam.running());
        EXPECT_TRUE(tw::is_steam_running());
        EXPECT_TRUE(tw::is_steam_running()) << "a second call asks again";
        steam.stop();
        EXPECT_FALSE(tw::is_steam_running()) << "no caching";
    }
    // A client started after another has ended must be seen as well, so neither a true nor a false
    // answer may stick.
    FakeSteam again;
    ASSERT_TRUE(again.running());
    EXPECT_TRUE(tw::is_steam_running());
}

// The whole file name has to match apart from ASCII case, and the name differs by platform:
// "steam.exe" counts on Windows but not on Linux, while "steam" counts on Linux but not on
// Windows. Prefixes, suffixes and helper names must not match.
TEST(SteamRunning, NameComparisonFoldsOnlyAsciiCase) {
    struct Case {
        std::string exe;
        bool counts;
    };
#ifdef _WIN32
    const Case cases[] = {
        {"steam.exe", true},           {"STEAM.EXE", true},         {"Steam.exe", true},
        {"steam.exe.bak", false},      {"steamservice.exe", false}, {"steam", false},
        {"steamwebhelper.exe", false}, {"xsteam.exe", false},
    };
#else
    const Case cases[] = {
        {"steam", true},           {"STEAM", true},         {"Steam", true},
        {"steam.bak", false},      {"steamservice", false}, {"steam.exe", false},
        {"steamwebhelper", false}, {"xsteam", false},       {"steam.sh", false},
    };
#endif
    SteamFixtureLock lock;
    TW_SKIP_BESIDE_A_STEAM_CLIENT();
    for (const auto& c : cases) {
        // The process is scoped to one pass of the loop. A "steam" left over from the first row
        // would make "steam.bak" seem to count.
        FakeSteam process(c.exe);
        ASSERT_TRUE(process.running()) << c.exe;
        EXPECT_EQ(tw::is_steam_running(), c.counts) << c.exe;
    }
}

TEST(SteamRunning, OtherClientProcessesAloneDoNotCount) {
    SteamFixtureLock lock;
    TW_SKIP_BESIDE_A_STEAM_CLIENT();
#ifdef _WIN32
    FakeSteam service("steamservice.exe"), helper("steamwebhelper.exe"), bak("steam.exe.bak");
#else
    FakeSteam service("steamservice"), helper("steamwebhelper"), bak("steam.bak");
#endif
    // All three must really be running, since a process that failed to start would let the next
    // check pass without testing anything.
    ASSERT_TRUE(service.running() && helper.running() && bak.running());
    EXPECT_FALSE(tw::is_steam_running());
}

#ifndef _WIN32
TEST(SteamRunning, AnEndedButUnreapedClientDoesNotCount) {
    SteamFixtureLock lock;
    TW_SKIP_BESIDE_A_STEAM_CLIENT();
    tw::test::TempDir dir;
    const fs::path exe = dir / "steam";
    // Linux takes a process's comm from the name of the executed file, so the helper program is
    // copied under the name "steam".
    fs::copy_file(tw::test::fake_steam_path(), exe);
    // Forked by hand because the test must decide when the child is reaped; until waitpid at the
    // end its entry stays in /proc.
    const pid_t pid = ::fork();
    // Only the child enters here. If the exec fails it leaves through _exit, so it never runs the
    // rest of the test or the parent's exit handlers.
    if (pid == 0) {
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Wait for the exec, then kill it and leave it unreaped: a zombie whose
    // comm still says "steam".
    const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
    // Until the exec the child still carries the test program's name. The wait is bounded: 500
    // rounds of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && tw::test::read_file(comm) != "steam\n"; ++i) ::usleep(10000);
    // Shows that this process is found while alive, so the false answer below can only come from
    // its having ended.
    ASSERT_TRUE(tw::is_steam_running());
    ::kill(pid, SIGKILL);
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    // SIGKILL takes effect at some later moment, so the state is polled. In /proc stat the state
    // letter follows the name in parentheses, and Z marks a zombie.
    for (int i = 0; i < 500 && tw::test::read_file(stat).find(") Z ") == std::string::npos; ++i)
        ::usleep(10000);
    // Confirms both halves of the setup: the process is dead, and the name it still shows would
    // match.
    ASSERT_NE(tw::test::read_file(stat).find("(steam) Z "), std::string::npos);
    EXPECT_FALSE(tw::is_steam_running());
    ::waitpid(pid, nullptr, 0);
}
#endif

// ---- steam_path -------------------------------------------------------------

#ifdef _WIN32

// Writes SteamPath with exactly these bytes and this registry type.
void set_value(HKEY root, const std::u16string& units, DWORD type = REG_SZ,
               std::optional<DWORD> bytes = std::nullopt) {
    HKEY key = nullptr;
    // Opens the key or creates it when absent. A failed ASSERT here ends only this helper; the
    // calling test carries on.
    ASSERT_EQ(RegCreateKeyExW(root, L"Software\\Valve\\Steam", 0, nullptr, 0, KEY_WRITE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The registry counts bytes, not UTF-16 units, hence the factor 2. No terminator is added: one
    // is stored only if the caller put it in units. An explicit count can cut a unit in half.
    DWORD n = bytes.value_or(static_cast<DWORD>(units.size() * 2));
    ASSERT_EQ(
        RegSetValueExW(key, L"SteamPath", 0, type, reinterpret_cast<const BYTE*>(units.data()), n),
        ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(SteamPath, RegistryValues) {
    struct Case {
        const char* name;
        std::u16string units;
        std::optional<std::string> expected;
        DWORD type = REG_SZ;
    };
    // With their terminators: 4096 and 4098 bytes.
    const std::u16string long2048 = u"C:" + std::u16string(2045, u'a') + u'\0';
    // 2 + 2046 + 1 terminator = 2049 units, or 4098 bytes, one unit more than the value above. The
    // expected answer is no path at all, not a shortened one.
    const std::u16string long2049 = u"C:" + std::u16string(2046, u'a') + u'\0';
    // Strings with NULs inside give their length, because a literal alone would end at the first
    // NUL. Trailing NULs and blanks must be stripped in any mix: for "C:\Steam", space, NUL, tab,
    // NUL, removing the NULs once and then the blanks once would still leave a space and a NUL.
    const Case cases[] = {
        {"kept as stored", std::u16string(u"c:/program files (x86)/steam\0", 29),
         "c:/program files (x86)/steam"},
        {"mixed separators and case", std::u16string(u"D:\\Games/STEAM\0", 15), "D:\\Games/STEAM"},
        {"trailing NUL and space", std::u16string(u"C:\\Steam \0", 10), "C:\\Steam"},
        {"no terminator", u"C:\\Steam", "C:\\Steam", REG_BINARY},
        {"NULs among trailing blanks", std::u16string(u"C:\\Steam \0\t\0", 12), "C:\\Steam"},
        {"several NULs then blanks inside", std::u16string(u"\u3000 C:\\Steam\t\u00A0\0\0\0", 15),
         "C:\\Steam"},
        {"only NULs and blanks", std::u16string(u" \t\0 \0\0", 6), std::nullopt},
        {"empty", u"", std::nullopt},
        {"lone surrogate", std::u16string(u"C:\\S\xD800t\0", 7), "C:\\S\xEF\xBF\xBDt"},
        {"CJK", std::u16string(u"C:\\游戏\\Steam\0", 12), "C:\\游戏\\Steam"},
        {"4096 bytes", long2048, "C:" + std::string(2045, 'a')},
        {"4098 bytes", long2049, std::nullopt},
        {"type is not examined", std::u16string(u"E:\\Steam\0", 9), "E:\\Steam", REG_BINARY},
    };
    // Starts without a recorded folder and stays alive until the end of the test, past every value
    // that the loop writes.
    SteamFolderFixture restore(std::nullopt);
    for (const auto& c : cases) {
        set_value(HKEY_CURRENT_USER, c.units, c.type);
        EXPECT_EQ(tw::steam_path(), c.expected) << c.name;
    }
}

TEST(SteamPath, OddByteCountDropsTheHalfUnit) {
    SteamFolderFixture restore(std::nullopt);
    // Five units take 10 bytes. Storing 9 leaves four whole units, "C:\S", and half of the x,
    // which must be dropped and not read as a character.
    set_value(HKEY_CURRENT_USER, u"C:\\Sx", REG_BINARY, 9);  // 4.5 units
    EXPECT_EQ(tw::steam_path(), "C:\\S");
}

TEST(SteamPath, OnlyTheCurrentUserIsAsked) {
    SteamFolderFixture no_user_value(std::nullopt);
    EXPECT_EQ(tw::steam_path(), std::nullopt);
    // The current user has no value at this point, so any path in the next answer could only have
    // come from the machine-wide key.
    set_value(HKEY_LOCAL_MACHINE, std::u16string(u"C:\\Machine\\Steam\0", 17));
    EXPECT_EQ(tw::steam_path(), std::nullopt);
    HKEY key = nullptr;
    // The machine-wide value would outlast the test, so it is deleted. The key itself stays, as it
    // may hold other values.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Valve\\Steam", 0, KEY_WRITE, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueW(key, L"SteamPath");
        RegCloseKey(key);
    }
}

TEST(SteamPath, FixtureRecordsAFolder) {
    SteamFolderFixture fixture(std::string("C:\\Program Files (x86)\\Steam"));
    EXPECT_EQ(tw::steam_path(), "C:\\Program Files (x86)\\Steam");
}

// ---- steam_session ----------------------------------------------------------

// HKEY_CURRENT_USER\Software\Valve\Steam\ActiveProcess with these DWORD
// values (each left out when absent), or no such key.
void set_active_process(std::optional<DWORD> active_user, std::optional<DWORD> pid) {
    // Cleared first so that a value from an earlier case cannot survive when this call leaves it
    // out. RegSetKeyValueW below creates the key again; with both values absent it stays missing.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam\\ActiveProcess");
    const wchar_t* key = L"Software\\Valve\\Steam\\ActiveProcess";
    for (auto [name, value] : {std::pair{L"ActiveUser", active_user}, std::pair{L"pid", pid}}) {
        if (!value) continue;
        DWORD v = *value;
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &v, sizeof v),
                  ERROR_SUCCESS);
    }
}

TEST(SteamSession, TheRegistryTellsWhetherAUserIsLoggedIn) {
    SteamFixtureLock lock;
    FakeSteam client;
    ASSERT_TRUE(client.running());
    const DWORD client_pid = client.pid();
    const DWORD not_the_client = GetCurrentProcessId();  // runs, but is no steam.exe
    struct Case {
        const char* name;
        bool key;
        std::optional<DWORD> active_user, pid;
        std::optional<bool> logged_in;
        std::optional<std::uint32_t> account;
    };
    // The login state has three answers: true, false, and empty when the records do not tell. User
    // 0 or a pid that belongs to another program gives false, while a missing key or value gives
    // empty. An account is expected only beside true.
    const Case cases[] = {
        {"no key", false, {}, {}, std::nullopt, std::nullopt},
        {"no user yet", true, 0, client_pid, false, std::nullopt},
        {"logged in", true, 123456789, client_pid, true, 123456789},
        {"pid of another program", true, 123456789, not_the_client, false, std::nullopt},
        {"no pid", true, 123456789, {}, std::nullopt, std::nullopt},
        {"no user value", true, {}, client_pid, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.key) {
            set_active_process(c.active_user, c.pid);
        } else {
            RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam\\ActiveProcess");
        }
        const tw::SteamSession session = tw::steam_session();
        EXPECT_EQ(session.logged_in, c.logged_in) << c.name;
        EXPECT_EQ(session.active_account, c.account) << c.name;
    }
    client.stop();
    // The last row left no ActiveUser, so both values are written again. The record now looks like
    // a valid login, and only the ended process behind its pid makes the answer false.
    set_active_process(123456789, client_pid);
    EXPECT_EQ(tw::steam_session().logged_in, false) << "the client has gone";
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam\\ActiveProcess");
}

#else

// Points HOME at a temporary folder holding an empty .steam, so that each test builds its own
// Steam records there.
class SteamPathLinux : public ::testing::Test {
  protected:
    void SetUp() override {
        // Kept as an optional so that TearDown can tell an unset HOME from an empty one and unset
        // it again.
        if (const char* h = std::getenv("HOME")) saved_home_ = h;
        setenv("HOME", home_.path().c_str(), 1);
        fs::create_directories(home_.path() / ".steam");
    }
    void TearDown() override {
        if (saved_home_)
            setenv("HOME", saved_home_->c_str(), 1);
        else
            unsetenv("HOME");
    }
    fs::path link() const { return home_.path() / ".steam" / "steam"; }
    std::string home() const { return home_.path().string(); }

    // Declared first, so it is constructed before the temporary folder and destroyed after it.
    // HOME is put back earlier still, in TearDown.
    SteamFixtureLock lock_;
    tw::test::TempDir home_;
    std::optional<std::string> saved_home_;
};

TEST_F(SteamPathLinux, LinkTargets) {
    struct Case {
        const char* name;
        std::string target;
        std::optional<std::string> expected;
    };
    // A symlink stores its target as plain bytes and the target need not exist, so odd paths can
    // be tested without creating them. The invalid UTF-8 literal is split after \xFF because the
    // hex escape would otherwise swallow the letters "ea".
    const Case cases[] = {
        {"absolute, kept as stored", "/home/u/.local/share/Steam", "/home/u/.local/share/Steam"},
        {"not normalised", "/data//My Steam/./", "/data//My Steam/./"},
        {"missing folder is not checked", "/nowhere/Steam", "/nowhere/Steam"},
        {"white space trimmed", " \t/opt/Steam \xE3\x80\x80\xC2\xA0", "/opt/Steam"},
        {"only white space", " \xE3\x80\x80 ", std::nullopt},
        {"invalid UTF-8",
         "/opt/St\xFF"
         "eam",
         "/opt/St\xEF\xBF\xBD"
         "eam"},
        {"CJK", "/数据/Steam", "/数据/Steam"},
    };
    for (const auto& c : cases) {
        // Removes the link itself, not what it points to. symlink fails if the name is taken, so
        // this must come first; on the first pass there is nothing to remove, which is no error.
        fs::remove(link());
        ASSERT_EQ(::symlink(c.target.c_str(), link().c_str()), 0) << c.name;
        EXPECT_EQ(tw::steam_path(), c.expected) << c.name;
    }
}

TEST_F(SteamPathLinux, RelativeLinkIsTakenFromTheLinksFolder) {
    ASSERT_EQ(::symlink("../.local/share/Steam", link().c_str()), 0);
    // The target is joined to the link's folder without being normalised, so the ".." stays in the
    // result.
    EXPECT_EQ(tw::steam_path(), home() + "/.steam/../.local/share/Steam");
}

TEST_F(SteamPathLinux, RealFolderGivesItsPath) {
    fs::create_directory(link());
    EXPECT_EQ(tw::steam_path(), home() + "/.steam/steam");
}

// ---- steam_session ----------------------------------------------------------

std::string registry_vdf(const std::string& active_process) {
    // The given text lands inside the innermost block, so it has to consist of whole lines, each
    // with its own line break.
    return "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n\t\t\t{\n"
           "\t\t\t\t\"Steam\"\n\t\t\t\t{\n\t\t\t\t\t\"language\"\t\t\"schinese\"\n"
           "\t\t\t\t\t\"ActiveProcess\"\n\t\t\t\t\t{\n" +
           active_process + "\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

using SteamSessionLinux = SteamPathLinux;

TEST_F(SteamSessionLinux, RegistryVdfAndPidFileTellWhetherAUserIsLoggedIn) {
    // A process that has ended and been collected: its ID names nothing.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    // Collecting the child matters: unreaped, it would remain as a zombie and its ID would still
    // name a process.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    // The test's own ID names a live process that is not a Steam client, yet rows using it expect
    // a login. On Linux, then, a live pid is enough, unlike the Windows case with another
    // program's pid.
    const std::string self = std::to_string(::getpid());
    // The registry text also names a live pid. In the row where the recorded client has gone, only
    // steam.pid holds the dead ID and the answer is false, so the pid file decides.
    const std::string user = "\"pid\"\t\t\"" + self + "\"\n\"ActiveUser\"\t\t\"123456789\"\n";
    struct Case {
        const char* name;
        std::optional<std::string> registry, pid_file;
        std::optional<bool> logged_in;
        std::optional<std::uint32_t> account;
    };
    // Unreadable or incomplete records must give empty, never false. The torn file stops after 120
    // characters, within the name "ActiveProcess". 4294967296 is one more than 32 bits can hold
    // and is rejected, while 4294967295 is still an account. The pid file may lack its final line
    // break.
    const Case cases[] = {
        {"no files", {}, {}, std::nullopt, std::nullopt},
        {"logged in", registry_vdf(user), self + "\n", true, 123456789},
        {"no user yet", registry_vdf("\"ActiveUser\"\t\t\"0\"\n"), self + "\n", false, {}},
        {"the recorded client has gone",
         registry_vdf(user),
         std::to_string(gone) + "\n",
         false,
         {}},
        {"no pid file", registry_vdf(user), {}, std::nullopt, {}},
        {"pid file not a number", registry_vdf(user), "steam\n", std::nullopt, {}},
        {"pid file with more after the number",
         registry_vdf(user),
         self + " 7\n",
         std::nullopt,
         {}},
        {"no registry file", {}, self + "\n", std::nullopt, {}},
        {"registry file torn", registry_vdf(user).substr(0, 120), self, std::nullopt, {}},
        {"no ActiveUser", registry_vdf("\"pid\"\t\t\"1\"\n"), self, std::nullopt, {}},
        {"ActiveUser beyond 32 bits",
         registry_vdf("\"ActiveUser\"\t\t\"4294967296\"\n"),
         self,
         std::nullopt,
         {}},
        {"largest account", registry_vdf("\"ActiveUser\"\t\t\"4294967295\"\n"), self, true,
         4294967295u},
        {"keys in another letter case",
         "\"registry\" { \"hkcu\" { \"software\" { \"valve\" { \"steam\" { \"activeprocess\" { "
         "\"activeuser\" \"42\" } } } } } }",
         self, true, 42u},
    };
    const fs::path dot_steam = home_.path() / ".steam";
    for (const auto& c : cases) {
        // Both files go before each row, because an absent optional means that the file must not
        // exist.
        fs::remove(dot_steam / "registry.vdf");
        fs::remove(dot_steam / "steam.pid");
        if (c.registry) tw::test::write_file(dot_steam / "registry.vdf", *c.registry);
        if (c.pid_file) tw::test::write_file(dot_steam / "steam.pid", *c.pid_file);
        const tw::SteamSession session = tw::steam_session();
        EXPECT_EQ(session.logged_in, c.logged_in) << c.name;
        EXPECT_EQ(session.active_account, c.account) << c.name;
    }
}

// Without ~/.steam/steam the client's own install folders are looked at:
// the native one, then the Flatpak and Snap ones, whose clients a program
// outside their sandbox cannot reach.
TEST_F(SteamPathLinux, InstallFoldersWhenNoLinkSaysWhere) {
    const std::string native = "/.local/share/Steam";
    const std::string flatpak = "/.var/app/com.valvesoftware.Steam/.local/share/Steam";
    const std::string snap = "/snap/steam/common/.local/share/Steam";
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // below the home
        std::vector<std::string> files;    // below the home
        std::optional<std::string> link;   // target of ~/.steam/steam ("~": the home)
        std::optional<std::string> found;  // the Steam folder ("~": the home)
        const char* sandbox;               // named in the run-log note, or nullptr
    };
    // The link is decisive even when its target does not exist or a native install is present.
    // Only without a link do the folders count, native first, then Flatpak, then Snap. The rows
    // linking into a sandbox create no such folder, so the note has to follow from the path alone.
    const Case cases[] = {
        {"nothing installed", {}, {}, {}, std::nullopt, nullptr},
        {"native only", {native}, {}, {}, "~" + native, nullptr},
        {"Flatpak only", {flatpak}, {}, {}, "~" + flatpak, "Flatpak"},
        {"Snap only", {snap}, {}, {}, "~" + snap, "Snap"},
        {"native before the sandboxes", {snap, flatpak, native}, {}, {}, "~" + native, nullptr},
        {"Flatpak before Snap", {snap, flatpak}, {}, {}, "~" + flatpak, "Flatpak"},
        {"a file is no install folder", {snap}, {native}, {}, "~" + snap, "Snap"},
        {"the link wins", {native, flatpak}, {}, "/srv/Steam", "/srv/Steam", nullptr},
        {"a link into the Flatpak sandbox", {}, {}, "~" + flatpak, "~" + flatpak, "Flatpak"},
        {"a link into the Snap sandbox", {native}, {}, "~" + snap, "~" + snap, "Snap"},
        {"a plain file instead of the link",
         {flatpak},
         {"/.steam/steam"},
         {},
         "~" + flatpak,
         "Flatpak"},
        {"a dangling link is still a record",
         {native},
         {},
         "/nowhere/Steam",
         "/nowhere/Steam",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the home between rows, since a folder left by an earlier one could win the
        // search. This also removes .steam, which the next line makes again for the link or file.
        for (const auto& e : fs::directory_iterator(home_.path())) fs::remove_all(e.path());
        fs::create_directories(home_.path() / ".steam");
        for (const auto& f : c.folders) fs::create_directories(home() + f);
        for (const auto& f : c.files) tw::test::write_file(home() + f, "x");
        // Expands a leading "~" to the temporary home, whose path is not known when the table is
        // written: "~/snap" becomes the home path followed by "/snap". Other paths pass unchanged.
        const auto in_home = [&](const std::string& p) {
            return p.starts_with("~") ? home() + p.substr(1) : p;
        };
        if (c.link) {
            ASSERT_EQ(::symlink(in_home(*c.link).c_str(), link().c_str()), 0);
        }
        EXPECT_EQ(tw::steam_path(), c.found ? std::optional(in_home(*c.found)) : std::nullopt);
        const auto note = tw::sandboxed_client_note();
        if (c.sandbox == nullptr) {
            EXPECT_EQ(note, std::nullopt);
        } else {
            // An ASSERT, because the next line dereferences the note.
            ASSERT_TRUE(note.has_value());
            EXPECT_NE(note->find(std::string(c.sandbox) + " 版"), std::string::npos) << *note;
        }
    }
}

TEST(SteamPath, FixtureRecordsAFolder) {
    {
        // The braces end the first fixture before the second is made, so its folder cannot be what
        // the last check sees.
        SteamFolderFixture fixture(std::string("/srv/Steam Library"));
        EXPECT_EQ(tw::steam_path(), "/srv/Steam Library");
    }
    SteamFolderFixture none(std::nullopt);
    EXPECT_EQ(tw::steam_path(), std::nullopt);
}

#endif

}  // namespace
