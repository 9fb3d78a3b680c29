#include "platform/instance_channel.h"

#include <chrono>
#include <thread>

#include "platform/linux/gio.h"

namespace tw::platform {

namespace {

constexpr int kLookTimeoutMs = 5000;
// A start of many games is sent to the engine, not waited for: the answer
// comes at once unless the instance hangs.
constexpr int kRequestTimeoutMs = 20000;
// A copy that owns its name but has not yet registered the channel (it is
// still starting) is asked again for this long.
constexpr auto kStartingWait = std::chrono::seconds(10);

}  // namespace

std::optional<Result<std::string>> ask_running_instance(const char* app_id,
                                                        std::string_view request) {
    Gio& gio = Gio::get();
    if (!gio.loaded) return std::nullopt;
    void* err = nullptr;
    void* bus = gio.bus_get_sync(kBusTypeSession, nullptr, &err);
    if (bus == nullptr) {
        // No session bus: no instance could own its name either.
        if (err != nullptr) gio.error_free(err);
        return std::nullopt;
    }
    if (!gio.name_has_owner(bus, app_id, kLookTimeoutMs)) {
        gio.object_unref(bus);
        return std::nullopt;
    }
    const std::string path = object_path_for(app_id);
    const std::string text(request);
    const auto until = std::chrono::steady_clock::now() + kStartingWait;
    std::optional<Result<std::string>> answer;
    while (!answer) {
        err = nullptr;
        void* reply =
            gio.connection_call_sync(bus, app_id, path.c_str(), kChannelInterface, "Request",
                                     gio.variant_new("(s)", text.c_str()), nullptr,
                                     kCallNoAutoStart, kRequestTimeoutMs, nullptr, &err);
        if (reply != nullptr) {
            const char* line = nullptr;
            gio.variant_get(reply, "(&s)", &line);
            answer = Result<std::string>(std::string(line != nullptr ? line : ""));
            gio.variant_unref(reply);
            break;
        }
        const std::string why = Gio::error_text(err);
        if (err != nullptr) gio.error_free(err);
        const bool not_yet = why.find("UnknownMethod") != std::string::npos ||
                             why.find("UnknownObject") != std::string::npos ||
                             why.find("UnknownInterface") != std::string::npos ||
                             why.find("No such interface") != std::string::npos ||
                             why.find("Object does not exist") != std::string::npos;
        if (!not_yet || std::chrono::steady_clock::now() >= until) {
            if (!gio.name_has_owner(bus, app_id, kLookTimeoutMs)) break;  // it has ended
            answer = Result<std::string>(error("无法联系正在运行的 Tarn Wick: " + why));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    gio.object_unref(bus);
    return answer;
}

}  // namespace tw::platform
