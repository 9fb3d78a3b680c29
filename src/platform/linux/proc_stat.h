// One process's /proc/<pid>/stat, read at once (Linux only): "PID (name)
// state ppid ...", the name holding anything up to its last ')'.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tw::platform {

class ProcStat {
  public:
    // Nothing when the process is gone or the line has no name in brackets.
    static std::optional<ProcStat> read(std::string_view pid);

    std::string_view name() const;
    // Ended, but not collected by its parent yet (Z, X): it runs no more.
    bool ended() const;
    // Field n as proc(5) counts them (3 = the state, 22 = the start time),
    // for n >= 3; empty when the line is shorter.
    std::string_view field(int n) const;

  private:
    std::string_view text() const { return {buf_, size_}; }

    char buf_[512];
    std::size_t size_ = 0;
    std::size_t open_ = 0;   // the name's '('
    std::size_t close_ = 0;  // its last ')'
};

}  // namespace tw::platform
