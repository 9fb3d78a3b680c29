// Many small system calls made as few: an io_uring that runs a batch of
// operations with one call, and closing descriptors in runs. Used where the
// Steam folder is read file by file or folder by folder (Linux only).
#pragma once

#include <linux/io_uring.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace tw::platform {

// An operation's answer before the kernel gave one.
constexpr int kNotAnswered = std::numeric_limits<int>::min();

// An io_uring submission and completion queue, used by one thread at a time.
class IoRing {
  public:
    static constexpr unsigned kEntries = 64;

    // Nothing when the system refuses io_uring (too old, switched off by
    // kernel.io_uring_disabled, filtered in a sandbox).
    static std::unique_ptr<IoRing> create();
    ~IoRing();
    IoRing(const IoRing&) = delete;
    IoRing& operator=(const IoRing&) = delete;

    using Prepare = std::function<void(std::size_t, io_uring_sqe&)>;
    // Runs operations 0..count-1, as many at a time as the ring holds:
    // prepare(i, sqe) fills operation i into a zeroed entry, and results[i]
    // (count long) receives its answer (a value, or minus the error). False
    // when the ring failed and cannot be used again: the operations it has
    // not answered keep kNotAnswered, and some of them may still run (their
    // memory must then stay valid for good).
    bool run(std::size_t count, const Prepare& prepare, std::vector<int>& results);

  private:
    struct Maps;
    explicit IoRing(int fd);
    bool submit_and_reap(unsigned n, std::size_t first, std::vector<int>& results);
    unsigned reap(std::size_t first, std::vector<int>& results);

    int fd_;
    std::unique_ptr<Maps> maps_;
};

// Closes descriptors held by the caller, each run of consecutive numbers
// with one call.
void close_descriptors(std::vector<int> fds);

}  // namespace tw::platform
