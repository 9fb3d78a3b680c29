// What a test can learn about, or take away from, its own process (Linux).
#pragma once

#include <set>

namespace tw::test {

// The process's open descriptors (the one that lists them left out).
std::set<int> open_descriptors();

// Makes every later io_uring_setup of this process fail with ENOSYS, as on
// a kernel without io_uring or in a sandbox that filters it (a seccomp
// filter, which cannot be lifted: call it in a child process, e.g. inside
// EXPECT_EXIT). False when the filter could not be installed.
bool refuse_io_uring();

}  // namespace tw::test
