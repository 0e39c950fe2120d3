#pragma once
// The verdicts of a benchmark program: each line compares one of our cases with its baseline measured in the
// same run (or states one figure), over every repetition. Run with Google Benchmark's random interleaving
// and repetitions (the defaults set below: 8 repetitions, interleaved), a ratio is formed per repetition
// (our k-th run over the baseline's k-th run) and reported as the median with the min and max beside it.
//
//   bench::Table table;
//   table.Ratio("frame 100k / bare loop", "BM_Frame/100000", "BM_Bare/100000", bench::AtMost(1.10));
//   table.Figure("teardown 100k (ms)", "BM_Teardown/100000", bench::AtMost(20), bench::Milliseconds);
//   return bench::Main(argc, argv, table);
//
// The table is printed after the benchmarks; when the environment names a file in GH_BENCH_TABLE, its lines
// are appended there too (tab-separated: name, median, min, max, target, verdict), for bench/run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct Target {
    double bound = 0;
    bool atMost = true;  // pass when the median is at most (else at least) the bound
    bool info = false;   // a figure shown for reference, with no verdict
};
inline Target AtMost(double bound) {
    return {bound, true};
}
inline Target AtLeast(double bound) {
    return {bound, false};
}
inline Target Info() {
    return {0, true, true};
}

// What a figure reads from one run: its time per iteration in a unit, or one of its counters.
using Reading = std::function<double(const benchmark::BenchmarkReporter::Run&)>;
inline double Seconds(const benchmark::BenchmarkReporter::Run& r) {
    return r.iterations ? r.real_accumulated_time / static_cast<double>(r.iterations) : 0;
}
inline double Milliseconds(const benchmark::BenchmarkReporter::Run& r) {
    return Seconds(r) * 1e3;
}
inline Reading Counter(std::string name) {
    return [name](const benchmark::BenchmarkReporter::Run& r) {
        auto it = r.counters.find(name);
        return it == r.counters.end() ? 0.0 : static_cast<double>(it->second.value);
    };
}

class Table : public benchmark::ConsoleReporter {
public:
    // ours / baseline per repetition; `scale` multiplies each ratio (for example a per-item normalisation
    // between two sizes).
    void Ratio(std::string name, std::string ours, std::string baseline, Target target, Reading reading = Seconds,
               double scale = 1.0) {
        _lines.push_back({std::move(name), std::move(ours), std::move(baseline), target, std::move(reading), scale});
    }
    // One benchmark's own figure (a time or a counter), per repetition.
    void Figure(std::string name, std::string benchmark, Target target, Reading reading) {
        _lines.push_back({std::move(name), std::move(benchmark), {}, target, std::move(reading), 1.0});
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) _runs[Key(r)].push_back(r);
    }

    // Prints the table; returns the number of verdicts that failed.
    int Print() const {
        std::FILE* file = nullptr;
        if (const char* path = std::getenv("GH_BENCH_TABLE"); path && *path) file = std::fopen(path, "a");
        // A second run of a program under other conditions (bench/run's run on every core) names them after
        // each case, and lists only the cases it ran.
        const char* suffixText = std::getenv("GH_BENCH_SUFFIX");
        const std::string suffix = suffixText ? suffixText : "";
        std::printf("\n%-44s %9s %9s %9s  %-9s %s\n", "case", "median", "min", "max", "target", "verdict");
        int failed = 0;
        for (const Line& original : _lines) {
            std::vector<double> values = Values(original);
            if (values.empty() && !suffix.empty()) continue;
            Line line = original;
            line.name += suffix;
            char target[32];
            if (line.target.info)
                std::snprintf(target, sizeof target, "-");
            else
                std::snprintf(target, sizeof target, "%s %.3g", line.target.atMost ? "<=" : ">=", line.target.bound);
            if (values.empty()) {
                std::printf("%-44s %9s %9s %9s  %-9s %s\n", line.name.c_str(), "-", "-", "-", target, "missing");
                if (file) std::fprintf(file, "%s\t-\t-\t-\t%s\tmissing\n", line.name.c_str(), target);
                ++failed;
                continue;
            }
            std::sort(values.begin(), values.end());
            const size_t n = values.size();
            const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
            const bool pass =
                line.target.info || (line.target.atMost ? median <= line.target.bound : median >= line.target.bound);
            if (!pass) ++failed;
            const char* verdict = line.target.info ? "info" : pass ? "met" : "NOT MET";
            std::printf("%-44s %9.4g %9.4g %9.4g  %-9s %s (n=%zu)\n", line.name.c_str(), median, values.front(),
                        values.back(), target, verdict, n);
            if (file)
                std::fprintf(file, "%s\t%.4g\t%.4g\t%.4g\t%s\t%s\n", line.name.c_str(), median, values.front(),
                             values.back(), target, verdict);
        }
        if (file) std::fclose(file);
        return failed;
    }

private:
    // The benchmark's name and arguments, without the suffixes of its settings ("/min_time:0.2",
    // "/manual_time").
    static std::string Key(const Run& r) {
        return r.run_name.args.empty() ? r.run_name.function_name : r.run_name.function_name + "/" + r.run_name.args;
    }
    struct Line {
        std::string name, ours, baseline;
        Target target;
        Reading reading;
        double scale;
    };
    const std::vector<Run>* RunsOf(const std::string& name) const {
        auto it = _runs.find(name);
        return it == _runs.end() ? nullptr : &it->second;
    }
    std::vector<double> Values(const Line& line) const {
        std::vector<double> out;
        const std::vector<Run>* ours = RunsOf(line.ours);
        if (!ours) return out;
        if (line.baseline.empty()) {
            for (const Run& r : *ours) out.push_back(line.reading(r) * line.scale);
            return out;
        }
        const std::vector<Run>* base = RunsOf(line.baseline);
        if (!base) return out;
        // Pair the k-th repetition of each side.
        std::map<int64_t, double> baseByRep;
        for (const Run& r : *base) baseByRep[r.repetition_index] = line.reading(r);
        for (const Run& r : *ours) {
            auto it = baseByRep.find(r.repetition_index);
            if (it != baseByRep.end() && it->second > 0) out.push_back(line.reading(r) / it->second * line.scale);
        }
        return out;
    }

    std::vector<Line> _lines;
    std::map<std::string, std::vector<Run>> _runs;
};

// Runs the registered benchmarks with 8 interleaved repetitions unless the command line says otherwise,
// then prints the table. Exits 0 even when a target is missed: the verdicts are the result.
inline int Main(int argc, char** argv, Table& table) {
    std::vector<char*> args(argv, argv + argc);
    bool repetitions = false, interleaving = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        repetitions |= a.rfind("--benchmark_repetitions", 0) == 0;
        interleaving |= a.rfind("--benchmark_enable_random_interleaving", 0) == 0;
    }
    static char kRepetitions[] = "--benchmark_repetitions=8";
    static char kInterleaving[] = "--benchmark_enable_random_interleaving=true";
    static char kNoAggregates[] = "--benchmark_report_aggregates_only=false";
    if (!repetitions) args.push_back(kRepetitions);
    if (!interleaving) args.push_back(kInterleaving);
    args.push_back(kNoAggregates);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks(&table);
    table.Print();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
