// The main function of the Google Benchmark programs that measure beside a
// reference doing the same work: the usual table, then each benchmark's
// wall time per iteration as a ratio to its reference's, measured in the
// same run, with the machine's load average before and after.
//
//   TW_BENCH_MAIN({{"BM_Work", "BM_Reference"}, ...})
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tw::bench {

inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return in ? one + " " + five + " " + fifteen : "unknown";
}

// Keeps each benchmark's seconds per iteration while the console reporter
// prints as usual.
class SideBySideReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                // The name without the run's settings ("/min_time:3.000").
                const auto& name = run.run_name;
                seconds[name.args.empty() ? name.function_name
                                          : name.function_name + "/" + name.args] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

// pairs: {benchmark, its reference}; a pair whose benchmark was filtered
// out is left out.
inline int side_by_side_main(int argc, char** argv,
                             const std::vector<std::pair<std::string, std::string>>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::string before = load_average();
    SideBySideReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf(
        "\nSide by side (wall time per iteration, same run; load average %s before, %s "
        "after):\n",
        before.c_str(), load_average().c_str());
    for (const auto& [work, reference] : pairs) {
        auto w = reporter.seconds.find(work);
        auto r = reporter.seconds.find(reference);
        if (w == reporter.seconds.end() || r == reporter.seconds.end() || r->second <= 0) continue;
        std::printf("  %-44s %10.3f ms = %6.2fx %s (%.3f ms)\n", work.c_str(), w->second * 1e3,
                    w->second / r->second, reference.c_str(), r->second * 1e3);
    }
    return 0;
}

}  // namespace tw::bench

#define TW_BENCH_MAIN(...)                                            \
    int main(int argc, char** argv) {                                 \
        return tw::bench::side_by_side_main(argc, argv, __VA_ARGS__); \
    }
