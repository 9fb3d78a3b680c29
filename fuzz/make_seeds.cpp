// Writes the seed corpus of the fuzz targets into DIR/appinfo, DIR/text and
// DIR/keyvalues.
#include <cstdio>
#include <string>

#include "appinfo_writer.h"
#include "fixture.h"
#include "steam_library.h"
#include "text.h"

using namespace tw::test;

// Builds small inputs in memory and saves each under a fixed name below the one folder given.
// App-info caches are generated once per layout byte, while the text seeds are fixed strings or
// come from manifest_text.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    auto dir = tw::path_from_utf8(argv[1]);
    // Raised by hand beside the writes: 2 for each of two layouts, then 4 and 3, so 11 is printed.
    int n = 0;
    // 0x28 keeps keys inline, 0x29 indexes a key table; to_string gives decimal, hence full_40 and
    // full_41.
    for (unsigned char layout : {0x28, 0x29}) {
        AppInfoWriter w(layout);
        w.app(730, {i32("appid", 730), common("Counter-Strike 2", "game"),
                    map("extended", {str("developer", "Valve")})});
        // The nested map and the 64-bit value sit before "common", so skip_children must measure
        // both to reach it.
        w.app(570, {map("config",
                        {map("launch", {map("0", {str("executable", "x.exe")})}), u64("big", 1)}),
                    map("common", {str("type", "DLC"), i32("n", 1), str("name", "Dota 2")})});
        w.app(440, {open_map("odd", {other(3, "k")}), common("Team Fortress 2")});
        write_file(dir / "appinfo" / ("full_" + std::to_string(layout)), w.bytes());
        AppInfoWriter one(layout);
        one.app(10, "Counter-Strike");
        write_file(dir / "appinfo" / ("one_" + std::to_string(layout)), one.bytes());
        n += 2;
    }
    std::string library =
        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"D:\\\\Games\\\\SteamLibrary\"\n"
        "\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1\"\n\t\t}\n\t}\n}\n";
    write_file(dir / "text" / "libraryfolders", "\x00" + library);
    // The leading byte is the key selector: 1 % 4 looks up "name", and 2 below looks up "appid".
    write_file(dir / "text" / "manifest_name", "\x01" + manifest_text(730, "Counter-Strike 2"));
    write_file(dir / "text" / "manifest_appid", "\x02" + manifest_text(12345, "Say \"hi\" \\o/"));
    write_file(dir / "text" / "greek", std::string("\x01\"name\" \"\xCE\x9F\xCE\xA3 \xC4\xB0\""));
    n += 4;
    write_file(dir / "keyvalues" / "libraryfolders", library);
    write_file(dir / "keyvalues" / "loginusers",
               "\"users\"\n{\n\t\"76561197960266729\"\n\t{\n\t\t\"AccountName\"\t\t\"a\"\n"
               "\t\t\"MostRecent\"\t\t\"1\"\n\t\t\"Timestamp\"\t\t\"1700000000\"\n\t}\n}\n");
    // Covers a comment, braces sharing a line and an escaped quote inside a value.
    write_file(dir / "keyvalues" / "localconfig",
               "// comment\n\"UserLocalConfigStore\"\n{\n\t\"Software\" { \"Valve\" { \"Steam\" {\n"
               "\t\"apps\" { \"730\" { \"LastPlayed\" \"1700000000\" \"Playtime\" \"750\" }\n"
               "\t\"570\" { \"Playtime\" \"1\\\"2\" } } } } }\n}\n");
    n += 3;
    std::printf("%d seeds in %s\n", n, argv[1]);
    return 0;
}
