// Keeps the last line of a stream that arrives in pieces (a worker's error
// output): memory stays bounded however much the stream holds.
#pragma once

#include <cstddef>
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

}  // namespace tw::platform
