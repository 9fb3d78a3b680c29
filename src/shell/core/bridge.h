// The invoke bridge between the page and the program's command handler.
//
// Page side: a script injected before the page's own (bridge_script) defines
// window.__SHELL__.core and window.__SHELL_INTERNALS__, each with
//   invoke(cmd, args) -> Promise  (resolves to the command's JSON result,
//                                  rejects with a plain error text)
//   convertFileSrc(path)          (the URL of a local file on the asset origin)
// invoke turns args (undefined/null -> {}) into JSON text in the page, so a
// value that JSON cannot carry is rejected at once, and posts the call.
//
// The call that reaches the host, as JSON text:
//   {"cmd": "<name>", "args": "<JSON text of an object>"}          WebKit
//   {"id": <integer>, "cmd": "<name>", "args": "<JSON text ...>"}   WebView2
// answer_call checks it, refuses it while the application is starting, runs
// the program's invoke callback and maps its answer to a BridgeReply.
//
// How a reply goes back:
//   WebKit:   ok -> the result's JSON text as a string value (the page parses
//             it, so object keys keep their order); error -> an error message.
//   WebView2: reply_envelope(reply) sent as a string web message:
//             {"id":<id>,"ok":true,"value":<result JSON>}
//             {"id":<id>,"ok":false,"error":"<text>"}
//             The page matches it to the pending call by id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/core/back_end.h"
#include "shell/shell_api.h"

namespace tw::shell::core {

// The injected script for a back end.
std::string bridge_script(const BackEnd& back_end);

// A call that passed the shape check.
struct Call {
    std::optional<std::uint64_t> id;  // present in WebView2 calls
    std::string name;
    std::string args;  // JSON text of an object
};

struct BridgeReply {
    std::optional<std::uint64_t> id;  // the call's id, when it had one
    bool ok = false;
    std::string text;  // ok: the result as JSON text; otherwise the error text
};

// Error texts the page may see.
inline constexpr std::string_view kMalformedCall = "invoke: malformed call";
inline constexpr std::string_view kStillStarting = "the application is still starting";
inline constexpr std::string_view kNoAnswer = "the command gave no answer";

// Checks the shape of a call: a JSON object with a string "cmd", a string
// "args" holding JSON text of an object, and, when present, an "id" that is
// a whole number from 0 to 2^53. The error is the text for the page. A call
// whose id is readable keeps it in `id_out` even when the rest is refused.
std::optional<Call> parse_call(std::string_view message_json, std::string& error,
                               std::optional<std::uint64_t>& id_out);

// The whole host side of one call: shape check, the "still starting"
// refusal (while `running` is false), the program's invoke callback, and its
// answer (a callback that gives none is an error).
BridgeReply answer_call(std::string_view message_json, bool running,
                        const tw_shell_callbacks& callbacks);

// The WebView2 reply message (see above). The value text is spliced in as it
// is: the program's handler answers JSON. Invalid UTF-8 in an error text
// becomes U+FFFD.
std::string reply_envelope(const BridgeReply& reply);

// True when a web message comes from the page's own origin (WebView2 gives
// the sender's URL).
bool message_from_page(const BackEnd& back_end, std::string_view source_url);

}  // namespace tw::shell::core
