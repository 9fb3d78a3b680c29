// The invoke bridge on WebKit: the core's script is injected at document
// start; its calls arrive at the "invoke" message handler, go through the
// core (check, start-up refusal, the program's command handler) and settle
// the page's promise with the answer's JSON text or an error message.
#include <string>

#include "shell/core/bridge.h"
#include "shell/linux/shell.h"

namespace tw::shell {

namespace {

std::string message_json(JSCValue* message) {
    char* text = jsc_value_to_json(message, 0);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                   gpointer p) {
    Shell& s = *static_cast<Shell*>(p);
    const core::BridgeReply answer =
        core::answer_call(message_json(message), s.life.running(), *s.callbacks);
    if (!answer.ok) {
        webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
        return TRUE;
    }
    // The answer goes back as JSON text and is parsed in the page: a value
    // handed over as such loses the order of its object keys.
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

}  // namespace

WebKitUserContentManager* create_invoke_bridge(Shell& shell) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "invoke", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::invoke", G_CALLBACK(on_invoke),
                     &shell);
    const std::string source = core::bridge_script(kBackEnd);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    return ucm;
}

}  // namespace tw::shell
