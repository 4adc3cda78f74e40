// Registers cases under the names that scripts/bench reads.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace drovane::bench {

using Body = std::function<void(benchmark::State&)>;

// A body whose iterations each make one attempt, all of which must succeed.
inline Body repeat(const std::function<bool()>& attempt) {
  return [attempt](benchmark::State& state) {
    for (auto _ : state) {
      if (!attempt()) return state.SkipWithError("an attempt failed");
    }
  };
}

// An iteration of `library` may take `limit` times as long as one of `baseline`.
inline void compare(const std::string& name, double limit, const Body& library, const Body& baseline,
                    int threads = 1) {
  benchmark::AddCustomContext("limit/" + name, std::to_string(limit));
  benchmark::RegisterBenchmark((name + "/library").c_str(), library)->Threads(threads)->UseRealTime();
  benchmark::RegisterBenchmark((name + "/baseline").c_str(), baseline)->Threads(threads)->UseRealTime();
}

// A figure other than a time, such as memory per connection, which may be `limit` at most.
inline void measure(const std::string& name, double limit, const std::function<double()>& figure) {
  benchmark::AddCustomContext("limit/" + name, std::to_string(limit));
  benchmark::RegisterBenchmark((name + "/measure").c_str(), [figure](benchmark::State& state) {
    for (auto _ : state) state.counters["value"] = figure();
  })->Iterations(1);
}

// Runs the registered cases; the result is main()'s.
inline int run(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace drovane::bench
