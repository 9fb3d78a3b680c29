// What a test can learn about, or take away from, its own process (Linux).
#pragma once

#include <set>
#include <vector>

namespace tw::test {

// The process's open descriptors (the one that lists them left out).
std::set<int> open_descriptors();

// While it lives, the process can open only `spare` more descriptors: every
// free number up to the highest one taken is filled, and the soft limit is
// set just above. ok() is false when the limit could not be set. The
// destructor gives back the limit and the filled numbers.
class FewDescriptors {
  public:
    explicit FewDescriptors(int spare);
    ~FewDescriptors();
    FewDescriptors(const FewDescriptors&) = delete;
    FewDescriptors& operator=(const FewDescriptors&) = delete;
    bool ok() const { return ok_; }

  private:
    std::vector<int> fillers_;
    unsigned long long saved_limit_ = 0;  // the soft limit before
    bool ok_ = false;
};

// Makes every later io_uring_setup of this process fail with ENOSYS, as on
// a kernel without io_uring or in a sandbox that filters it (a seccomp
// filter, which cannot be lifted: call it in a child process, e.g. inside
// EXPECT_EXIT). False when the filter could not be installed.
bool refuse_io_uring();

}  // namespace tw::test
