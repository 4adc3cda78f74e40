/*
 * Times config_get_int() on 1000 options against a std::map lookup and atoi() under a shared lock
 * that is taken anew for each read.
 */
#include <drovane/config.h>

#include <cstdlib>
#include <map>
#include <shared_mutex>
#include <vector>

#include "harness.h"
#include "support/instance.h"

using namespace drovane;

int main(int argc, char** argv) {
  constexpr size_t kOptions = 1000;
  std::vector<std::string> names;
  test::Options options;
  for (size_t i = 0; i < kOptions; ++i) {
    // 7919 and 1000 have no common factor, so each number from 0 to 999 appears once, but out of
    // order: 0, 919, 838. Lookups therefore do not follow the map's sorted order.
    names.push_back("service.component" + std::to_string(i * 7919 % kOptions) + ".limit");
    options[names.back()] = std::to_string(i);
  }
  const test::Instance instance(options);
  std::shared_mutex mutex;

  bench::compare(
      "config_get_int", 1.25,
      [&](benchmark::State& state) {
        size_t next = 0;
        for (auto _ : state) {
          benchmark::DoNotOptimize(config_get_int(instance.cache(), names[next++ % kOptions].c_str(), 0));
        }
      },
      [&](benchmark::State& state) {
        size_t next = 0;
        for (auto _ : state) {
          const std::shared_lock lock(mutex);
          benchmark::DoNotOptimize(std::atoi(options.find(names[next++ % kOptions])->second.c_str()));
        }
      });
  return bench::run(argc, argv);
}
