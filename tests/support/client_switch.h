// A Steam client that a test opens and closes by hand, seen through the
// engine's client watch instead of the machine's process list: a real
// Steam client (or any process named "steam") running beside the tests
// changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "steam_api.h"

namespace tw::test {

class ClientSwitch {
  public:
    // A new client process (another ID each time, as a restart gives);
    // logged_in: what its session record says, nullopt when none can be
    // read.
    void open(std::optional<bool> logged_in = std::nullopt, std::uint32_t account = 1001) {
        std::lock_guard lock(shared_->mutex);
        shared_->look.processes = {{++shared_->last_id, shared_->last_id * 7}};
        set(shared_->look, logged_in, account);
    }
    void close() {
        std::lock_guard lock(shared_->mutex);
        shared_->look = {};
    }
    // The running client's user logs in (or out).
    void log_in(std::optional<bool> logged_in, std::uint32_t account = 1001) {
        std::lock_guard lock(shared_->mutex);
        set(shared_->look, logged_in, account);
    }
    // How many times the engine has looked.
    int looks() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->looks;
    }

    SteamClientWatch watch() const {
        return [shared = shared_] {
            std::lock_guard lock(shared->mutex);
            ++shared->looks;
            return shared->look;
        };
    }

  private:
    static void set(SteamClientLook& look, std::optional<bool> logged_in, std::uint32_t account) {
        look.session.logged_in = logged_in;
        look.session.active_account.reset();
        if (logged_in.value_or(false)) look.session.active_account = account;
    }

    struct Shared {
        mutable std::mutex mutex;
        SteamClientLook look;
        std::uint64_t last_id = 4000;
        int looks = 0;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace tw::test
