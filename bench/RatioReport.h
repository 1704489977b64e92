// The closing table of the benchmark: each case's best throughput over its
// repetitions and the ratios of the fast pass to the reference, to Little
// CMS and to the memory floors, with the targets those ratios must reach.
#ifndef TINTARA_BENCH_RATIOREPORT_H
#define TINTARA_BENCH_RATIOREPORT_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace tintara::bench {

// Benchmark names, shared by the registration and the table.
std::string PassName(int depth, const std::string &kind, int t); // kind: "fast", "reference", a target
std::string LittleCmsName(int depth);
std::string FloorName(const std::string &floor, int depth); // floor: "memcpy", "lookup"

// Pixels a second; the table shows millions of them.
constexpr const char *kRateCounter = "pixels";
// The statistic of the repetitions that the table uses: their highest rate
// (which is the time statistic "max" of the slowest repetition, shown beside it).
constexpr const char *kBestStatistic = "max";

// Prints what the console reporter prints and keeps the best rate of every
// benchmark for the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(bool color) : ConsoleReporter(color ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override;
    // Writes the table to standard output; the fast target is named in it.
    void PrintTable(const std::vector<int> &termCounts, const std::string &fastTarget) const;

private:
    double Best(const std::string &name) const;
    std::map<std::string, double> best_;
};

} // namespace tintara::bench

#endif
