// Resume: idle again what was idling when the program last ended, at start
// or, when the Steam client is not running yet, as soon as it appears. With
// the setting on, games stopped because the client closed are resumed when
// it comes back too.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

// How long a resume waits for the client to log in, and how a resumed
// batch's workers that fail to initialise early are started again.
struct ResumeTimings {
    std::chrono::milliseconds login_wait{std::chrono::minutes(3)};
    // A worker that fails to initialise within this time of its start is
    // taken for one that met a client not ready yet.
    std::chrono::milliseconds early_failure{std::chrono::seconds(30)};
    // The waits before the first, second, ... start again; then given up.
    std::vector<std::chrono::milliseconds> retry_after{
        std::chrono::seconds(5), std::chrono::seconds(15), std::chrono::seconds(45)};
};

using SteadyTime = std::chrono::steady_clock::time_point;

// A resumed start held back while the running client is still logging in:
// it goes ahead once the client is logged in, or when the wait is over all
// the same.
class LoginWait {
  public:
    explicit LoginWait(std::chrono::milliseconds limit) : limit_(limit) {}
    // Holds the start; returns the run-log line that says so.
    std::string hold(ResumeStart start, SteadyTime now);
    // The held start, when it should go ahead now.
    std::optional<ResumeStart> due(bool logged_in, SteadyTime now);
    // Drops the held start and gives it back (the user acted, or the client
    // went away).
    std::optional<ResumeStart> take();
    bool waiting() const { return held_.has_value(); }

  private:
    std::chrono::milliseconds limit_;
    std::optional<ResumeStart> held_;
    SteadyTime until_{};
};

// The retries of one resumed batch: a worker of the batch that ends with an
// init failure early is started again after each wait of the timings in
// turn, then given up.
class ResumeRetries {
  public:
    explicit ResumeRetries(ResumeTimings timings) : timings_(std::move(timings)) {}

    // A resumed batch of these games begins (any earlier batch is dropped).
    void begin(const std::vector<std::uint32_t>& appids);
    // The user started or stopped, or the client went: no retries remain.
    void clear() { games_.clear(); }
    // The user stopped this game alone: it is not retried.
    void forget(std::uint32_t appid) { games_.erase(appid); }

    struct Verdict {
        enum Kind {
            not_retried,  // not of the batch, or it ran too long to count
            retry,        // started again after `after`
            give_up,      // every retry is spent
        } kind = not_retried;
        std::chrono::milliseconds after{0};
        int attempt = 0;  // the retry that comes (1, 2, ...) or the last one
    };
    // A worker of appid that started at `started` ended with an init
    // failure at `now`.
    Verdict init_failed(std::uint32_t appid, SteadyTime started, SteadyTime now);
    // The games whose retry is due, each given once; they stay in the batch.
    std::vector<std::uint32_t> due(SteadyTime now);

  private:
    struct Game {
        int failures = 0;
        std::optional<SteadyTime> retry_at;
    };
    ResumeTimings timings_;
    std::map<std::uint32_t, Game> games_;
};

}  // namespace tw
