// Desktop notifications about idling: which events deserve one, their
// texts, and when one is held back. No operating-system calls; the window
// shell only shows what this decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "time_limit.h"

namespace tw {

// Something that happened to idling while nobody may have been looking.
struct IdleEvent {
    enum class Kind {
        steam_closed,   // the client went away and idling stopped
        worker_failed,  // worker processes ended by themselves
        time_limit,     // a time limit stopped games
        goal_reached,   // games reached their own goals and stopped
    };
    struct Game {
        std::string name;
        // worker_failed: why the worker ended; goal_reached: the run-log
        // line that names the goal; time_limit: unused.
        std::string detail;
    };

    Kind kind = Kind::steam_closed;
    // The games concerned: for steam_closed the games that were idling.
    std::vector<Game> games;
    // steam_closed: the games start again by themselves once the client is
    // back (resume is on).
    bool resumes = false;
    // time_limit: which limit and its value.
    LimitReason reason = LimitReason::duration;
    TimeLimits limits;
};

struct Notification {
    // Stable per kind of event: a newer notification of the same kind
    // replaces the older one where the desktop supports it.
    std::string id;
    std::string title;
    std::string body;

    bool operator==(const Notification&) const = default;
};

// The text of the notification for an event, or nothing when the event is
// not worth one (nothing was idling, no game concerned).
std::optional<Notification> notification_for(const IdleEvent& event);

// Decides event by event whether to notify.
class NotificationPolicy {
  public:
    // How long an identical notification is held back after it was shown.
    static constexpr std::uint64_t kRepeatQuietMs = 60'000;
    // Events of one kind that follow each other this closely (several
    // workers failing one after the other) make one notification: each
    // later one names the games of the earlier ones too, under the same id,
    // so that it replaces the notification before it.
    static constexpr std::uint64_t kGatherMs = 10'000;

    // window_visible: the main window is on screen (its page already shows
    // the event); now_ms: a monotonic millisecond clock.
    std::optional<Notification> decide(const IdleEvent& event, bool window_visible,
                                       std::uint64_t now_ms);

  private:
    struct Shown {
        Notification notification;
        std::uint64_t at_ms = 0;
        // The event told, with the games gathered so far, and when the
        // last of them came; nothing once the page has shown the kind.
        IdleEvent gathered;
        std::optional<std::uint64_t> last_event_ms;
    };
    std::vector<Shown> shown_;
};

}  // namespace tw
