// Keeps the last line of a stream that arrives in pieces (a worker's error
// output): memory stays bounded however much the stream holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace tw::platform {

class LastLine {
  public:
    static constexpr std::size_t kMaxLine = 4096;

    void take(const char* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            char c = data[i];
            if (c == '\n') {
                if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
                if (!partial_.empty()) last_ = std::move(partial_);
                partial_.clear();
            } else {
                partial_.push_back(c);
            }
        }
        if (partial_.size() > kMaxLine) partial_.erase(0, partial_.size() - kMaxLine);
    }

    // The unfinished line when there is one, else the last finished line.
    std::string get() const {
        std::string partial = partial_;
        if (!partial.empty() && partial.back() == '\r') partial.pop_back();
        return partial.empty() ? last_ : partial;
    }

  private:
    std::string last_;
    std::string partial_;
};

// The last line of a child's error stream, filled by a thread that reads the
// stream as it arrives (so the child never blocks on a full pipe) and read by
// the owner of the child.
class StreamTail {
  public:
    void take(const char* data, std::size_t n) {
        std::lock_guard lock(mutex_);
        line_.take(data, n);
    }
    // Every writer has gone: nothing more will arrive.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
    }
    // Waits until finish() or the limit; true when finished.
    bool wait_finished(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, limit, [this] { return finished_; });
    }
    std::string get() const {
        std::lock_guard lock(mutex_);
        return line_.get();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable done_;
    LastLine line_;
    bool finished_ = false;
};

}  // namespace tw::platform
