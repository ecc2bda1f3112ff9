// The console report followed by the ratios a benchmark program is judged by:
// each one a figure of a run against a baseline figure of the same program
// (another run, or another counter of the same run), read from the medians
// when the runs were repeated.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Ratio {
        std::string label;
        std::string run;             // e.g. "BM_StartUp/1"
        std::string counter;         // the run's figure: a counter, or empty for the real time
        std::string baseline;        // e.g. "BM_StartUp/0"
        std::string baselineCounter; // the baseline's figure, the same way
        double goal;                 // the highest ratio wanted; 0 for none
    };

    explicit RatioReporter(std::vector<Ratio> ratios)
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular),
          ratios_(std::move(ratios))
    {
    }

    void ReportRuns(const std::vector<Run> &reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run &run : reports) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            // A median stands for its repetitions; a single run only for itself.
            if (median || !medians_.count(name))
                Record(name, run, median);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Ratio &ratio : ratios_) {
            const double run = Value(ratio.run, ratio.counter);
            const double baseline = Value(ratio.baseline, ratio.baselineCounter);
            if (run < 0 || baseline <= 0)
                continue;
            printf("%s: %.2fx", ratio.label.c_str(), run / baseline);
            if (ratio.goal > 0)
                printf(" (goal <= %.2fx)", ratio.goal);
            printf("\n");
        }
        fflush(stdout);
    }

private:
    void Record(const std::string &name, const Run &run, bool median)
    {
        if (median)
            medians_[name] = true;
        std::map<std::string, double> &values = values_[name];
        values[""] = run.GetAdjustedRealTime();
        for (const auto &[counter, value] : run.counters)
            values[counter] = value.value;
    }

    double Value(const std::string &name, const std::string &counter) const
    {
        const auto run = values_.find(name);
        if (run == values_.end())
            return -1;
        const auto value = run->second.find(counter);
        return value == run->second.end() ? -1 : value->second;
    }

    std::vector<Ratio> ratios_;
    std::map<std::string, std::map<std::string, double>> values_;
    std::map<std::string, bool> medians_;
};
