/*
 * Times counter_addint() on a 4-byte and an 8-byte counter against fetch_add() on a 32-bit atomic.
 * main() builds a registry in a temporary directory, adds an object with both counters, and opens
 * one instance that the two cases share.
 */
#include <drovane/counter.h>

#include <atomic>

#include "harness.h"
#include "support/files.h"

using namespace drovane;

int main(int argc, char** argv) {
  const test::TempDir directory;
  CounterRegistry* registry = nullptr;
  CounterObjectHeader* header = nullptr;
  CounterObject* object = nullptr;
  CounterInstance* instance = nullptr;
  // Each call needs what earlier ones produced, and || stops at the first failure, so no later
  // call sees a pointer that was not filled in.
  if (counterreg_open(directory.path("counter").c_str(), COUNTERREG_CREATE, &registry) != 0 ||
      counterobjectcreate_begin("imap", 1, 8, nullptr, &header) != 0 ||
      counterobjectcreate_addcounter(&header, "counter_addint", COUNTER_TYPE_COUNTER, 4, nullptr) != 0 ||
      counterobjectcreate_addcounter(&header, "counter_addint_8_bytes", COUNTER_TYPE_COUNTER, 8, nullptr) !=
          0 ||
      counterobjectcreate_done(header, registry) != 0 ||
      counterobject_open(registry, "imap", 0, &object) != 0 ||
      counterinstance_open(object, "worker", 0, &instance) != 0) {
    return 1;
  }

  std::atomic<uint32_t> plain = 0;
  for (const char* name : {"counter_addint", "counter_addint_8_bytes"}) {
    CounterDef* definition = nullptr;
    if (counterobject_getcounterinfo(object, name, &definition, nullptr, nullptr, nullptr) != 0) return 1;
    // The bodies run in bench::run(), after this loop has ended, so the library's body copies
    // definition; a reference to it would dangle.
    bench::compare(
        name, 2,
        [=](benchmark::State& state) {
          for (auto _ : state) benchmark::DoNotOptimize(counter_addint(instance, definition, 1));
        },
        [&](benchmark::State& state) {
          for (auto _ : state) benchmark::DoNotOptimize(plain.fetch_add(1));
        });
  }
  return bench::run(argc, argv);
}
