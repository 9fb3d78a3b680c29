// The engine's messages and the unbounded many-to-one queue that carries
// them from the commands to the engine.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace tw {

struct RefreshGames {};
struct StartIdle {
    std::vector<std::uint32_t> appids;
};
struct StopIdle {
    std::vector<std::uint32_t> appids;  // the games to stop; empty: every game
};
struct ClearData {};
using Command = std::variant<RefreshGames, StartIdle, StopIdle, ClearData>;

// The queue counts its senders: when the last one has gone and the queue is
// empty, the receiver sees it closed.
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

// The sending end of the queue. Sending never blocks; a send after the
// engine has gone is dropped.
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

}  // namespace tw
