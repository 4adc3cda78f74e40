#include <drovane/counter_setup.h>
#include <gmock/gmock.h>
#include <sys/mman.h>

#include <atomic>
#include <map>
#include <thread>

#include "counter/counter_fixture.h"
#include "support/child_process.h"

namespace drovane::test {
namespace {

using testing::UnorderedElementsAreArray;

constexpr int kWorkers = 6;

class SharedCounters : public CounterFixture {
 protected:
  // Runs `work` in several processes that start at the same moment. It gets the worker's number.
  static void in_processes(const std::function<void(int)>& work, int count = kWorkers) {
    void* shared = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    auto& ready = *new (shared) std::atomic<int>(0);
    std::vector<ChildProcess> workers;
    for (int number = 0; number < count; ++number) {
      workers.emplace_back([&] {
        for (++ready; ready < count;) std::this_thread::yield();
        work(number);
        return HasFailure() ? 1 : 0;
      });
    }
    for (ChildProcess& worker : workers) EXPECT_EQ(worker.wait(), 0);
    munmap(shared, sizeof(int));
  }

  static int slots_in_use(CounterObject* object) {
    int count = -1;
    counterobject_getinstancelist(object, 0, 0, &count, nullptr);
    return count;
  }
};

// Slots of 60 bytes put each value at every word of a cache line, and so also across two.
TEST_F(SharedCounters, ProcessesLoseNoUpdateAtAnyAlignment) {
  constexpr int kSlots = 16;
  constexpr int kRounds = 3000;
  CounterObject* object =
      create("imap", kSlots, {{"sum", 0, 4}, {"bytes", 0, 8}, {"min", 0, 4}, {"max", 0, 8}});
  CounterDef* sum = definition(object, "sum");
  CounterDef* bytes = definition(object, "bytes");
  CounterDef* least = definition(object, "min");
  CounterDef* most = definition(object, "max");
  std::vector<CounterInstance*> instances;
  for (int slot = 0; slot < kSlots; ++slot) instances.push_back(claim(object, std::to_string(slot)));

  in_processes([&](int worker) {
    for (CounterInstance* instance : instances) {
      for (int round = 0; round < kRounds; ++round) {
        const int value = round * kWorkers + worker + 1;
        counter_addint(instance, sum, 1);
        counter_addint(instance, bytes, INT32_MAX);
        counter_setintminmax(instance, least, -value, COUNTER_MINIMUM);
        counter_setintminmax(instance, most, value, COUNTER_MAXIMUM);
        ASSERT_LE(static_cast<int32_t>(read(instance, least)), -value);
        ASSERT_GE(read(instance, most), value);
      }
    }
  });
  for (CounterInstance* instance : instances) {
    EXPECT_EQ(read(instance, sum), kWorkers * kRounds);
    EXPECT_EQ(read(instance, bytes), uint64_t{INT32_MAX} * kWorkers * kRounds);
    EXPECT_EQ(read(instance, most), kWorkers * kRounds);
  }
}

TEST_F(SharedCounters, ProcessesShareASlotExactlyWhenTheyShareItsName) {
  constexpr int kNames = 100;
  CounterObject* object =
      create("imap", kNames * (kWorkers + 1), {{"sum", 0, 4}, {"pad", COUNTER_TYPE_STRING, 4000}});
  CounterDef* sum = definition(object, "sum");
  const auto own_name = [](int worker, int i) { return std::to_string(worker) + "/" + std::to_string(i); };

  in_processes([&](int worker) {
    for (int i = 0; i < kNames; ++i) {
      ASSERT_EQ(counter_addint(claim(object, std::to_string(i)), sum, 1), 0);
      ASSERT_EQ(counter_addint(claim(object, own_name(worker, i)), sum, 1), 0);
    }
  });
  EXPECT_EQ(slots_in_use(object), kNames * (kWorkers + 1));
  for (int i = 0; i < kNames; ++i) {
    EXPECT_EQ(read(claim(object, std::to_string(i)), sum), kWorkers);
    for (int worker = 0; worker < kWorkers; ++worker)
      EXPECT_EQ(read(claim(object, own_name(worker, i)), sum), 1);
  }
}

// A claim that found a free slot low down while another process claimed the same name higher up, after the
// first slot was freed, must not leave the name in both: adds would be split and a delete would free only
// one.
TEST_F(SharedCounters, ANameGetsOneSlotWhileOthersAreClaimedAndFreedBelowIt) {
  constexpr int kNames = 2000;
  constexpr int kClaimers = 8;
  constexpr int kChurners = 8;
  // Room for a second slot for every name, so that a fault shows as such and not as a full object.
  CounterObject* object = create("imap", 2 * kNames + kChurners, {{"sum", 0, 4}});
  CounterDef* sum = definition(object, "sum");
  void* shared = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  auto& claimers_left = *new (shared) std::atomic<int>(kClaimers);

  in_processes(
      [&](int worker) {
        if (worker < kClaimers) {
          for (int i = 0; i < kNames; ++i) {
            CounterInstance* instance = nullptr;
            ASSERT_EQ(counterinstance_open(object, std::to_string(i).c_str(), 0, &instance), 0);
            ASSERT_EQ(counter_addint(instance, sum, 1), 0);
            counterinstance_close(instance);
          }
          --claimers_left;
          return;
        }
        const std::string own = "c" + std::to_string(worker);
        while (claimers_left > 0) {
          CounterInstance* instance = nullptr;
          ASSERT_EQ(counterinstance_open(object, own.c_str(), 0, &instance), 0);
          counterinstance_close(instance);
          ASSERT_EQ(counterinstance_delete(object, own.c_str()), 0);
        }
      },
      kClaimers + kChurners);
  munmap(shared, sizeof(int));

  std::map<std::string, int> slots_of;
  for (const std::string& name : instance_names(object)) ++slots_of[name];
  int doubled = 0;
  for (const auto& [name, slots] : slots_of) doubled += slots > 1;
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(slots_of.size(), size_t{kNames});
  EXPECT_EQ(slots_in_use(object), kNames);
  for (int i = 0; i < kNames; i += 97) EXPECT_EQ(read(claim(object, std::to_string(i)), sum), kClaimers) << i;
}

TEST_F(SharedCounters, SlotsAndCountsStayRightWhileProcessesComeAndGo) {
  CounterObject* object = create("imap", 2 * kWorkers, {{"owner", 0, 4}});
  CounterDef* owner = definition(object, "owner");
  in_processes([&](int worker) {
    const std::string name = std::to_string(worker);
    for (int round = 0; round < 500; ++round) {
      CounterObject* own = nullptr;
      ASSERT_EQ(counterobject_open(registry_, "imap", 0, &own), 0);
      CounterInstance* instance = claim(own, name);
      ASSERT_EQ(counter_addint(instance, owner, worker + 1), 0);
      ASSERT_EQ(read(instance, owner), worker + 1);
      ASSERT_EQ(counterinstance_delete(own, name.c_str()), 0);
      counterobject_close(own);
    }
  });
  EXPECT_EQ(slots_in_use(object), 0);
  EXPECT_EQ(open_count(object), 1);
}

TEST_F(SharedCounters, WorkersThatStartTogetherCreateEachFileOnce) {
  Strings objects;
  std::string text;
  for (int i = 0; i < 20; ++i) {
    const std::string name = objects.emplace_back("service" + std::to_string(i));
    text += name + ".starts.type = COUNTER\n" + name + ".starts.size = 4\n";
  }
  ConfigCache* metadata = countermsg_open_config(directory_.write("counter.meta", text).c_str());
  const auto start = [&](const std::string& name) {
    CounterInstance* instance = nullptr;
    CounterObject* object =
        countermsg_create_instance(name.c_str(), 1000, 8, "all", &instance, nullptr, metadata, path_.c_str());
    EXPECT_EQ(counter_addint(instance, definition(object, "starts"), 1), 0);
    const uint64_t starts = read(instance, definition(object, "starts"));
    counterinstance_close(instance);
    counterobject_close(object);
    return starts;
  };

  counterreg_delete(path_.c_str());
  in_processes([&](int worker) {
    // Some race for the same file, and some for the list.
    if (worker % 2) std::ranges::reverse(objects);
    for (const std::string& name : objects) start(name);
  });
  EXPECT_THAT(object_names(), UnorderedElementsAreArray(objects));
  for (const std::string& name : objects) EXPECT_EQ(start(name), kWorkers + 1) << name;
  countermsg_dbclose(metadata);
}

TEST_F(SharedCounters, ThreadsMayShareAnObjectHandle) {
  constexpr int kRounds = 10'000;
  CounterObject* object = create("imap", 1, {{"sum", 0, 8}});
  CounterDef* sum = definition(object, "sum");
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kWorkers; ++i) {
      threads.emplace_back([&] {
        CounterInstance* instance = nullptr;
        ASSERT_EQ(counterinstance_open(object, "all", 0, &instance), 0);
        for (int round = 0; round < kRounds; ++round) counter_addint(instance, sum, 1);
        counterinstance_close(instance);
      });
    }
  }
  EXPECT_EQ(read(claim(object, "all"), sum), kWorkers * kRounds);
}

TEST_F(SharedCounters, AProcessKilledInTheMiddleOfAClaimCostsOnlyThatSlot) {
  CounterObject* object = create("imap", 2, {});
  constexpr size_t kSlotSize = 36;
  constexpr size_t kStampOffset = 12;
  words({UINT32_MAX}).copy(object->base + object->length - 2 * kSlotSize + kStampOffset, 4);
  claim(object, "next");
  EXPECT_EQ(instance_names(object, 0, 2), Strings{"next"});
}

}  // namespace
}  // namespace drovane::test
