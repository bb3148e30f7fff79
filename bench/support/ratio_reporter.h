// Console output plus, after the runs, each named ratio of two benchmarks' real times (a single
// run, or the mean of repetitions): "stream / encode floor = 1.23". Ratios measured in one run
// are what the README quotes; absolute times move with the machine's load.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kzc::bench {

struct Ratio {
    std::string numerator;    // benchmark name prefix
    std::string denominator;  // benchmark name prefix
    std::string label;        // printed before " = value"
};

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (run.run_type != Run::RT_Iteration && !mean) continue;
            const std::string name = run.benchmark_name();
            for (const Ratio& r : ratios_) {
                for (const std::string* prefix : {&r.numerator, &r.denominator}) {
                    if (name.starts_with(*prefix)) times_[*prefix] = run.GetAdjustedRealTime();
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Ratio& r : ratios_) {
            const double top = times_[r.numerator], bottom = times_[r.denominator];
            if (top > 0 && bottom > 0) std::printf("%s = %.2f\n", r.label.c_str(), top / bottom);
        }
    }

  private:
    std::vector<Ratio> ratios_;
    std::map<std::string, double> times_;
};

// Runs the benchmarks the command line selects with a RatioReporter.
inline void runWithRatios(int argc, char** argv, std::vector<Ratio> ratios) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

}  // namespace kzc::bench
