#include "keyvalues.h"

#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// The parsed tree in a compact form: key=value, key{...}, entries separated
// by blanks; "error" when the parse failed.
std::string shape(const KvObject& o) {
    std::string out;
    for (const auto& e : o.entries) {
        if (!out.empty()) out += ' ';
        out += e.key;
        if (const auto* s = std::get_if<std::string>(&e.value)) {
            out += '=' + *s;
        } else {
            out += '{' + shape(std::get<KvObject>(e.value)) + '}';
        }
    }
    return out;
}

std::string shape_of(std::string_view text, KvLimits limits = {}) {
    auto r = parse_keyvalues(text, limits);
    return r ? shape(*r) : "error";
}

TEST(ParseKeyValues, AcceptedTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"  \r\n\t// only a comment", ""},
        {"\"a\" \"1\"", "a=1"},
        {"\"a\"\t\t\"1\"\r\n\"b\"\"2\"", "a=1 b=2"},
        {"\"root\"\n{\n\t\"k\"\t\"v\"\n\t\"sub\" { \"x\" \"\" }\n}\n", "root{k=v sub{x=}}"},
        {"\"a\" {}", "a{}"},
        {"\"a\" \"1\" // trailing comment\n\"b\" \"2\"", "a=1 b=2"},
        {"\"a\" \"x // not a comment\"", "a=x // not a comment"},
        {"\"p\" \"D:\\\\Games\\\\Lib\"", "p=D:\\Games\\Lib"},
        {"\"q\" \"say \\\"hi\\\"\\t\\n\"", "q=say \"hi\"\t\n"},
        {"\"w\" \"C:\\Games\\x\"", "w=C:\\Games\\x"},  // not an escape: kept
        {"\"multi\" \"line\none\"", "multi=line\none"},
        {"\"dup\" \"1\" \"dup\" \"2\"", "dup=1 dup=2"},
        {"\xEF\xBB\xBF\"bom\" \"1\"", "bom=1"},
        {"\"名字\" \"游戏\"", "名字=游戏"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(shape_of(text), expected) << text;
}

TEST(ParseKeyValues, RejectedTexts) {
    const std::pair<const char*, std::string> cases[] = {
        {"unterminated text", "\"a\" \"1"},
        {"unterminated key", "\"a"},
        {"key without a value", "\"a\""},
        {"key then closing brace", "\"r\" { \"a\" }"},
        {"unclosed block", "\"r\" { \"a\" \"1\""},
        {"stray closing brace", "\"a\" \"1\" }"},
        {"block without a key", "{ \"a\" \"1\" }"},
        {"unquoted token", "a \"1\""},
        {"unquoted value", "\"a\" 1"},
        {"conditional", "\"a\" \"1\" [$WIN32]"},
        {"single slash", "\"a\" \"1\" / x"},
        {"not UTF-8", "\"a\" \"\xFF\""},
        {"escaped final quote", "\"a\" \"1\\\""},
    };
    for (const auto& [what, text] : cases) EXPECT_EQ(shape_of(text), "error") << what;
}

TEST(ParseKeyValues, ErrorNamesTheLine) {
    auto r = parse_keyvalues("\"a\" \"1\"\n\"b\"\n{\n x\n}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "unquoted token on line 4");
}

TEST(ParseKeyValues, DepthLimit) {
    auto nested = [](std::size_t levels) {
        std::string t;
        for (std::size_t i = 0; i < levels; ++i) t += "\"k\" { ";
        t += "\"leaf\" \"1\"";
        for (std::size_t i = 0; i < levels; ++i) t += " }";
        return t;
    };
    KvLimits limits;
    limits.max_depth = 4;
    EXPECT_NE(shape_of(nested(4), limits), "error");
    EXPECT_EQ(shape_of(nested(5), limits), "error");
    // Far past the default limit: refused, not a stack overflow.
    EXPECT_EQ(shape_of(nested(100000)), "error");
}

TEST(ParseKeyValues, SizeLimit) {
    KvLimits limits;
    limits.max_bytes = 9;
    EXPECT_EQ(shape_of("\"a\" \"123\"", limits), "a=123");
    EXPECT_EQ(shape_of("\"a\" \"1234\"", limits), "error");
}

TEST(KvObject, LookupsIgnoreLetterCaseAndKind) {
    auto r = parse_keyvalues(
        "\"Users\" { \"x\" \"text first\" \"X\" { \"MostRecent\" \"1\" } \"x\" \"second\" }");
    ASSERT_TRUE(r);
    const KvObject* users = r->object("users");
    ASSERT_NE(users, nullptr);
    ASSERT_NE(users->text("X"), nullptr);
    EXPECT_EQ(*users->text("X"), "text first");
    ASSERT_NE(users->object("x"), nullptr);
    EXPECT_EQ(*users->object("x")->text("mostrecent"), "1");
    EXPECT_NE(r->find_path({"USERS", "x"}), nullptr);
    EXPECT_EQ(r->find_path({"users", "missing"}), nullptr);
    EXPECT_EQ(r->text("users"), nullptr);
}

TEST(KvU64, Syntax) {
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},
        {"0042", 42},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(kv_u64(&text), expected) << text;
    EXPECT_EQ(kv_u64(nullptr), std::nullopt);
}

}  // namespace
}  // namespace tw
