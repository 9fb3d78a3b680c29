/*
 * Builds the script that gives the page its invoke function, and handles the host side of each
 * call it posts. Message text goes through parse_call, then to the program's callback, and the
 * outcome is gathered in a BridgeReply. For the web message transport, reply_envelope turns that
 * reply into a string which the script matches to a waiting promise by id. Script and host code
 * must therefore agree on the field names and on where the id stands in the envelope. No state is
 * kept here between calls; the table of pending calls lives in the page.
 */
#include "shell/core/bridge.h"

#include <nlohmann/json.hpp>

namespace tw::shell::core {

namespace {

using nlohmann::json;

// The common part of the injected script. @TRANSPORT@ is the body of a
// function that returns post(cmd, text) -> Promise (resolving to the parsed
// result, rejecting with a plain text), or null when the host's channel is
// missing. @FILE_SRC@ is an expression of `protocol` (the base of a file URL).
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window.__SHELL__) return;
  var post = (function () {
@TRANSPORT@
  })();
  if (!post) return;
  function invoke(cmd, args) {
    if (typeof cmd !== 'string') {
      return Promise.reject('invoke: the command name must be a string');
    }
    var text;
    try {
      text = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (e) {
      return Promise.reject('invoke: the arguments of ' + cmd + ' are not JSON: ' +
                            (e && e.message ? e.message : String(e)));
    }
    if (text === undefined) {
      return Promise.reject('invoke: the arguments of ' + cmd + ' are not JSON');
    }
    return post(cmd, text);
  }
  function convertFileSrc(path, protocol) {
    protocol = protocol || 'asset';
    return @FILE_SRC@ + encodeURIComponent(path);
  }
  var api = Object.freeze({ invoke: invoke, convertFileSrc: convertFileSrc });
  Object.defineProperty(window, '__SHELL__', {
    value: Object.freeze({ core: api }), writable: false, configurable: false
  });
  Object.defineProperty(window, '__SHELL_INTERNALS__', {
    value: api, writable: false, configurable: false
  });
})();
)JS";

// WebKit's message handler with reply: the promise settles with the host's
// answer (JSON text) or an Error whose message is the host's text.
constexpr std::string_view kWebKitTransport = R"JS(
    var channel = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.invoke;
    if (!channel) return null;
    return function (cmd, text) {
      return channel.postMessage({ cmd: cmd, args: text }).then(function (answer) {
        return JSON.parse(answer);
      }, function (e) {
        throw (e instanceof Error) ? e.message : e;
      });
    };)JS";

// WebView2 web messages: no reply channel, so every call carries an id and
// the host's answer (a string, see reply_envelope) names it again.
constexpr std::string_view kWebView2Transport = R"JS(
    var view = window.chrome && window.chrome.webview;
    if (!view || typeof view.postMessage !== 'function') return null;
    var pending = new Map();
    var next = 1;
    function settle(id, ok, value) {
      var call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value); else call.reject(value);
    }
    view.addEventListener('message', function (e) {
      if (typeof e.data !== 'string') return;
      var reply;
      try {
        reply = JSON.parse(e.data);
      } catch (err) {
        var m = /^\{"id":(\d+),/.exec(e.data);
        if (m) settle(Number(m[1]), false, 'invoke: the answer is not JSON');
        return;
      }
      if (!reply || typeof reply.id !== 'number') return;
      if (reply.ok === true) {
        settle(reply.id, true, reply.value);
      } else {
        settle(reply.id, false, typeof reply.error === 'string' ? reply.error : 'invoke: failed');
      }
    });
    return function (cmd, text) {
      return new Promise(function (resolve, reject) {
        var id = next++;
        pending.set(id, { resolve: resolve, reject: reject });
        try {
          view.postMessage({ id: id, cmd: cmd, args: text });
        } catch (e) {
          pending.delete(id);
          reject('invoke: ' + (e && e.message ? e.message : String(e)));
        }
      });
    };)JS";

// The search resumes behind the inserted value, so a value that contains the key is not expanded
// again and the loop ends. The key must not be empty.
void replace_all(std::string& text, std::string_view key, std::string_view value) {
    for (size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
    }
}

// convertFileSrc's base as a script expression of `protocol`: the asset
// origin with its scheme or host name "asset" replaced ("asset://localhost/"
// -> protocol + "://localhost/", "https://asset.localhost/" -> "https://" +
// protocol + ".localhost/").
std::string file_src_expression(const BackEnd& back_end) {
    const std::string_view origin = back_end.asset_origin;
    const size_t at = origin.find("asset");
    // Without "asset" in the origin there is nothing to swap, so the expression is a constant and
    // the protocol argument has no effect.
    if (at == std::string_view::npos) return json(std::string(origin)).dump();
    return json(std::string(origin.substr(0, at))).dump() + " + protocol + " +
           json(std::string(origin.substr(at + 5))).dump();
}

// The flag separates a callback that answered with empty text from one that never answered, which
// the text alone cannot show.
struct Answer {
    std::string text;
    bool given = false;
};

// Receives the program's answer during the callback. The text is copied, so the program's buffer
// need not outlive this call. A null text counts as an empty answer, and a second answer replaces
// the first.
void take_answer(void* ctx, const char* text, size_t len) {
    auto* a = static_cast<Answer*>(ctx);
    a->text.assign(text != nullptr ? text : "", text != nullptr ? len : 0);
    a->given = true;
}

constexpr std::uint64_t kMaxId = std::uint64_t{1} << 53;  // exact in JavaScript

// The sign is tested before the cast to unsigned, since -1 would otherwise become a huge number.
// Numbers written as 1.0 or 1e3 are stored as floating point and are refused.
std::optional<std::uint64_t> read_id(const json& v) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= kMaxId) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
        static_cast<std::uint64_t>(v.get<std::int64_t>()) <= kMaxId) {
        return static_cast<std::uint64_t>(v.get<std::int64_t>());
    }
    return std::nullopt;
}

std::string dump_text(std::string_view text) {
    // The default error handler throws on invalid UTF-8; the replacing one lets any error text be
    // sent. An indent of -1 keeps the output on one line.
    return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// The transport decides how calls are posted, and the asset origin decides what convertFileSrc
// returns. Both placeholders have to be replaced before the text is valid script.
std::string bridge_script(const BackEnd& back_end) {
    std::string script(kScript);
    replace_all(script, "@TRANSPORT@",
                back_end.transport == Transport::webkit_message_handler ? kWebKitTransport
                                                                        : kWebView2Transport);
    replace_all(script, "@FILE_SRC@", file_src_expression(back_end));
    return script;
}

std::optional<Call> parse_call(std::string_view message_json, std::string& error,
                               std::optional<std::uint64_t>& id_out) {
    id_out.reset();
    // Set in advance so that the early returns below report a malformed call without repeating it;
    // success clears it at the end.
    error = std::string(kMalformedCall);
    // With exceptions turned off, bad JSON yields a discarded value, which is not an object and
    // fails the next test.
    const json message = json::parse(message_json, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    Call call;
    if (auto it = message.find("id"); it != message.end()) {
        call.id = read_id(*it);
        // A missing id is accepted, but one that is present and unreadable refuses the whole call,
        // and id_out stays empty.
        if (!call.id) return std::nullopt;
        // Stored before cmd and args are checked, so that an error about those can still reach the
        // promise that is waiting for it.
        id_out = call.id;
    }
    const auto cmd = message.find("cmd");
    const auto args = message.find("args");
    if (cmd == message.end() || !cmd->is_string() || args == message.end() || !args->is_string()) {
        return std::nullopt;
    }
    call.name = cmd->get<std::string>();
    call.args = args->get<std::string>();
    // Parsed only as a check. The callback later receives the original text, so key order and
    // number spelling stay as the page wrote them.
    if (!json::parse(call.args, nullptr, false).is_object()) {
        error = "invoke: the arguments of " + call.name + " are not a JSON object";
        return std::nullopt;
    }
    error.clear();
    return call;
}

// Works synchronously: when it returns, the reply is complete. reply.ok starts as false, so every
// early return is an error whose text the page receives.
BridgeReply answer_call(std::string_view message_json, bool running,
                        const tw_shell_callbacks& callbacks) {
    BridgeReply reply;
    std::string why;
    // parse_call writes straight into reply.id, so even a refused call gets a reply carrying its
    // id when that could be read.
    const std::optional<Call> call = parse_call(message_json, why, reply.id);
    if (!call) {
        reply.text = std::move(why);
        return reply;
    }
    // Comes after the shape check, so a malformed call is reported as such even during start-up.
    if (!running) {
        reply.text = std::string(kStillStarting);
        return reply;
    }
    Answer answer;
    // The callback has to answer before it returns, because the Answer it writes to lives on this
    // stack frame. The name and argument pointers are likewise valid only until this function
    // ends.
    const int success = callbacks.invoke(callbacks.user, call->name.c_str(), call->args.c_str(),
                                         take_answer, &answer);
    // Tested before the return value is used, so a callback that claims success without answering
    // still produces an error.
    if (!answer.given) {
        reply.text = std::string(kNoAnswer);
        return reply;
    }
    reply.ok = success != 0;
    reply.text = std::move(answer.text);
    return reply;
}

// The id must come first. If the spliced value is not valid JSON, the page cannot parse the
// message and reads the id from its start by pattern: {"id":7, leads to call 7, whose promise is
// then rejected instead of waiting forever.
std::string reply_envelope(const BridgeReply& reply) {
    std::string out = "{\"id\":";
    // A null id keeps the envelope valid JSON, but the page's listener ignores such a reply
    // because it accepts numeric ids only.
    out += reply.id ? std::to_string(*reply.id) : std::string("null");
    if (reply.ok) {
        out += ",\"ok\":true,\"value\":";
        // An empty result would leave nothing after "value": and break the JSON, so it is sent as
        // null.
        out += reply.text.empty() ? std::string("null") : reply.text;
    } else {
        out += ",\"ok\":false,\"error\":";
        out += dump_text(reply.text);
    }
    out += '}';
    return out;
}

// A plain prefix test is enough because page origins end with a slash, so a longer host name that
// merely begins the same way does not match.
bool message_from_page(const BackEnd& back_end, std::string_view source_url) {
    return source_url.starts_with(back_end.page_origin);
}

}  // namespace tw::shell::core
