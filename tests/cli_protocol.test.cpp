// The single-instance channel's messages: what a subcommand sends and what
// the running copy accepts and answers.
#include "cli_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// Encodes each request, parses the line again and compares the result with the original, so a
// field that either direction drops or alters shows up as an inequality.
TEST(ChannelRequest, EveryRequestComesBackAsSent) {
    // The values sit on edges: 4294967295 is the largest 32-bit AppID, 12.5 checks that fractional
    // hours survive, and both settings of the status flag appear. StopRequest{} must be sent with
    // an explicit empty appids array, because the parser refuses a stop that has no appids.
    const Subcommand requests[] = {
        IdleRequest{{730, 570}, 150, 12.5},
        IdleRequest{{4294967295u}, 0, 0},
        StopRequest{},
        StopRequest{{10, 20}},
        StatusRequest{false},
        StatusRequest{true},
    };
    for (const Subcommand& r : requests) {
        const std::string line = encode_request(r);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\n');
        // The first newline must also be the last character. A newline further in would split the
        // message, and the parser refuses more than one line.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        const auto parsed = parse_request(line);
        ASSERT_TRUE(parsed) << line << " → " << parsed.error();
        EXPECT_EQ(*parsed, r) << line;
    }
    // A list request has no channel form. The empty string signals that, and the parser in turn
    // refuses "list" as an unknown command.
    EXPECT_EQ(encode_request(ListRequest{}), "");
}

TEST(ChannelRequest, RefusesWhatASubcommandNeverSends) {
    // says is a fragment of the expected error, so a case passes only when the line is refused for
    // the intended reason and not merely refused. The oversized case is otherwise well-formed
    // JSON, which leaves its length as the cause.
    struct Case {
        std::string line;
        const char* says;
    } cases[] = {
        {"", "不是 JSON 对象"},
        {"idle 730", "不是 JSON 对象"},
        {R"([{"command":"status"}])", "不是 JSON 对象"},
        {"{\"command\":\"status\"}\n{\"command\":\"stop\",\"appids\":[]}", "只有一行"},
        {R"({"appids":[730]})", "缺少 command"},
        {R"({"command":7})", "缺少 command"},
        {R"({"command":"list"})", "未知的请求 “list”"},
        {R"({"command":"uninstall"})", "未知的请求"},
        {R"({"command":"idle"})", "缺少 appids"},
        {R"({"command":"idle","appids":[]})", "至少需要一个 AppID"},
        {R"({"command":"idle","appids":"730"})", "缺少 appids"},
        {R"({"command":"idle","appids":[0]})", "AppID 无效"},
        {R"({"command":"idle","appids":[-730]})", "AppID 无效"},
        {R"({"command":"idle","appids":[730.5]})", "AppID 无效"},
        {R"({"command":"idle","appids":["730"]})", "AppID 无效"},
        {R"({"command":"idle","appids":[4294967296]})", "AppID 无效"},
        {R"({"command":"idle","appids":[730],"forMinutes":-1})", "forMinutes"},
        {R"({"command":"idle","appids":[730],"forMinutes":"90m"})", "forMinutes"},
        {R"({"command":"idle","appids":[730],"forMinutes":6000001})", "forMinutes"},
        {R"({"command":"idle","appids":[730],"untilHours":-2})", "untilHours"},
        {R"({"command":"idle","appids":[730],"untilHours":"20"})", "untilHours"},
        {R"({"command":"idle","appids":[730],"untilHours":1e300})", "untilHours"},
        {R"({"command":"stop"})", "缺少 appids"},
        {R"({"command":"status","json":"yes"})", "json 无效"},
        {"{\"command\":\"status\",\"x\":\"" + std::string(kMaxChannelMessage, 'a') + "\"}", "过长"},
        {"{\"command\":\"stop\",\"appids\":[\xff]}", "不是 JSON 对象"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_request(c.line);
        ASSERT_FALSE(parsed) << c.line.substr(0, 80);
        EXPECT_NE(parsed.error().find(c.says), std::string::npos)
            << c.line.substr(0, 80) << " → " << parsed.error();
    }
}

// Two rules for the AppID list: too long a list is an error, while a repeated AppID is dropped
// silently and the first occurrence keeps its place, so 10, 20, 10 becomes 10, 20.
TEST(ChannelRequest, TooManyAppIdsAreRefusedAndRepeatsCollapse) {
    std::string many = R"({"command":"stop","appids":[)";
    for (int i = 1; i <= 5000; ++i) many += (i > 1 ? "," : "") + std::to_string(i);
    many += "]}";
    // The 5000 AppIDs make a line of 23922 bytes. It has to fit the message limit, or the parser
    // could refuse it for its length and the check on the count would prove nothing.
    ASSERT_LE(many.size(), kMaxChannelMessage);
    const auto refused = parse_request(many);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("过多"), std::string::npos) << refused.error();

    const auto once = parse_request(R"({"command":"stop","appids":[10,20,10]})");
    ASSERT_TRUE(once) << once.error();
    EXPECT_EQ(*once, (Subcommand{StopRequest{{10, 20}}}));
}

TEST(ChannelAnswer, RoundTripAndRefusals) {
    // The texts hold newlines, quotes and non-ASCII characters. The newlines must be escaped for
    // the answer to remain one line, and parsing must bring them back unchanged.
    const ChannelAnswer answer{kExitNoSteamClient, "挂机: 未开始\n  730  \"Counter\"\n",
                               "tarn-wick: 出错\n"};
    const std::string line = encode_answer(answer);
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    const auto parsed = parse_answer(line);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, answer);

    // Not JSON, not an object, a missing field, wrong types, and a code out of range. 256 and -1
    // are proper integers, so those two lines can fail only on their value.
    for (const char* bad :
         {"", "null", R"({"code":0,"out":""})", R"({"code":"0","out":"","err":""})",
          R"({"code":256,"out":"","err":""})", R"({"code":-1,"out":"","err":""})",
          R"({"code":0,"out":1,"err":""})"}) {
        EXPECT_FALSE(parse_answer(bad)) << bad;
    }
}

}  // namespace
}  // namespace tw
