// Runs a program as a child process for tests: arguments as UTF-8, chosen
// environment changes, standard output and error captured in files.
//
//   tw::test::Child worker(tw::test::tarn_wick_path(), {"--idle-worker", "480", "", lib, pid},
//                          {{"XDG_RUNTIME_DIR", dir}, {"TMP", dir}});
//   auto code = worker.wait_for(std::chrono::seconds(5));   // nullopt: still running
//   worker.stderr_text();
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

namespace tw::test {

// An environment change for a child: a value sets the variable, nullopt
// removes it.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

class Child {
  public:
    // Starts exe with args (argument 0 is the program path, added here) in
    // the current directory. Standard input is the null device.
    Child(const std::filesystem::path& exe, const std::vector<std::string>& args,
          const std::vector<EnvChange>& env = {});
    // Kills the process if it still runs.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const;
    std::uint32_t pid() const;
    // The exit code once the process has ended within timeout (a Linux
    // child ended by a signal gives 128 + signal), nullopt while it runs.
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    // Kills the process and waits for its end.
    void kill();

    // What the process wrote so far.
    std::string stdout_text() const;
    std::string stderr_text() const;

  private:
    TempDir dir_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tw::test
