// The idle engine: one task that owns the worker processes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "state.h"

namespace tw {

struct RefreshGames {};
struct StartIdle {
    std::vector<std::uint32_t> appids;
};
struct StopIdle {};
struct ClearData {};
using Command = std::variant<RefreshGames, StartIdle, StopIdle, ClearData>;

class CommandQueue;

// The sending end of the engine's unbounded queue. Sending never blocks; a
// send after the engine has gone is dropped.
class CommandSender {
public:
    explicit CommandSender(std::shared_ptr<CommandQueue> queue = nullptr);
    CommandSender(const CommandSender&);
    CommandSender& operator=(const CommandSender&);
    ~CommandSender();
    bool send(Command command) const;

private:
    std::shared_ptr<CommandQueue> queue_;
};

// Starts the engine loop on a detached thread; returns the sender.
CommandSender start_engine(StateHandle state);

}  // namespace tw
