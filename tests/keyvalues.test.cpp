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

// What a scanner hands over, compactly: "key{" a block let in, "key{-" one
// skipped, "key=value" a text, "}" the end of a block, each with its depth.
class Recorder final : public KvVisitor {
  public:
    std::string events;
    bool block(std::size_t depth, std::string_view key) override {
        const bool enter = key != "skip";
        add(depth, std::string(key) + (enter ? "{" : "{-"));
        return enter;
    }
    void text(std::size_t depth, std::string_view key, std::string_view value) override {
        add(depth, std::string(key) + "=" + std::string(value));
    }
    void end_block(std::size_t depth) override { add(depth, "}"); }

  private:
    void add(std::size_t depth, const std::string& what) {
        if (!events.empty()) events += ' ';
        events += std::to_string(depth) + what;
    }
};

const char* failure_name(KvBlockScanner::Failure f) {
    switch (f) {
        case KvBlockScanner::Failure::none:
            return "none";
        case KvBlockScanner::Failure::torn:
            return "torn";
        case KvBlockScanner::Failure::invalid_utf8:
            return "utf8";
        case KvBlockScanner::Failure::malformed:
            return "malformed";
    }
    return "?";
}

// The outcome ("found", "absent" or the failure) and the events, with the
// text fed in pieces of the given size.
std::string scan(std::string_view text, std::size_t piece) {
    Recorder r;
    KvBlockScanner scanner({"a", "b"}, r);
    for (std::size_t at = 0; at < text.size(); at += piece) {
        if (!scanner.feed(text.substr(at, piece))) break;
    }
    scanner.finish();
    const std::string outcome = scanner.found() ? "found"
                                : scanner.failure() == KvBlockScanner::Failure::none
                                    ? "absent"
                                    : failure_name(scanner.failure());
    return outcome + ": " + r.events;
}

TEST(KvBlockScanner, HandsOverOnlyTheBlockInAnyPieces) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("a" { "b" { "k" "v" "n" { "x" "1" } "skip" { "y" "2" } } })",
         "found: 1k=v 1n{ 2x=1 1} 1skip{-"},
        // Other blocks are only scanned for their structure: braces and
        // escaped quotes in texts, braces in comments, invalid UTF-8 and
        // stray bytes do not count.
        {"\"a\" { \"o\" { \"t\" \"}}\\\"{\\\\\" // } {\n \"\xff\xfe\" junk { } }"
         " \"b\" { \"k\" \"v\" } }",
         "found: 1k=v"},
        // Escapes are resolved inside the block; a lone backslash stands.
        {R"("a" { "b" { "k" "1\"2\\3\n4\q" } })", "found: 1k=1\"2\\3\n4\\q"},
        // Path keys in any letter case; a byte-order mark in front.
        {"\xEF\xBB\xBF\"A\" { \"B\" { \"k\" \"v\" } }", "found: 1k=v"},
        // Only the first block of each step counts.
        {R"("a" { "b" "text" "b" { "k" "1" } "b" { "k" "2" } })", "found: 1k=1"},
        {R"("a" { "c" { } } "a" { "b" { "k" "v" } })", "absent: "},
        {R"("x" { "b" { "k" "v" } })", "absent: "},
        {"", "absent: "},
        // Cut off, inside the block or in one that is skipped.
        {R"("a" { "b" { "k" "v")", "torn: 1k=v"},
        {R"("a" { "c" { "t" "x)", "torn: "},
        {R"("a" { "b" { "k" "v" } )", "found: 1k=v"},
        {R"("a" { "b")", "torn: "},
        // Inside the block the text must be UTF-8 and well formed.
        {"\"a\" { \"b\" { \"k\" \"\xc3\" } }", "utf8: "},
        {R"("a" { "b" { "k" junk } })", "malformed: "},
        {R"("a" { "b" { { } } })", "malformed: "},
        {R"("a" { junk "b" { } })", "malformed: "},
        {R"("a" { "b" { "k" } })", "malformed: "},
        {R"(} "a" { "b" { } })", "malformed: "},
    };
    for (const auto& [text, expected] : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                  std::size_t{17}, text.size() + 1}) {
            EXPECT_EQ(scan(text, piece), expected) << text << " in pieces of " << piece;
        }
    }
}

TEST(KvBlockScanner, AgreesWithTheWholeReader) {
    // Long texts, so that the sixteen- and sixty-four-byte steps meet
    // quotes, escapes, braces and comments at every offset.
    std::string others;
    for (int i = 0; i < 40; ++i) {
        others += "\t\"other" + std::to_string(i) + "\" { \"t\" \"" + std::string(i, 'x') +
                  "\\\\\\\"{" + std::string(i % 5, '\\') + std::string(i % 5, '\\') + "\" }\n";
        if (i % 7 == 3) others += "\t// a comment: } \" {\n";
    }
    // Each alone, and all in one long block.
    std::string text = "\"a\" {\n" + others + "\"all\" {\n" + others + "}\n";
    text += "\t\"b\" {\n";
    for (int i = 0; i < 40; ++i) {
        text += "\t\t\"k" + std::to_string(i) + "\" \"" + std::string(i, 'y') + "\\\"" +
                std::string(i % 3, '\\') + std::string(i % 3, '\\') + "\"\n";
    }
    text += "\t}\n}\n";
    auto whole = parse_keyvalues(text);
    ASSERT_TRUE(whole) << whole.error();
    std::string expected = "found:";
    for (const auto& e : whole->find_path({"a", "b"})->entries)
        expected += " 1" + e.key + "=" + std::get<std::string>(e.value);
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{16}, std::size_t{33},
                              std::size_t{64}, std::size_t{100}, std::size_t{1000}, text.size()}) {
        EXPECT_EQ(scan(text, piece), expected) << "pieces of " << piece;
    }
}

}  // namespace
}  // namespace tw
