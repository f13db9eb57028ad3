// SPDX-License-Identifier: MIT
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Prints, at the end, each benchmark's best repetition as a multiple of the
// floor's best: the machine's noise only ever adds time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::string floor) : floor_(std::move(floor)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            const double time = run.GetAdjustedRealTime();
            if (!times_.count(name) || time < times_[name]) times_[name] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto floor = times_.find(floor_);
        if (floor == times_.end()) return;
        std::printf("\nBest times as multiples of %s's (%.2f ms):\n", floor_.c_str(), floor->second);
        for (const auto& [name, time] : times_) {
            std::printf("  %-22s %9.2f ms  %7.2f x\n", name.c_str(), time, time / floor->second);
        }
    }

    // The best time so far of a benchmark, in its unit; 0 if it has not run.
    double Best(const std::string& name) const {
        const auto at = times_.find(name);
        return at == times_.end() ? 0 : at->second;
    }

private:
    std::string floor_;
    std::map<std::string, double> times_;
};
