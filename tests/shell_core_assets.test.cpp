// The local-file protocol's policy, for both path syntaxes on every
// platform: which request URLs name a path, which final paths the allow list
// admits, and the type of a served image.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/core/asset_policy.h"
#include "shell/core/back_end.h"

namespace {

using tw::shell::core::asset_request_path;
using tw::shell::core::AssetAllowList;
using tw::shell::core::kLinuxWebKit;
using tw::shell::core::kWindowsWebView2;
using tw::shell::core::PathSyntax;
using tw::shell::core::percent_decode;
using tw::shell::core::sniff_image_type;

struct RequestCase {
    const char* what;
    std::string url;
    // Holds the path after decoding and, for Windows, after its separators have been made uniform.
    std::optional<std::string> path;  // nothing: refused
};

// The path syntax is an argument, not taken from the platform the test runs on, so both sets of
// rules are checked everywhere.
void expect_requests(const std::vector<RequestCase>& cases, std::string_view origin,
                     PathSyntax syntax) {
    for (const auto& c : cases) {
        EXPECT_EQ(asset_request_path(c.url, origin, syntax), c.path) << c.what << ": " << c.url;
    }
}

TEST(AssetRequestPath, PosixForms) {
    const std::string o(kLinuxWebKit.asset_origin);
    // The origin already ends in a slash, which is not part of the path: what follows must be
    // absolute by itself, so "s%2Fa.png" is refused. The query and fragment are cut before
    // decoding, which is why an encoded %23 survives as "#" in a file name while a bare "#" ends
    // the path. An encoded NUL is refused because system calls would end the name there.
    expect_requests(
        {
            {"plain", o + "%2Fs%2Fa.png", "/s/a.png"},
            {"query and fragment ignored", o + "%2Fs%2Fa.png?v=2#top", "/s/a.png"},
            {"spaces and CJK", o + "%2Fa%20b%2F%E5%B0%81%E9%9D%A2%231.png", "/a b/封面#1.png"},
            {"unencoded slashes", o + "/s/a.png", "/s/a.png"},
            {"encoded dots stay for the final-path check", o + "%2Fs%2F..%2Fx", "/s/../x"},
            {"other host", "asset://elsewhere/%2Fs%2Fa.png", std::nullopt},
            {"other scheme", "app://localhost/%2Fs%2Fa.png", std::nullopt},
            {"the Windows origin", std::string(kWindowsWebView2.asset_origin) + "%2Fs",
             std::nullopt},
            {"malformed escape", o + "%2Fs%zz.png", std::nullopt},
            {"escape cut at the end", o + "%2Fs%2", std::nullopt},
            {"lone percent", o + "%2Fs%", std::nullopt},
            {"encoded NUL", o + "%2Fs%2Fa.png%00.jpg", std::nullopt},
            {"relative path", o + "s%2Fa.png", std::nullopt},
            {"empty path", o, std::nullopt},
            {"only a query", o + "?%2Fs", std::nullopt},
        },
        kLinuxWebKit.asset_origin, PathSyntax::posix);
}

TEST(AssetRequestPath, WindowsForms) {
    const std::string o(kWindowsWebView2.asset_origin);
    // After decoding, slashes become backslashes, so C%3A%2FSteam%2Fa.png gives C:\Steam\a.png;
    // the case of the drive letter is kept. The accepted forms are a drive followed by a
    // separator, a server with a share, and both of these behind \\?\. A colon may stand only
    // after the drive letter, since later in a name it selects an NTFS stream. "/home/a.png" turns
    // into a rooted path without a drive and is refused.
    expect_requests(
        {
            {"drive, backslashes", o + "C%3A%5CSteam%5Ca.png", R"(C:\Steam\a.png)"},
            {"drive, slashes", o + "C%3A%2FSteam%2Fa.png", R"(C:\Steam\a.png)"},
            {"mixed separators", o + "d%3A%5CGames/Steam%2Fa.png", R"(d:\Games\Steam\a.png)"},
            {"query ignored", o + "C%3A%5CSteam%5Ca.png?x#y", R"(C:\Steam\a.png)"},
            {"verbatim drive", o + "%5C%5C%3F%5CC%3A%5CSteam%5Ca.png", R"(\\?\C:\Steam\a.png)"},
            {"UNC", o + "%5C%5Cnas%5Cgames%5Ca.png", R"(\\nas\games\a.png)"},
            {"UNC with slashes", o + "%2F%2Fnas%2Fgames%2Fa.png", R"(\\nas\games\a.png)"},
            {"verbatim UNC", o + "%5C%5C%3F%5CUNC%5Cnas%5Cgames%5Ca.png",
             R"(\\?\UNC\nas\games\a.png)"},
            {"CJK", o + "C%3A%5C%E6%B8%B8%E6%88%8F%5Ca.png", "C:\\游戏\\a.png"},
            {"drive-relative", o + "C%3ASteam%5Ca.png", std::nullopt},
            {"bare drive", o + "C%3A", std::nullopt},
            {"rooted without drive", o + "%5CSteam%5Ca.png", std::nullopt},
            {"relative", o + "Steam%5Ca.png", std::nullopt},
            {"POSIX absolute", o + "%2Fhome%2Fa.png", std::nullopt},
            {"device namespace", o + "%5C%5C.%5CC%3A%5Ca.png", std::nullopt},
            {"verbatim device", o + "%5C%5C%3F%5CGLOBALROOT%5CDevice%5Ca.png", std::nullopt},
            {"verbatim volume", o + "%5C%5C%3F%5CVolume%7Bx%7D%5Ca.png", std::nullopt},
            {"UNC without share", o + "%5C%5Cnas", std::nullopt},
            {"UNC with empty share", o + "%5C%5Cnas%5C%5Ca.png", std::nullopt},
            {"alternate data stream", o + "C%3A%5CSteam%5Ca.png%3Aevil", std::nullopt},
            {"wildcard", o + "C%3A%5CSteam%5C*.png", std::nullopt},
            {"control character", o + "C%3A%5CSteam%5Ca%01.png", std::nullopt},
            {"encoded NUL", o + "C%3A%5CSteam%5Ca%00.png", std::nullopt},
            {"malformed escape", o + "C%3A%5CSteam%5Ca%G0.png", std::nullopt},
            {"the Linux origin", std::string(kLinuxWebKit.asset_origin) + "C%3A%5Ca.png",
             std::nullopt},
            {"other host", "https://elsewhere.localhost/C%3A%5Ca.png", std::nullopt},
        },
        kWindowsWebView2.asset_origin, PathSyntax::windows);
}

TEST(PercentDecode, StrictEscapes) {
    // Hex digits may be in either case, and the result is raw bytes: the last three escapes give
    // the UTF-8 form of one character.
    EXPECT_EQ(percent_decode("a%41%2f%2F%e5%B0%81"), "aA//\xE5\xB0\x81");
    // An empty input is a valid, empty result here. Refusing an empty path is left to
    // asset_request_path.
    EXPECT_EQ(percent_decode(""), "");
    // Two hex digits must follow the percent sign directly. "% 41" is there because common number
    // parsers skip leading spaces and would accept it.
    for (const char* bad : {"%", "%4", "a%4", "%4g", "%g4", "%00", "% 41"}) {
        EXPECT_EQ(percent_decode(bad), std::nullopt) << bad;
    }
    // The explicit length is needed: built from the pointer alone, the string would end after "a"
    // and the NUL would never reach the decoder.
    EXPECT_EQ(percent_decode(std::string("a\0b", 3)), std::nullopt);
}

struct AllowCase {
    const char* what;
    const char* final_path;
    bool allowed;
};

// Takes the list as const, so asking about a path cannot change what is allowed and the order of
// the rows does not matter.
void expect_allows(const AssetAllowList& list, const std::vector<AllowCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(list.allows(c.final_path), c.allowed) << c.what << ": " << c.final_path;
    }
}

TEST(AssetAllowList, Posix) {
    AssetAllowList list(PathSyntax::posix);
    EXPECT_FALSE(list.allows("/home/u/.steam/steam/a.jpg")) << "an empty list admits nothing";
    ASSERT_TRUE(list.add_root("/home/u/.steam/steam"));
    // A trailing slash on a root makes no difference; the file below it is found as under the
    // first root.
    ASSERT_TRUE(list.add_root("/srv/library/"));
    // A match has to end at a folder boundary, so "steamy" is not inside "steam", and something
    // must follow the boundary, so the folder itself is refused. Paths with "." or ".." are
    // refused outright, not resolved: "/home/u/.steam/steam/../secret.jpg" starts with the root's
    // text but names a file outside it.
    expect_allows(list, {
                            {"inside", "/home/u/.steam/steam/appcache/a.jpg", true},
                            {"inside the second root", "/srv/library/x/b.png", true},
                            {"the folder itself", "/home/u/.steam/steam", false},
                            {"the folder with a slash", "/home/u/.steam/steam/", false},
                            {"a sibling sharing the prefix", "/home/u/.steam/steamy/a.jpg", false},
                            {"the parent", "/home/u/.steam/a.jpg", false},
                            {"climbing out", "/home/u/.steam/steam/../secret.jpg", false},
                            {"a dot component", "/home/u/.steam/steam/./a.jpg", false},
                            {"other letter case", "/home/u/.steam/STEAM/a.jpg", false},
                            {"relative", "home/u/.steam/steam/a.jpg", false},
                            {"Windows form", R"(C:\home\u\.steam\steam\a.jpg)", false},
                            {"empty", "", false},
                        });
    // A refused root returns false. Roots follow the same rules as paths: absolute, not empty and
    // without ".." components.
    EXPECT_FALSE(list.add_root("relative/folder"));
    EXPECT_FALSE(list.add_root("/a/../b"));
    EXPECT_FALSE(list.add_root(""));

    AssetAllowList everything(PathSyntax::posix);
    // This root is nothing but its separator. Adding another one before comparing would look for
    // "//" and match no ordinary path.
    ASSERT_TRUE(everything.add_root("/"));
    EXPECT_TRUE(everything.allows("/etc/a.png"));
    EXPECT_FALSE(everything.allows("/"));
}

TEST(AssetAllowList, Windows) {
    AssetAllowList list(PathSyntax::windows);
    EXPECT_FALSE(list.allows(R"(C:\Steam\a.jpg)")) << "an empty list admits nothing";
    // As GetFinalPathNameByHandleW gives them.
    ASSERT_TRUE(list.add_root(R"(\\?\C:\Program Files (x86)\Steam)"));
    // The final form of a network root has to match the plain \\nas\games form as well, and its
    // trailing separator must not count.
    ASSERT_TRUE(list.add_root(R"(\\?\UNC\nas\games\SteamLibrary\)"));
    expect_allows(
        list,
        {
            {"final form", R"(\\?\C:\Program Files (x86)\Steam\appcache\a.jpg)", true},
            {"plain form", R"(C:\Program Files (x86)\Steam\appcache\a.jpg)", true},
            {"slashes", "C:/Program Files (x86)/Steam/appcache/a.jpg", true},
            {"ASCII letter case", R"(c:\PROGRAM FILES (X86)\steam\A.JPG)", true},
            {"UNC root, plain form", R"(\\nas\games\SteamLibrary\a.jpg)", true},
            {"UNC root, final form", R"(\\?\UNC\NAS\games\steamlibrary\a.jpg)", true},
            {"the folder itself", R"(C:\Program Files (x86)\Steam)", false},
            {"the folder with a separator", R"(C:\Program Files (x86)\Steam\)", false},
            {"a sibling sharing the prefix", R"(C:\Program Files (x86)\SteamApps\a.jpg)", false},
            {"other drive", R"(D:\Program Files (x86)\Steam\a.jpg)", false},
            {"climbing out", R"(C:\Program Files (x86)\Steam\..\secret.jpg)", false},
            {"climbing with slashes", "C:/Program Files (x86)/Steam/../secret.jpg", false},
            {"a dot component", R"(C:\Program Files (x86)\Steam\.\a.jpg)", false},
            {"8.3 short name (not resolved here)", R"(C:\PROGRA~2\Steam\a.jpg)", false},
            {"other UNC share", R"(\\nas\other\SteamLibrary\a.jpg)", false},
            {"drive-relative", R"(C:Program Files (x86)\Steam\a.jpg)", false},
            {"rooted without drive", R"(\Program Files (x86)\Steam\a.jpg)", false},
            {"device namespace", R"(\\.\C:\Program Files (x86)\Steam\a.jpg)", false},
            {"POSIX form", "/Program Files (x86)/Steam/a.jpg", false},
        });

    // The first lookup differs from the root in ASCII letters alone and passes; the second has "ä"
    // where the root has "Ä" and does not.
    AssetAllowList non_ascii(PathSyntax::windows);
    ASSERT_TRUE(non_ascii.add_root("C:\\Spiele\\Ä"));
    EXPECT_TRUE(non_ascii.allows("c:\\spiele\\Ä\\a.jpg"));
    EXPECT_FALSE(non_ascii.allows("C:\\Spiele\\ä\\a.jpg"))
        << "only ASCII letters are folded: anything else can only be refused";

    AssetAllowList drive(PathSyntax::windows);
    // For a whole drive the separator is part of the root, since "D:" without it would be relative
    // to that drive's current folder.
    ASSERT_TRUE(drive.add_root(R"(D:\)"));
    EXPECT_TRUE(drive.allows(R"(\\?\D:\x\a.png)"));
    EXPECT_FALSE(drive.allows(R"(C:\x\a.png)"));
    // None of these is a full path: a bare name, a rooted path without a drive and one that climbs
    // with "..".
    EXPECT_FALSE(drive.add_root("Steam"));
    EXPECT_FALSE(drive.add_root(R"(\Steam)"));
    EXPECT_FALSE(drive.add_root(R"(C:\Steam\..\x)"));
}

// The leading bytes decide first and the name is used when they say nothing, so PNG data called
// a.jpg is still served as a PNG.
TEST(SniffImageType, ByContentThenName) {
    struct Case {
        std::vector<unsigned char> head;
        const char* name;
        const char* type;
    };
    // RIFF is a container shared by several formats: bytes 4 to 7 hold a length, and the tag at
    // byte 8 tells WEBP from WAVE. SVG and AVIF are recognised here by their extension, in either
    // letter case. The three-byte PNG start and the empty head check that a signature is not
    // compared beyond the bytes that exist.
    const std::vector<Case> cases = {
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "a.jpg", "image/png"},
        {{0xFF, 0xD8, 0xFF, 0xE0}, "a.png", "image/jpeg"},
        {{'G', 'I', 'F', '8', '9', 'a'}, "a", "image/gif"},
        {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'}, "a", "image/webp"},
        {{'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'}, "a", "application/octet-stream"},
        {{'B', 'M', 0, 0}, "a", "image/bmp"},
        {{0, 0, 1, 0, 1, 0}, "a", "image/x-icon"},
        {{'<', 's', 'v', 'g'}, "cover.SVG", "image/svg+xml"},
        {{0, 0, 0, 0x1C, 'f', 't', 'y', 'p'}, "cover.avif", "image/avif"},
        {{0x89, 'P', 'N'}, "short.bin", "application/octet-stream"},
        {{}, "empty", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sniff_image_type(c.head, c.name), c.type) << c.name;
    }
}

}  // namespace
