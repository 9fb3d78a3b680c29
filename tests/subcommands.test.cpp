/*
 * Pins down how a command line becomes a typed request, an error text or nothing at all. The
 * parser tests go through one helper and read a two-level result: the outer optional tells whether
 * a subcommand was recognised, the inner result whether its arguments were valid. The last test
 * checks the duration syntax apart from the commands.
 */
#include "subcommands.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

std::optional<Result<Subcommand>> parse(std::vector<std::string> rest) {
    // The parser expects the program name in front, so {"idle", "730"} reaches it as three
    // strings.
    rest.insert(rest.begin(), "tarn-wick");
    return parse_subcommand(rest);
}

// Only an exact, case-sensitive subcommand name in first place counts; "LIST", "idles" and a
// leading option all give an empty optional rather than an error.
TEST(Subcommands, OtherArgumentsStartTheProgramAsUsual) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{},
                                               {"--hidden"},
                                               {"--help"},
                                               {"LIST"},
                                               {"--idle-worker", "1", "", "x", "2"},
                                               {"idles"}}) {
        EXPECT_FALSE(parse(args).has_value()) << (args.empty() ? "" : args[0]);
    }
}

// Repeated AppIDs collapse onto their first position, so 730 570 730 gives {730, 570}. Durations
// arrive in minutes (2h30m is 2 * 60 + 30 = 150), and 0 stands for a limit that was not given.
TEST(Subcommands, WellFormedRequests) {
    struct Case {
        std::vector<std::string> args;
        Subcommand expected;
    } cases[] = {
        {{"list"}, ListRequest{}},
        {{"list", "--json", "--installed", "--favorites"}, ListRequest{true, true, true}},
        {{"idle", "730"}, IdleRequest{{730}, 0, 0}},
        {{"idle", "730", "570", "730", "--for", "2h30m"}, IdleRequest{{730, 570}, 150, 0}},
        {{"idle", "--for=90m", "730", "--until-hours", "12.5"}, IdleRequest{{730}, 90, 12.5}},
        {{"idle", "730", "--until-hours=20"}, IdleRequest{{730}, 0, 20}},
        {{"stop"}, StopRequest{}},
        {{"stop", "730", "570", "730"}, StopRequest{{730, 570}}},
        {{"status"}, StatusRequest{false}},
        {{"status", "--json"}, StatusRequest{true}},
    };
    for (const Case& c : cases) {
        const auto r = parse(c.args);
        // Both levels are asserted before value() is read; a failed ASSERT leaves the test, so
        // later cases do not run.
        ASSERT_TRUE(r.has_value()) << c.args[0];
        ASSERT_TRUE(*r) << c.args[0] << ": " << r->error();
        EXPECT_EQ(r->value(), c.expected) << c.args.size();
    }
}

// Each case matches only a fragment of the message. 4294967296 is 2^32, one more than a 32-bit
// AppID can hold, and "-5" is refused as an unknown option, not as a bad AppID.
TEST(Subcommands, BadArgumentsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"idle"}, "至少需要一个 AppID"},
        {{"idle", "--for", "90m"}, "至少需要一个 AppID"},
        {{"idle", "abc"}, "不是有效的 AppID"},
        {{"idle", "0"}, "不是有效的 AppID"},
        {{"idle", "4294967296"}, "不是有效的 AppID"},
        {{"idle", "730", "--for"}, "--for 后面缺少值"},
        {{"idle", "730", "--for", "90"}, "90m、2h 或 2h30m"},
        {{"idle", "730", "--for", "0m"}, "90m、2h 或 2h30m"},
        {{"idle", "730", "--for="}, "90m、2h 或 2h30m"},
        {{"idle", "730", "--until-hours", "-3"}, "大于 0"},
        {{"idle", "730", "--until-hours", "0"}, "大于 0"},
        {{"idle", "730", "--until-hours", "12h"}, "大于 0"},
        {{"idle", "730", "--until-hours", "nan"}, "大于 0"},
        {{"idle", "730", "--verbose"}, "不认识参数 “--verbose”"},
        {{"idle", "730", "-5"}, "不认识参数"},
        {{"list", "--all"}, "不认识参数 “--all”"},
        {{"stop", "now"}, "“now” 不是有效的 AppID"},
        {{"stop", "--all"}, "stop 不认识参数 “--all”"},
        {{"status", "--yaml"}, "不认识参数"},
    };
    for (const Case& c : cases) {
        const auto r = parse(c.args);
        ASSERT_TRUE(r.has_value());
        ASSERT_FALSE(*r) << c.args.back();
        EXPECT_NE(r->error().find(c.says), std::string::npos)
            << c.args.back() << " → " << r->error();
    }
}

// Hours come before minutes, each at most once and with its unit, and the total must be above
// zero. 100000h is still accepted, as 6,000,000 minutes; 100001h is not.
TEST(Subcommands, Durations) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> minutes;
    } cases[] = {
        {"90m", 90},
        {"2h", 120},
        {"2h30m", 150},
        {"0h5m", 5},
        {"100000h", 6'000'000},
        {"100001h", std::nullopt},
        {"", std::nullopt},
        {"90", std::nullopt},
        {"m", std::nullopt},
        {"30m2h", std::nullopt},
        {"2h2h", std::nullopt},
        {"1d", std::nullopt},
        {"0m", std::nullopt},
        {" 90m", std::nullopt},
        {"90m ", std::nullopt},
        {"-5m", std::nullopt},
        {"99999999999m", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_duration_minutes(c.text), c.minutes) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace tw
