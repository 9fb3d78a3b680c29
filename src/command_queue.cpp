/*
 * Hands commands from many senders to one receiver under a single mutex, with a condition variable
 * to wake it. Each CommandSender that holds a queue adds one to its sender count, which is how the
 * receiver learns that no more can come. A sender must be counted before the first pop_until,
 * since zero senders with nothing queued reads as Closed.
 */
#include "command_queue.h"

#include <utility>

namespace tw {

bool CommandQueue::push(Command command) {
    {
        std::lock_guard lock(mutex_);
        if (receiver_gone_) return false;
        messages_.push_back(std::move(command));
    }
    cv_.notify_one();
    return true;
}

CommandQueue::Wait CommandQueue::pop_until(std::chrono::steady_clock::time_point deadline,
                                           Command& out) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Checked before closure and the deadline, so messages left by the last sender are still
        // delivered, even when the deadline has passed.
        if (!messages_.empty()) {
            out = std::move(messages_.front());
            messages_.pop_front();
            return Wait::Message;
        }
        if (senders_ == 0) return Wait::Closed;
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && messages_.empty() &&
            senders_ != 0) {
            return Wait::Timeout;
        }
    }
}

void CommandQueue::add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
}

void CommandQueue::remove_sender() {
    {
        std::lock_guard lock(mutex_);
        if (--senders_ != 0) return;
    }
    // The receiver may be waiting on an empty queue; this wakes it to see the zero count before
    // its deadline.
    cv_.notify_one();
}

void CommandQueue::close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    messages_.clear();
}

CommandSender::CommandSender(std::shared_ptr<CommandQueue> queue) : queue_(std::move(queue)) {
    if (queue_) queue_->add_sender();
}

CommandSender::CommandSender(const CommandSender& other) : queue_(other.queue_) {
    if (queue_) queue_->add_sender();
}

CommandSender& CommandSender::operator=(const CommandSender& other) {
    if (this != &other) {
        if (other.queue_) other.queue_->add_sender();
        if (queue_) queue_->remove_sender();
        queue_ = other.queue_;
    }
    return *this;
}

CommandSender::~CommandSender() {
    if (queue_) queue_->remove_sender();
}

bool CommandSender::send(Command command) const {
    return queue_ && queue_->push(std::move(command));
}

}  // namespace tw
