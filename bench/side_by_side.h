// Measuring beside a reference doing the same work, in one run.
//
// The main function of the Google Benchmark programs: the usual table, then
// each benchmark's wall time per iteration as a ratio to its reference's,
// with the machine's load average before and after.
//
//   TW_BENCH_MAIN({{"BM_Work", "BM_Reference"}, ...})
//
// And for the programs that run their own rounds, alternating the
// contenders so that load on the machine falls on all of them alike: Cost
// keeps each round's wall-clock and processor time, and beside() prints the
// medians of one contender with their ratios to the reference's.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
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

// Processor time of the whole process (all its threads), in seconds: on a
// shared machine it varies far less than the wall clock.
inline double cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The rounds of one contender: the wall clock (what the user waits; several
// threads count once) and processor time (several threads add up).
struct Cost {
    std::vector<double> wall, cpu;

    template <class F>
    void measure(F&& f) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_seconds();
        f();
        cpu.push_back(cpu_seconds() - cpu_start);
        wall.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    double wall_median() const { return median(wall); }
    double cpu_median() const { return median(cpu); }
    // The round least disturbed by other work on the machine.
    double cpu_fastest() const {
        return cpu.empty() ? 0 : *std::min_element(cpu.begin(), cpu.end());
    }
};

// "  what   12.34 ms = 1.23x | 10.00 ms = 1.20x": the medians of c and their
// ratios to those of reference, by the wall clock and by processor time,
// then note.
inline void beside(const char* what, const Cost& c, const Cost& reference, const char* note = "") {
    const double w = c.wall_median(), rw = reference.wall_median();
    const double p = c.cpu_median(), rp = reference.cpu_median();
    std::printf("  %-42s %8.2f ms = %.2fx | %8.2f ms = %.2fx%s\n", what, w * 1e3,
                rw > 0 ? w / rw : 0.0, p * 1e3, rp > 0 ? p / rp : 0.0, note);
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
