// The invoke bridge: a script injected at document start gives the page
// window.__SHELL__.core and window.__SHELL_INTERNALS__ (invoke and
// convertFileSrc); invoke posts {cmd, args} to the "invoke" message handler,
// which runs the program's command handler and answers the page's promise
// with the JSON result (parsed in the page) or rejects it with the error
// text.
#include <string>

#include "shell/shell.h"

namespace tw::shell {

namespace {

// Arguments travel as JSON text made in the page: a value that JSON cannot
// carry (a function, a cycle) is rejected at once instead of leaving a
// promise that never settles. Rejections carry the plain error text.
constexpr const char* kBridgeScript = R"JS((function () {
  'use strict';
  var channel = window.webkit && window.webkit.messageHandlers &&
                window.webkit.messageHandlers.invoke;
  if (!channel || window.__SHELL__) return;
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
    return channel.postMessage({ cmd: cmd, args: text }).then(function (answer) {
      return JSON.parse(answer);
    }, function (e) {
      throw (e instanceof Error) ? e.message : e;
    });
  }
  function convertFileSrc(path, protocol) {
    return (protocol || 'asset') + '://localhost/' + encodeURIComponent(path);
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

struct Answer {
    std::string text;
    bool given = false;
};

void take_answer(void* ctx, const char* text, size_t len) {
    auto* a = static_cast<Answer*>(ctx);
    a->text.assign(text, len);
    a->given = true;
}

std::string string_property(JSCValue* object, const char* name, bool& ok) {
    JSCValue* v = jsc_value_object_get_property(object, name);
    std::string out;
    if (v != nullptr && jsc_value_is_string(v)) {
        char* s = jsc_value_to_string(v);
        out = s != nullptr ? s : "";
        g_free(s);
    } else {
        ok = false;
    }
    if (v != nullptr) g_object_unref(v);
    return out;
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                   gpointer p) {
    Shell& s = *static_cast<Shell*>(p);
    bool ok = jsc_value_is_object(message);
    const std::string name = ok ? string_property(message, "cmd", ok) : std::string();
    const std::string args = ok ? string_property(message, "args", ok) : std::string();
    if (!ok) {
        webkit_script_message_reply_return_error_message(reply, "invoke: malformed call");
        return TRUE;
    }
    if (!s.started) {
        webkit_script_message_reply_return_error_message(reply,
                                                         "the application is still starting");
        return TRUE;
    }
    Answer answer;
    const int success =
        s.callbacks->invoke(s.callbacks->user, name.c_str(), args.c_str(), take_answer, &answer);
    if (!answer.given) {
        webkit_script_message_reply_return_error_message(reply, "the command gave no answer");
    } else if (success == 0) {
        webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
    } else {
        // The answer goes back as JSON text and is parsed in the page: a
        // value handed over as such loses the order of its object keys.
        JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
    return TRUE;
}

}  // namespace

WebKitUserContentManager* create_invoke_bridge(Shell& shell) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "invoke", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::invoke", G_CALLBACK(on_invoke),
                     &shell);
    WebKitUserScript* script =
        webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    return ucm;
}

}  // namespace tw::shell
