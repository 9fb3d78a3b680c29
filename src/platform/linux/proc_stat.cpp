/*
 * Reads a process's stat line into a fixed buffer and finds the name's brackets once. The
 * accessors then slice that buffer by offset, so the views they return last only as long as the
 * object.
 */
#include "platform/linux/proc_stat.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace tw::platform {

std::optional<ProcStat> ProcStat::read(std::string_view pid) {
    const std::string path = "/proc/" + std::string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ProcStat s;
    const ssize_t n = ::read(fd, s.buf_, sizeof s.buf_);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    s.size_ = static_cast<std::size_t>(n);
    s.open_ = s.text().find('(');
    s.close_ = s.text().rfind(')');
    // The state letter sits two past the last bracket; requiring it here lets ended() index the
    // buffer unchecked.
    if (s.open_ == std::string_view::npos || s.close_ == std::string_view::npos ||
        s.close_ < s.open_ || s.close_ + 2 >= s.size_)
        return std::nullopt;
    return s;
}

std::string_view ProcStat::name() const {
    return text().substr(open_ + 1, close_ - open_ - 1);
}

bool ProcStat::ended() const {
    const char state = buf_[close_ + 2];
    return state == 'Z' || state == 'X' || state == 'x';
}

std::string_view ProcStat::field(int n) const {
    std::size_t at = close_ + 2;  // field 3
    // Each round steps over one blank: in "7 (a) S 1 9", n = 5 takes two rounds from S and yields
    // 9.
    for (int k = 3; k < n && at != std::string_view::npos; ++k) {
        at = text().find(' ', at);
        if (at != std::string_view::npos) ++at;
    }
    if (at == std::string_view::npos || at >= size_) return {};
    const std::size_t end = text().find(' ', at);
    return text().substr(at, end == std::string_view::npos ? end : end - at);
}

}  // namespace tw::platform
