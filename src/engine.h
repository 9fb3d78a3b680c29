// The idle engine: one task that owns the worker processes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/process.h"
#include "state.h"

namespace tw {

struct RefreshGames {};
struct StartIdle {
    std::vector<std::uint32_t> appids;
};
struct StopIdle {};
struct ClearData {};
using Command = std::variant<RefreshGames, StartIdle, StopIdle, ClearData>;

// The engine's unbounded many-to-one queue. It counts its senders: when the
// last one has gone and the queue is empty, the receiver sees it closed.
class CommandQueue {
  public:
    enum class Wait { Message, Timeout, Closed };

    // False (the message dropped) once the receiver has gone.
    bool push(Command command);
    // Waits until a message is there, the deadline has passed or the queue
    // is closed and empty. A message is moved into out.
    Wait pop_until(std::chrono::steady_clock::time_point deadline, Command& out);
    void add_sender();
    void remove_sender();
    void close_receiver();

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Command> messages_;
    std::size_t senders_ = 0;
    bool receiver_gone_ = false;
};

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

struct EngineOptions {
    // The program started as a worker; empty: this program itself.
    std::filesystem::path worker_exe;
    // The watch period of the Steam client and the workers.
    std::chrono::milliseconds tick_period{2000};
};

// The worker table: at most one process per AppID. It belongs to the engine
// loop alone.
using WorkerTable = std::map<std::uint32_t, platform::Process>;

// Starts the engine loop on a detached thread; returns the sender.
CommandSender start_engine(StateHandle state, EngineOptions options = {});

// The engine task: start-up, then messages and ticks one at a time until the
// queue is closed. Dropping the table at the end leaves the workers running;
// each ends by itself once this process has gone.
void engine_loop(StateHandle state, std::shared_ptr<CommandQueue> queue,
                 EngineOptions options = {});

// Terminates every worker and waits for each, empties the table and returns
// the number of entries that it held.
std::size_t kill_all(WorkerTable& table);

}  // namespace tw
