// The shell core shared by both window back ends: the invoke bridge's
// message handling and reply forms, the navigation decision, the start-up
// life cycle with the entry checks, the embedded page files and the tray's
// icon pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/core/back_end.h"
#include "shell/core/bridge.h"
#include "shell/core/lifecycle.h"
#include "shell/core/navigation.h"
#include "shell/core/page_files.h"
#include "shell/core/recovery.h"
#include "shell/core/tray_pixmap.h"

namespace {

using namespace tw::shell::core;
using nlohmann::json;

// A program's invoke callback that records its calls and answers as told.
struct FakeProgram {
    // Calls are kept in arrival order as copies of the name and the argument text, so tests can
    // read them after the pointers given to the callback are gone.
    std::vector<std::pair<std::string, std::string>> calls;
    // The code the invoke callback returns. With 1, answer_call turns the text into a value; with
    // 0, it turns the same text into an error.
    int result = 1;
    // When false, the callback returns without touching the reply sink, whatever the result code
    // says.
    bool answer = true;
    // Read at the moment of the call, through the user pointer. A test can therefore change it
    // between calls and keep using the callback table it already has.
    std::string text = "null";

    // The returned table holds a raw pointer to this object, so the object must outlive the table
    // and stay at its address. All five function pointers are filled because check_shell_call
    // refuses a table in which one of them is null.
    tw_shell_callbacks callbacks() {
        tw_shell_callbacks cb{};
        cb.user = this;
        cb.startup = [](void*, const tw_shell_ops*) { return 0; };
        // The callbacks are plain function pointers, so this lambda captures nothing and finds its
        // object through the user argument.
        cb.invoke = [](void* user, const char* name, const char* args, tw_shell_sink reply,
                       void* ctx) {
            auto& self = *static_cast<FakeProgram*>(user);
            self.calls.emplace_back(name, args);
            // The sink is called before the callback returns and gets an explicit length, so the
            // text needs no terminator.
            if (self.answer) reply(ctx, self.text.data(), self.text.size());
            return self.result;
        };
        cb.second_instance = [](void*) {};
        cb.tray_menu = [](void*, const char*) {};
        cb.close_requested = [](void*) { return 1; };
        return cb;
    }
};

// Checks the three results of parse_call together: the optional call, the error text and the id.
// The id is a result of its own because it can be known even when the call is refused, and the
// reply must still find its way back to the caller.
TEST(BridgeParseCall, Shapes) {
    struct Case {
        const char* what;
        const char* message;
        bool ok;
        std::string error;  // when refused
        // Also expected for some refused rows: an id that was read before the fault was found is
        // still handed out, as with 3 and 5 below.
        std::optional<std::uint64_t> id;
    };
    const std::string malformed(kMalformedCall);
    // The args field is JSON text inside JSON, so it is parsed a second time and must hold an
    // object; "[1]" and "null" are valid JSON yet refused, with the command named in the error. An
    // id may be absent, but if present it must be a whole number from 0 to 2^53. 9007199254740992
    // is that limit and passes, while one more is refused, since a JavaScript number can no longer
    // tell it from its neighbour.
    const std::vector<Case> cases = {
        {"WebKit call", R"({"cmd":"get_status","args":"{}"})", true, "", std::nullopt},
        {"WebView2 call", R"({"id":7,"cmd":"get_status","args":"{\"a\":1}"})", true, "", 7},
        {"largest id", R"({"id":9007199254740992,"cmd":"x","args":"{}"})", true, "",
         9007199254740992u},
        {"not JSON", "{cmd:", false, malformed, std::nullopt},
        {"empty", "", false, malformed, std::nullopt},
        {"an array", R"(["get_status","{}"])", false, malformed, std::nullopt},
        {"a string", R"("get_status")", false, malformed, std::nullopt},
        {"no cmd", R"({"args":"{}"})", false, malformed, std::nullopt},
        {"cmd not a string", R"({"cmd":42,"args":"{}"})", false, malformed, std::nullopt},
        {"no args", R"({"cmd":"get_status"})", false, malformed, std::nullopt},
        {"args as an object", R"({"cmd":"get_status","args":{}})", false, malformed, std::nullopt},
        {"args text not JSON", R"({"cmd":"get_status","args":"{"})", false,
         "invoke: the arguments of get_status are not a JSON object", std::nullopt},
        {"args text an array", R"({"id":3,"cmd":"save_selection","args":"[1]"})", false,
         "invoke: the arguments of save_selection are not a JSON object", 3},
        {"args text null", R"({"cmd":"stop_idle","args":"null"})", false,
         "invoke: the arguments of stop_idle are not a JSON object", std::nullopt},
        {"id negative", R"({"id":-1,"cmd":"x","args":"{}"})", false, malformed, std::nullopt},
        {"id fractional", R"({"id":1.5,"cmd":"x","args":"{}"})", false, malformed, std::nullopt},
        {"id a string", R"({"id":"1","cmd":"x","args":"{}"})", false, malformed, std::nullopt},
        {"id beyond 2^53", R"({"id":9007199254740993,"cmd":"x","args":"{}"})", false, malformed,
         std::nullopt},
        {"id kept when cmd is bad", R"({"id":5,"cmd":null,"args":"{}"})", false, malformed, 5},
    };
    for (const auto& c : cases) {
        // Both outputs start fresh for each row, so a value left by the row before cannot make
        // this one pass.
        std::string error;
        std::optional<std::uint64_t> id;
        const auto call = parse_call(c.message, error, id);
        EXPECT_EQ(call.has_value(), c.ok) << c.what;
        EXPECT_EQ(error, c.ok ? "" : c.error) << c.what;
        EXPECT_EQ(id, c.id) << c.what;
    }
    std::string error;
    std::optional<std::uint64_t> id;
    // Decoding the message removes one level of escapes: {\"appids\":[30,10]} inside the string
    // becomes {"appids":[30,10]}. The spaces and the order of the array are not rearranged.
    const auto call =
        parse_call(R"({"cmd":"Get_Status","args":"{\"appids\":[30,10]}"})", error, id);
    // The test must stop here if there is no call, because reading through an empty optional is
    // undefined.
    ASSERT_TRUE(call);
    EXPECT_EQ(call->name, "Get_Status") << "names go to the program as they are";
    EXPECT_EQ(call->args, R"({"appids":[30,10]})");
}

// One program object serves the whole test, so its list of calls grows from step to step and the
// final count depends on the order of the steps.
TEST(BridgeAnswerCall, RefusesUntilRunningThenMapsTheAnswer) {
    FakeProgram program;
    const tw_shell_callbacks cb = program.callbacks();
    const char* message = R"({"id":4,"cmd":"toggle_favorite","args":"{\"appid\":10}"})";

    // The second argument says whether start-up has finished. The refusal still carries id 4, so
    // the page can settle the waiting call instead of leaving it open.
    BridgeReply r = answer_call(message, false, cb);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, kStillStarting);
    EXPECT_EQ(r.id, 4u);
    EXPECT_TRUE(program.calls.empty()) << "no call reaches the program while it starts";

    program.text = "[10]";
    r = answer_call(message, true, cb);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "[10]");
    EXPECT_EQ(r.id, 4u);
    // Stops the test before the element access below when no call was recorded.
    ASSERT_EQ(program.calls.size(), 1u);
    EXPECT_EQ(program.calls[0].first, "toggle_favorite");
    EXPECT_EQ(program.calls[0].second, R"({"appid":10})");

    // The same message now fails through the return code alone. The program's text is passed on
    // unchanged as the error, without being read as JSON.
    program.result = 0;
    program.text = "invalid args `appid` for command `toggle_favorite`";
    r = answer_call(message, true, cb);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, program.text);

    // A success code without a reply is still a failure: otherwise the page would get an empty
    // value that looks like an answer.
    program.result = 1;
    program.answer = false;
    r = answer_call(message, true, cb);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, kNoAnswer);

    // "[]" parses but is not an object, so the call is turned away by parse_call's check even
    // though the shell is running.
    r = answer_call(R"({"cmd":"get_status","args":"[]"})", true, cb);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "invoke: the arguments of get_status are not a JSON object");
    // The three calls are the accepted one, the failing one and the silent one. The message sent
    // during start-up and the one with bad arguments add nothing.
    EXPECT_EQ(program.calls.size(), 3u) << "a refused call never reaches the program";
}

TEST(BridgeReplyEnvelope, ParsesBackToTheAnswer) {
    // The answer text is placed in the envelope as JSON, not as a quoted string, so "value" parses
    // to an object. Comparing parsed documents keeps the order of keys and the spacing out of the
    // check.
    const json ok = json::parse(reply_envelope({12, true, R"({"b":1,"a":[2]})"}));
    EXPECT_EQ(ok, json::parse(R"({"id":12,"ok":true,"value":{"b":1,"a":[2]}})"));

    // Empty text would leave nothing after "value" and break the envelope, so it is sent as null.
    const json null_value = json::parse(reply_envelope({1, true, ""}));
    EXPECT_TRUE(null_value.at("value").is_null());

    // Covers what error text needs escaped: quotes, a line break and a backslash. The bytes E5 B0
    // 81 form one valid UTF-8 character and must survive, while FF can never occur in UTF-8 and
    // has to be replaced or the envelope could not be parsed.
    const std::string text = "bad \"name\"\n\\ \xE5\xB0\x81 \xFF end";
    const json err = json::parse(reply_envelope({3, false, text}));
    EXPECT_EQ(err.at("id"), 3);
    EXPECT_EQ(err.at("ok"), false);
    EXPECT_EQ(err.at("error"), "bad \"name\"\n\\ \xE5\xB0\x81 \xEF\xBF\xBD end")
        << "invalid UTF-8 becomes U+FFFD";

    // Without an id the field is still there and holds null; at() would throw if it were left out.
    const json no_id = json::parse(reply_envelope({std::nullopt, false, "x"}));
    EXPECT_TRUE(no_id.at("id").is_null());
    // The page finds the id of an answer it cannot parse by this prefix.
    EXPECT_TRUE(reply_envelope({77, true, "{broken"}).starts_with(R"({"id":77,)"));
}

// The script is one template filled in for each back end, so the test looks for the parts that
// must differ and makes sure neither script carries the other's transport.
TEST(BridgeScript, CarriesEachBackEndsTransportAndFileOrigin) {
    const std::string linux_script = bridge_script(kLinuxWebKit);
    const std::string windows_script = bridge_script(kWindowsWebView2);
    for (const std::string* s : {&linux_script, &windows_script}) {
        // This holds for the whole script, not just for known placeholders: an '@' used for
        // anything else in the template would fail here too.
        EXPECT_EQ(s->find('@'), std::string::npos) << "every placeholder is filled";
        EXPECT_NE(s->find("__SHELL_INTERNALS__"), std::string::npos);
    }
    EXPECT_NE(linux_script.find("window.webkit.messageHandlers.invoke"), std::string::npos);
    EXPECT_NE(linux_script.find(R"("" + protocol + "://localhost/")"), std::string::npos);
    EXPECT_EQ(linux_script.find("chrome.webview"), std::string::npos);
    EXPECT_NE(windows_script.find("view.postMessage({ id: id, cmd: cmd, args: text })"),
              std::string::npos);
    EXPECT_NE(windows_script.find(R"("https://" + protocol + ".localhost/")"), std::string::npos);
    EXPECT_EQ(windows_script.find("messageHandlers"), std::string::npos);
}

TEST(BridgeMessageSource, OnlyThePageOrigin) {
    EXPECT_TRUE(message_from_page(kWindowsWebView2, "https://app.localhost/index.html"));
    EXPECT_FALSE(message_from_page(kWindowsWebView2, "https://app.localhost.evil.com/"));
    EXPECT_FALSE(message_from_page(kWindowsWebView2, "https://asset.localhost/x"));
    EXPECT_FALSE(message_from_page(kWindowsWebView2, ""));
    EXPECT_TRUE(message_from_page(kLinuxWebKit, "app://localhost/index.html"));
}

// The decision depends on the URL, on whether a new window was asked for and on whether the user
// caused it. The page's own origin is allowed with or without a gesture but not in a new window; a
// store page goes to the browser only after a gesture; the remaining rows are refused.
TEST(Navigation, Decisions) {
    struct Case {
        const BackEnd* back_end;
        const char* url;
        bool new_window;
        bool gesture;
        Navigation expected;
    };
    const BackEnd* lx = &kLinuxWebKit;
    const BackEnd* win = &kWindowsWebView2;
    const std::vector<Case> cases = {
        {lx, "app://localhost/index.html", false, false, Navigation::allow},
        {lx, "app://localhost/index.html#x", false, true, Navigation::allow},
        {win, "https://app.localhost/index.html", false, false, Navigation::allow},
        {win, "https://app.localhost/index.html", false, true, Navigation::allow},
        {lx, "app://localhost/index.html", true, true, Navigation::refuse},
        {win, "https://app.localhost/", true, true, Navigation::refuse},
        {lx, "https://store.steampowered.com/app/10", false, true, Navigation::open_in_browser},
        {win, "https://store.steampowered.com/app/570/", false, true, Navigation::open_in_browser},
        {lx, "HTTPS://STORE.STEAMPOWERED.COM/app/4294967295/", true, true,
         Navigation::open_in_browser},
        {lx, "https://store.steampowered.com/app/570/", false, false, Navigation::refuse},
        // Only a store page: no other site, path, query, port or user part.
        {lx, "http://store.steampowered.com/app/570/", false, true, Navigation::refuse},
        {lx, "https://store.steampowered.com/app/", false, true, Navigation::refuse},
        {lx, "https://store.steampowered.com/app/570/x", false, true, Navigation::refuse},
        {lx, "https://store.steampowered.com/app/570/?x=1", false, true, Navigation::refuse},
        {lx, "https://store.steampowered.com/app/57a0/", false, true, Navigation::refuse},
        {lx, "https://store.steampowered.com/app/12345678901/", false, true, Navigation::refuse},
        {win, "https://store.steampowered.com.evil.com/app/570/", false, true, Navigation::refuse},
        {win, "https://store.steampowered.com:444/app/570/", false, true, Navigation::refuse},
        {win, "https://user@store.steampowered.com/app/570/", false, true, Navigation::refuse},
        {lx, "http://example.com/", true, true, Navigation::refuse},
        {win, "HTTPS://example.com/", false, true, Navigation::refuse},
        {win, "https://app.localhost.evil.com/", false, true, Navigation::refuse},
        {lx, "https://example.com/", false, false, Navigation::refuse},
        {win, "https://example.com/", true, false, Navigation::refuse},
        {win, "https://asset.localhost/C%3A%5Ca.png", false, true, Navigation::refuse},
        {win, "HTTPS://APP.LOCALHOST/index.html", false, true, Navigation::refuse},
        {lx, "asset://localhost/%2Fa.png", false, true, Navigation::refuse},
        {lx, "app://localhostevil/", false, true, Navigation::refuse},
        {lx, "file:///etc/passwd", false, true, Navigation::refuse},
        {win, "file:///C:/Windows/win.ini", false, true, Navigation::refuse},
        {lx, "javascript:alert(1)", false, true, Navigation::refuse},
        {win, "data:text/html,hi", false, true, Navigation::refuse},
        {lx, "about:blank", false, false, Navigation::refuse},
        {lx, "https://", false, true, Navigation::refuse},
        {win, "https://a b/", false, true, Navigation::refuse},
        {win, "https://a/\"x", false, true, Navigation::refuse},
        {lx, "", false, true, Navigation::refuse},
    };
    for (const auto& c : cases) {
        // The braces fill the request in the order URL, new window, gesture. The last two are both
        // bool, so swapping them would compile without complaint.
        EXPECT_EQ(decide_navigation(*c.back_end, {c.url, c.new_window, c.gesture}), c.expected)
            << c.back_end->name << " " << c.url << " new_window=" << c.new_window
            << " gesture=" << c.gesture;
    }
}

// Walks four separate objects through the life cycle, because a state once reached, such as
// running or failed, is not left again in these steps.
TEST(Lifecycle, StartSecondStartAndFailure) {
    Lifecycle ok;
    EXPECT_EQ(ok.activate(), Lifecycle::Activation::build_window);
    EXPECT_FALSE(ok.running());
    // The return value does not report success; it tells the caller whether a second start is
    // waiting to be delivered. Success shows in running().
    EXPECT_FALSE(ok.startup_returned(0)) << "no start came during start-up";
    EXPECT_TRUE(ok.running());
    EXPECT_EQ(ok.activate(), Lifecycle::Activation::second_start);
    EXPECT_EQ(ok.activate(), Lifecycle::Activation::second_start);
    EXPECT_FALSE(ok.startup_returned(0)) << "start-up ends once";
    ok.set_exit_code(0);
    EXPECT_EQ(ok.result(), 0);
    // A later exit code replaces an earlier one, so the result goes from 0 to 3.
    ok.set_exit_code(3);
    EXPECT_EQ(ok.result(), 3);

    Lifecycle failing;
    failing.activate();
    // A code other than 0 from start-up means failure. From then on starts are ignored, and the
    // exit code of 0 set below cannot hide the failure: the result stays -1.
    EXPECT_FALSE(failing.startup_returned(1));
    EXPECT_TRUE(failing.failed());
    EXPECT_FALSE(failing.running());
    EXPECT_EQ(failing.error(), kStartupFailed);
    EXPECT_EQ(failing.activate(), Lifecycle::Activation::ignore);
    failing.set_exit_code(0);
    EXPECT_EQ(failing.result(), -1);

    // activate() has to come first. A start-up result that arrives before it is dropped and the
    // state does not move.
    Lifecycle early;
    EXPECT_FALSE(early.startup_returned(0));
    EXPECT_EQ(early.state(), Lifecycle::State::starting) << "no start-up without a window";

    // Here the caller supplies the error text, whereas a failing start-up code gives the fixed
    // kStartupFailed.
    Lifecycle broken;
    broken.activate();
    broken.fail("cannot create the view");
    EXPECT_EQ(broken.result(), -1);
    EXPECT_EQ(broken.error(), "cannot create the view");
}

// A second start while the window is being built (a start into the tray,
// then a double click on the shortcut) is kept and delivered once, when
// start-up has succeeded; a failed start-up drops it.
TEST(Lifecycle, SecondStartDuringStartUpIsDeliveredWhenItEnds) {
    struct Case {
        int starts_while_building;
        int startup_code;
        bool fail_instead;  // the view could not be built
        bool delivered;
    };
    // Three early starts lead to one delivery, not three, so what is kept is a flag rather than a
    // count. The fourth row fails first and then reports code 0, which must not revive the start.
    // The last row is the plain case with nothing to deliver.
    const Case cases[] = {
        {1, 0, false, true}, {3, 0, false, true},  {1, 1, false, false},
        {1, 0, true, false}, {0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.starts_while_building << " starts, code "
                                          << c.startup_code << " fail " << c.fail_instead);
        Lifecycle life;
        ASSERT_EQ(life.activate(), Lifecycle::Activation::build_window);
        // The answer is "ignore" because the caller has nothing to do yet, but the object
        // remembers that the start happened.
        for (int i = 0; i < c.starts_while_building; ++i) {
            EXPECT_EQ(life.activate(), Lifecycle::Activation::ignore) << "not yet: still building";
        }
        if (c.fail_instead) life.fail("cannot create the view");
        EXPECT_EQ(life.startup_returned(c.startup_code), c.delivered);
        // Delivered once only.
        EXPECT_FALSE(life.startup_returned(0));
    }
}

// A browser that keeps crashing is recovered three times within any minute,
// then the shell gives up; recoveries older than a minute no longer count.
TEST(RecoveryBudget, ThreeAMinute) {
    using namespace std::chrono_literals;
    // The time is passed in by the caller, so the test can move through minutes without waiting.
    // The starting point itself does not matter, just the distances from it.
    const RecoveryBudget::Clock::time_point t0{};
    RecoveryBudget budget;
    EXPECT_TRUE(budget.allow(t0));
    EXPECT_TRUE(budget.allow(t0 + 10s));
    EXPECT_TRUE(budget.allow(t0 + 20s));
    EXPECT_FALSE(budget.allow(t0 + 59s)) << "a fourth within the minute";
    EXPECT_FALSE(budget.allow(t0 + 59s)) << "a refusal is not counted, nor does it reset";
    // An entry exactly 60 seconds old no longer counts, which leaves 10 and 20 and makes room for
    // this one. At 61 the entries 10, 20 and 60 fill the budget again. At 80 both 10 and 20 are
    // out, so just 60 remains.
    EXPECT_TRUE(budget.allow(t0 + 60s)) << "the first has left the window";
    EXPECT_FALSE(budget.allow(t0 + 61s));
    EXPECT_TRUE(budget.allow(t0 + 80s));
    // Rare crashes never run out.
    RecoveryBudget rare;
    // With one crash every 25 seconds, at most two earlier ones, 25 and 50 seconds old, lie within
    // the minute, so the limit of three is never in the way.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(rare.allow(t0 + std::chrono::seconds(25 * i))) << i;
}

TEST(TrayRetry, DoublesFromTwoSecondsUpToAMinute) {
    // The delay is 2 seconds for the first failure and doubles with each further one: the fifth
    // gives 32, and the sixth would give 64 but is held at 60. No failures count like one. The row
    // with 1000 makes sure that the doubling stops at the cap and does not overflow.
    const std::pair<int, long long> cases[] = {{0, 2},  {1, 2},  {2, 4},  {3, 8},    {4, 16},
                                               {5, 32}, {6, 60}, {7, 60}, {1000, 60}};
    for (auto [failures, seconds] : cases) {
        // count() gives the bare number of ticks, so this also fixes the unit of the returned
        // delay to seconds.
        EXPECT_EQ(tray_retry_delay(failures).count(), seconds) << failures;
    }
}

// check_shell_call answers with nothing when the call may go on and with an error text otherwise,
// so the good case is compared with nullopt.
TEST(ShellEntryCheck, VersionAndCallbacks) {
    FakeProgram program;
    const tw_shell_callbacks good = program.callbacks();
    // Zeroed except for the version, which shows that the check does not insist on the other
    // fields being filled.
    tw_shell_config config{};
    config.abi_version = TW_SHELL_ABI_VERSION;
    EXPECT_EQ(check_shell_call(&config, &good), std::nullopt);

    // Both pointers must be tested before anything is read through them.
    EXPECT_EQ(check_shell_call(nullptr, &good), kShellMismatch);
    EXPECT_EQ(check_shell_call(&config, nullptr), kShellMismatch);
    tw_shell_config old = config;
    // A version one higher is refused too: a newer caller is not assumed to fit this shell.
    old.abi_version = TW_SHELL_ABI_VERSION + 1;
    EXPECT_EQ(check_shell_call(&old, &good), kShellMismatch);
    // Removes one callback at a time from a complete table, so a refusal can be put down to that
    // one. The bound and the cases belong together: a further required callback needs a new case
    // and a higher bound.
    for (int missing = 0; missing < 5; ++missing) {
        tw_shell_callbacks cb = good;
        switch (missing) {
            case 0:
                cb.startup = nullptr;
                break;
            case 1:
                cb.invoke = nullptr;
                break;
            case 2:
                cb.second_instance = nullptr;
                break;
            case 3:
                cb.tray_menu = nullptr;
                break;
            case 4:
                cb.close_requested = nullptr;
                break;
        }
        EXPECT_EQ(check_shell_call(&config, &cb), kShellMismatch) << "callback " << missing;
    }
}

// Binary mode keeps line ends as they are on Windows, and the stream iterators do not skip white
// space. A file that cannot be opened gives an empty string, which is why callers check for
// content where that could hide a missing file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies by length, so NUL bytes inside the data do not cut the string short.
std::string bytes_of(std::span<const unsigned char> s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

TEST(PageFiles, EmbeddedByteForByteWithTheirTypes) {
    // The comparison reads the source tree while the test runs. Page files edited after the last
    // build therefore show up as a mismatch.
    const std::string root = TW_SOURCE_DIR;
    for (const char* name : {"index.html", "app.js", "style.css"}) {
        // The lookup takes the path with its leading slash, as in a URL, while the stored path has
        // none.
        const PageFile* f = find_page_file_by_path(std::string("/") + name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->path, name);
        const std::string on_disk = read_file(root + "/public/" + name);
        ASSERT_FALSE(on_disk.empty()) << name;
        EXPECT_EQ(bytes_of(f->bytes), on_disk) << name;
    }
    EXPECT_EQ(find_page_file_by_path("/index.html")->type, "text/html; charset=utf-8");
    EXPECT_EQ(find_page_file_by_path("/app.js")->type, "text/javascript; charset=utf-8");
    EXPECT_EQ(find_page_file_by_path("/style.css")->type, "text/css; charset=utf-8");

    // Every file under public/ is there, the script modules in its folders
    // too, and nothing else.
    std::vector<std::string> on_disk_names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/public")) {
        if (!entry.is_regular_file()) continue;
        // generic_string() gives forward slashes on Windows too, so a file in a subfolder gets the
        // form used in the lookup.
        const std::string name =
            std::filesystem::relative(entry.path(), root + "/public").generic_string();
        on_disk_names.push_back(name);
        const PageFile* f = find_page_file_by_path("/" + name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(bytes_of(f->bytes), read_file(entry.path().string())) << name;
        if (name.ends_with(".js")) {
            EXPECT_EQ(f->type, "text/javascript; charset=utf-8") << name;
        }
    }
    EXPECT_GT(on_disk_names.size(), 3u);
    // Each file on disk was found above, so equal counts mean that nothing extra is embedded, such
    // as a page file that has since been deleted.
    EXPECT_EQ(page_files().size(), on_disk_names.size());

    // Binary-safe: the PNG holds NUL bytes and every other byte value.
    const std::string icon = read_file(root + "/icons/icon.png");
    // A PNG signature alone takes 8 bytes, so a missing or cut-off icon stops the test here
    // instead of comparing two empty strings.
    ASSERT_GT(icon.size(), 8u);
    EXPECT_EQ(bytes_of(app_icon_png()), icon);
}

TEST(PageFiles, LookupByUrl) {
    struct Case {
        const BackEnd* back_end;
        std::string url;
        const char* file;  // nullptr: not found
    };
    const BackEnd* lx = &kLinuxWebKit;
    const BackEnd* win = &kWindowsWebView2;
    // The query and fragment are dropped and an empty path means index.html. Beyond that the path
    // is compared exactly: %69 is not decoded to "i", ".." is not resolved, a double slash is not
    // merged and capitals do not match. Each origin also refuses the other back end's URLs.
    const std::vector<Case> cases = {
        {lx, "app://localhost/", "index.html"},
        {win, "https://app.localhost/", "index.html"},
        {lx, page_url(kLinuxWebKit), "index.html"},
        {win, page_url(kWindowsWebView2), "index.html"},
        {win, "https://app.localhost/app.js?v=1#x", "app.js"},
        {lx, "app://localhost/style.css", "style.css"},
        {lx, "app://localhost/?x", "index.html"},
        {lx, "app://localhost/missing.js", nullptr},
        {lx, "app://localhost/%69ndex.html", nullptr},
        {lx, "app://localhost/../index.html", nullptr},
        {win, "https://app.localhost//index.html", nullptr},
        {win, "https://app.localhost/x/../index.html", nullptr},
        {lx, "app://localhost/INDEX.HTML", nullptr},
        {lx, "https://app.localhost/index.html", nullptr},
        {win, "app://localhost/index.html", nullptr},
        {win, "https://asset.localhost/index.html", nullptr},
        {win, "https://app.localhost.evil/index.html", nullptr},
    };
    for (const auto& c : cases) {
        const PageFile* f = find_page_file(c.url, c.back_end->page_origin);
        if (c.file == nullptr) {
            EXPECT_EQ(f, nullptr) << c.url;
        } else {
            ASSERT_NE(f, nullptr) << c.url;
            EXPECT_EQ(f->path, c.file) << c.url;
        }
    }
}

TEST(PageFiles, ContentTypes) {
    // The type comes from the name's ending. In ".js" nothing stands before the dot and in "html"
    // there is no dot, so neither counts as having an extension and both get the general binary
    // type.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"a.html", "text/html; charset=utf-8"},
        {"a.mjs", "text/javascript; charset=utf-8"},
        {"a.json", "application/json"},
        {"a.svg", "image/svg+xml"},
        {"a.woff2", "font/woff2"},
        {"a.jpeg", "image/jpeg"},
        {".js", "application/octet-stream"},
        {"a.bin", "application/octet-stream"},
        {"html", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for(name), type) << name;
}

}  // namespace

TEST(TrayPixmap, ArgbInNetworkOrder) {
    // Two rows of two pixels; the rows carry padding bytes (0xEE) that must
    // not reach the picture.
    const std::vector<std::uint8_t> rgba = {
        0x10, 0x20, 0x30, 0x40, 0xFF, 0x00, 0x00, 0xFF, 0xEE, 0xEE,  //
        0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x80, 0xEE, 0xEE,
    };
    // The numbers are width, height, bytes per row and channels. The first pixel 10 20 30 40 comes
    // out as 40 10 20 30, alpha first. The second row starts at byte 10, not at 8, since each row
    // holds 8 bytes of pixels and 2 of padding.
    EXPECT_EQ(argb32_network_order(rgba.data(), 2, 2, 10, 4),
              (std::vector<std::uint8_t>{0x40, 0x10, 0x20, 0x30, 0xFF, 0xFF, 0x00, 0x00,  //
                                         0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x02, 0x03}));
    // RGB pixels become opaque.
    const std::vector<std::uint8_t> rgb = {0x11, 0x22, 0x33, 0xEE, 0x44, 0x55, 0x66, 0xEE};
    EXPECT_EQ(argb32_network_order(rgb.data(), 1, 2, 4, 3),
              (std::vector<std::uint8_t>{0xFF, 0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66}));
}

TEST(TrayPixmap, RefusesWhatIsNoPicture) {
    // The buffer is much smaller than the 20000 bytes the "too large" row claims, so the size has
    // to be refused before pixels are read.
    const std::vector<std::uint8_t> px(64, 0x7F);
    struct Case {
        const char* what;
        const std::uint8_t* pixels;
        int width, height, rowstride, channels;
    };
    // Each row breaks one rule and keeps to the others. Two pixels of four channels need 8 bytes,
    // so a row of 7 is too short; the row of 5000 pixels has a fitting length of 20000 and fails
    // on its size alone.
    const Case cases[] = {
        {"no pixels", nullptr, 1, 1, 4, 4},
        {"zero width", px.data(), 0, 1, 4, 4},
        {"negative height", px.data(), 1, -1, 4, 4},
        {"rows shorter than a line", px.data(), 2, 1, 7, 4},
        {"two channels", px.data(), 1, 1, 2, 2},
        {"too large", px.data(), 5000, 1, 20000, 4},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(
            argb32_network_order(c.pixels, c.width, c.height, c.rowstride, c.channels).empty())
            << c.what;
    }
}
