// Resume: idle again what was idling when the program last ended, at start
// or, when the Steam client is not running yet, as soon as it appears. With
// the setting on, games stopped because the client closed are resumed when
// it comes back too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw {

struct ResumeStart {
    std::vector<std::uint32_t> appids;
    std::string log;  // the run-log line that goes with it
};

class ResumePlan {
  public:
    // At program start, with the setting, the saved list and whether the
    // client runs. A start now, or nothing (then maybe waiting, with a log
    // line in waiting_log()).
    std::optional<ResumeStart> at_start(bool enabled, const std::vector<std::uint32_t>& saved,
                                        bool steam_running);
    // The client has appeared: the start that was waiting for it, if any.
    std::optional<ResumeStart> steam_appeared();
    // The client has gone while these games idled.
    void steam_gone(bool enabled, const std::vector<std::uint32_t>& idling);
    // The user started or stopped by hand, or turned the setting off: a
    // waiting start is dropped.
    void cancel() { pending_.clear(); }

    bool waiting() const { return !pending_.empty(); }
    // The line that says the plan waits for the client (empty when not).
    std::string waiting_log() const;

  private:
    std::vector<std::uint32_t> pending_;
};

}  // namespace tw
