// A foreground "tarn-wick idle" before any worker starts: no client, and
// the wait for a client that runs but has nobody logged in. (The run itself,
// with the stand-in client and library: cli_program.test.cpp.)
#include "foreground_idle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>

#include "client_switch.h"

namespace tw {
namespace {

using namespace std::chrono_literals;

class ForegroundWait : public ::testing::Test {
  protected:
    // The callbacks hold this fixture and run on whichever thread runs the idle loop, so the
    // fixture must outlive the run. Text is added under mutex_ because the test reads it
    // meanwhile.
    ForegroundIdleOptions options() {
        ForegroundIdleOptions o;
        o.engine.steam_client = client_.watch();
        o.stop_requested = [this] { return stop_.load(); };
        o.out = [this](std::string_view t) {
            std::lock_guard lock(mutex_);
            out_ += t;
        };
        o.err = [this](std::string_view t) {
            std::lock_guard lock(mutex_);
            err_ += t;
        };
        o.poll = 10ms;
        return o;
    }
    std::string out() {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::string err() {
        std::lock_guard lock(mutex_);
        return err_;
    }
    // Looks up to 500 times, 10 ms apart, so about five seconds pass before it gives up. out()
    // returns a copy, so the lock is not held during the search or the sleep.
    bool eventually_out(const std::string& text) {
        for (int i = 0; i < 500; ++i) {
            if (out().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    test::ClientSwitch client_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string out_, err_;
};

TEST_F(ForegroundWait, NoClientExitsWithThreeAtOnce) {
    EXPECT_EQ(run_foreground_idle({{480}, 0, 0}, options()), kExitNoSteamClient);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(err(), "tarn-wick: Steam 客户端未运行，请先打开并登录 Steam\n");
}

TEST_F(ForegroundWait, WaitsForTheLoginUntilTheClientClosesOrTheUserEnds) {
    for (const bool user_ends : {false, true}) {
        SCOPED_TRACE(user_ends ? "the user ends" : "the client closes");
        client_.open(false);
        stop_ = false;
        {
            // Both rounds share these strings. Left over from the first round, the waiting line
            // would satisfy eventually_out too early, and the closing message would fail the empty
            // err() check of the second.
            std::lock_guard lock(mutex_);
            out_.clear();
            err_.clear();
        }
        // launch::async gives the run its own thread; a deferred run would not begin before get(),
        // and the waiting line would never come.
        auto run = std::async(std::launch::async, [&] {
            return run_foreground_idle({{480}, 0, 0}, options());
        });
        ASSERT_TRUE(eventually_out("等待 Steam 客户端登录...\n")) << out();
        // Still waiting: nobody has logged in.
        EXPECT_EQ(run.wait_for(100ms), std::future_status::timeout);
        if (user_ends) {
            stop_ = true;
            // get() returns once the run has ended, so err() is complete when it is read next.
            EXPECT_EQ(run.get(), kExitDone);
            EXPECT_EQ(err(), "");
        } else {
            client_.close();
            EXPECT_EQ(run.get(), kExitNoSteamClient);
            EXPECT_EQ(err(), "tarn-wick: Steam 客户端已关闭\n");
        }
    }
}

}  // namespace
}  // namespace tw
