#include <drovane/counter_setup.h>
#include <gmock/gmock.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <random>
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

  // A block of memory that the test shares with its children.
  template <typename T>
  static T& shared() {
    void* block = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return *new (block) T();
  }

  // The stamps of all slots that stand between two states, as a claim or a release leaves them.
  static int transient_slots(CounterObject* object) {
    const auto word = [&](size_t offset) {
      return ntohl(*reinterpret_cast<uint32_t*>(object->base + offset));
    };
    const uint32_t slots = word(12);
    const uint32_t count = word(20);
    const uint32_t size = word(32);
    int transient = 0;
    for (uint32_t slot = 0; slot < count; ++slot)
      transient += word(slots + slot * size + 12) >= UINT32_MAX - 1;
    return transient;
  }

  static int slots_in_use(CounterObject* object) {
    int count = -1;
    counterobject_getinstancelist(object, 0, 0, &count, nullptr);
    return count;
  }

  // An object "imap" of 16 slots of 60 bytes with an 8-byte number "bytes", each slot claimed under its
  // number's name; one of them holds the number across two cache lines.
  struct NumberAcrossALine {
    CounterObject* object = nullptr;
    CounterDef* bytes = nullptr;
    std::string slot;  // its name
    CounterInstance* instance = nullptr;
    size_t offset = 0;  // of the number in the file
  };
  NumberAcrossALine make_number_across_a_line() {
    constexpr int kSlots = 16;
    NumberAcrossALine made;
    made.object = create("imap", kSlots, {{"bytes", 0, 8}, {"pad", COUNTER_TYPE_STRING, 16}});
    made.bytes = definition(made.object, "bytes");
    const auto word = [](const char* at) { return ntohl(*reinterpret_cast<const uint32_t*>(at)); };
    const uint32_t first_slot = word(made.object->base + 12);
    const uint32_t slot_size = word(made.object->base + 32);
    const uint32_t value_offset = word(reinterpret_cast<const char*>(made.bytes) + 16);
    for (int slot = 0; slot < kSlots; ++slot) {
      CounterInstance* instance = claim(made.object, std::to_string(slot));
      const size_t offset = first_slot + slot * slot_size + value_offset;
      if (reinterpret_cast<uintptr_t>(made.object->base + offset) % 64 > 56) {
        made.slot = std::to_string(slot);
        made.instance = instance;
        made.offset = offset;
      }
    }
    return made;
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

// Slots of 60 bytes again: wherever in a cache line an 8-byte number lies, a reader gets one of the values
// that were set, never half of one and half of another.
TEST_F(SharedCounters, AReaderNeverSeesANumberHalfChanged) {
  constexpr int kSlots = 16;
  CounterObject* object =
      create("imap", kSlots, {{"sum", 0, 4}, {"bytes", 0, 8}, {"min", 0, 4}, {"max", 0, 8}});
  const std::vector<CounterDef*> wide = {definition(object, "bytes"), definition(object, "max")};
  std::vector<CounterInstance*> instances;
  for (int slot = 0; slot < kSlots; ++slot) instances.push_back(claim(object, std::to_string(slot)));
  auto& done = shared<std::atomic<bool>>();

  std::vector<ChildProcess> setters;
  for (int setter = 0; setter < 2; ++setter) {
    setters.emplace_back([&] {
      for (uint32_t word = 0; !done; word = ~word) {
        for (CounterInstance* instance : instances) {
          for (CounterDef* counter : wide) counter_setint64(instance, counter, word, word);
        }
      }
      return 0;
    });
  }
  std::map<uint64_t, int> torn;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    for (CounterInstance* instance : instances) {
      for (CounterDef* counter : wide) {
        const uint64_t value = read(instance, counter);
        if (value != 0 && value != UINT64_MAX) ++torn[value];
      }
    }
  }
  done = true;
  for (ChildProcess& setter : setters) EXPECT_EQ(setter.wait(), 0);
  EXPECT_THAT(torn, testing::IsEmpty());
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

// Each lock has a description of its own, so the kernel keeps threads of one process apart too; in a mapping
// of the caller's own, which has no file to lock, the process does.
TEST_F(SharedCounters, ThreadsLoseNoUpdateOfANumberAcrossTwoLines) {
  constexpr int kRounds = 2'000;
  const NumberAcrossALine number = make_number_across_a_line();
  ASSERT_NE(number.instance, nullptr);
  CounterObject* opened = number.object;
  CounterDef* bytes = number.bytes;
  const std::string& across = number.slot;
  char* const file_path = _counterobject_getname(path_.c_str(), "imap");
  FileMap* mapped = map_open(file_path, MAP_WHOLE_FILE, O_RDWR, 0);
  std::free(file_path);
  ASSERT_NE(mapped, nullptr);

  uint64_t expected = 0;
  for (CounterObject* handle : {opened, mapped}) {
    CounterInstance* instance = nullptr;
    ASSERT_EQ(counterinstance_open(handle, across.c_str(), 1, &instance), 0);
    {
      std::vector<std::jthread> threads;
      threads.reserve(kWorkers);
      for (int i = 0; i < kWorkers; ++i) {
        threads.emplace_back([&] {
          for (int round = 0; round < kRounds; ++round) EXPECT_EQ(counter_addint(instance, bytes, 1), 0);
        });
      }
    }
    expected += uint64_t{kWorkers} * kRounds;
    EXPECT_EQ(read(instance, bytes), expected) << (handle == opened ? "opened" : "mapped by the caller");
    counterinstance_close(instance);
  }
  map_free(mapped);
}

TEST_F(SharedCounters, AProcessKilledInTheMiddleOfAClaimCostsOnlyThatSlot) {
  CounterObject* object = create("imap", 2, {});
  constexpr size_t kSlotSize = 36;
  constexpr size_t kStampOffset = 12;
  words({UINT32_MAX}).copy(object->base + object->length - 2 * kSlotSize + kStampOffset, 4);
  claim(object, "next");
  EXPECT_EQ(instance_names(object, 0, 2), Strings{"next"});
}

// Slots of 60 bytes put an 8-byte value across a cache line in one slot of 16. A process killed between its
// two words must not leave a sum that no series of adds could give.
TEST_F(SharedCounters, AProcessKilledWhileItAddsLeavesAWholeSum) {
  constexpr uint64_t kStart = uint64_t{1} << 32;
  constexpr int kKills = 100;
  const NumberAcrossALine number = make_number_across_a_line();
  ASSERT_NE(number.instance, nullptr);
  CounterInstance* across = number.instance;
  CounterDef* bytes = number.bytes;
  ASSERT_EQ(counter_setint64(across, bytes, 0, 1), 0);

  std::mt19937 random(7);
  for (int kill = 0; kill < kKills; ++kill) {
    ChildProcess adder([&] {
      // Each add borrows from the high word or carries into it.
      for (;;) {
        counter_addint64(across, bytes, UINT32_MAX, UINT32_MAX);
        counter_addint64(across, bytes, 1, 0);
      }
      return 0;
    });
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 5000));
    adder.kill(SIGKILL);
    adder.wait();
    // The kill may leave a subtraction without its addition.
    const uint64_t sum = read(across, bytes);
    ASSERT_TRUE(sum == kStart || sum == kStart - 1) << std::hex << sum << " after kill " << kill;
    ASSERT_EQ(counter_setint64(across, bytes, 0, 1), 0);
  }
}

// A forked child that may not open the object's file for itself has no lock of its own on its bytes: it must
// not change a number that another process is changing under that lock.
TEST_F(SharedCounters, AChildThatCannotOpenTheFileChangesNothingBesideALockHolder) {
  const NumberAcrossALine number = make_number_across_a_line();
  ASSERT_NE(number.instance, nullptr);
  CounterInstance* across = number.instance;
  CounterDef* bytes = number.bytes;
  const size_t across_offset = number.offset;

  // Another process in the middle of a change of that number.
  char* const file_path = _counterobject_getname(path_.c_str(), "imap");
  ASSERT_EQ(chmod(file_path, 0600), 0);
  const int holder = open(file_path, O_RDWR | O_CLOEXEC);
  std::free(file_path);
  ASSERT_GE(holder, 0);
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(across_offset);
  range.l_len = 8;
  ASSERT_EQ(fcntl(holder, F_OFD_SETLK, &range), 0);

  ChildProcess child([&] {
    drop_root();
    return counter_addint(across, bytes, 1);
  });
  EXPECT_EQ(child.wait(), COUNTER_ERR_MAPPING);
  close(holder);
  EXPECT_EQ(read(across, bytes), 0U);
}

// Strings of sizes that are no multiple of 4 put the slots' stamps and the numbers behind them off their
// boundaries, and some across cache lines, as layouts that sites have do.
TEST_F(SharedCounters, ProcessesCountInLayoutsOfAnyAlignment) {
  constexpr int kNames = 40;
  const std::string metadata = directory_.write("counter.meta",
                                                "smtp.host.type = STRING\nsmtp.host.size = 255\n"
                                                "smtp.messages.type = COUNTER\nsmtp.messages.size = 8\n"
                                                "pop.peer.type = STRING\npop.peer.size = 46\n"
                                                "pop.sessions.type = COUNTER\npop.sessions.size = 4\n"
                                                "pop.wide.type = COUNTER\npop.wide.size = 8\n");
  ConfigCache* cache = countermsg_open_config(metadata.c_str());
  const auto open = [&](const char* object_name) {
    CounterObject* object = countermsg_create_instance(object_name, kNames + 2, 8, nullptr, nullptr, nullptr,
                                                       cache, path_.c_str());
    EXPECT_NE(object, nullptr) << object_name;
    return object;
  };
  CounterObject* smtp = open("smtp");
  CounterObject* pop = open("pop");
  ASSERT_TRUE(smtp && pop);
  CounterDef* messages = definition(smtp, "messages");
  CounterDef* sessions = definition(pop, "sessions");
  CounterDef* wide = definition(pop, "wide");
  CounterDef* peer = definition(pop, "peer");

  in_processes([&](int) {
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < kNames; ++i) {
        const std::string name = std::to_string(i);
        CounterInstance* in_smtp = claim(smtp, name);
        CounterInstance* in_pop = claim(pop, name);
        ASSERT_EQ(counter_addint(in_smtp, messages, INT32_MAX), 0);
        ASSERT_EQ(counter_addint(in_pop, sessions, 1), 0);
        ASSERT_EQ(counter_addint(in_pop, wide, INT32_MAX), 0);
        ASSERT_EQ(counter_setstring(in_pop, peer, "192.0.2.1"), 0);
      }
    }
  });
  EXPECT_EQ(slots_in_use(smtp), kNames);
  EXPECT_EQ(slots_in_use(pop), kNames);
  for (int i = 0; i < kNames; ++i) {
    const std::string name = std::to_string(i);
    EXPECT_EQ(read(claim(smtp, name), messages), uint64_t{INT32_MAX} * kWorkers * 3) << name;
    EXPECT_EQ(read(claim(pop, name), sessions), kWorkers * 3) << name;
    EXPECT_EQ(read(claim(pop, name), wide), uint64_t{INT32_MAX} * kWorkers * 3) << name;
  }
  countermsg_dbclose(cache);
}

// A claimer or a releaser killed between the two changes of a stamp leaves its slot standing between two
// states. The next claim takes it back, so no claim waits for it again.
TEST_F(SharedCounters, ClaimersKilledMidClaimLeaveNoSlotBehind) {
  constexpr int kSlots = 64;
  CounterObject* object = create("imap", kSlots, {{"sum", 0, 4}});
  std::mt19937 random(11);
  for (int kill = 0; kill < 30; ++kill) {
    ChildProcess claimer([&] {
      const std::string name = "k" + std::to_string(kill);
      for (;;) {
        CounterInstance* instance = nullptr;
        counterinstance_open(object, name.c_str(), 0, &instance);
        counterinstance_close(instance);
        counterinstance_delete(object, name.c_str());
      }
      return 0;
    });
    std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 3000));
    claimer.kill(SIGKILL);
    claimer.wait();
    claim(object, "after" + std::to_string(kill));
  }
  EXPECT_EQ(transient_slots(object), 0);
}

// A creator that is stopped while it writes a big object, past the other processes' wait for the lock, must
// not later write over an object that they made and count in meanwhile.
TEST_F(SharedCounters, ACreatorStoppedPastTheWaitOverwritesNothing) {
  constexpr int kSlots = 3'000'000;
  const std::string metadata = directory_.write("counter.meta", "big.sum.type = COUNTER\nbig.sum.size = 4\n");
  ConfigCache* cache = countermsg_open_config(metadata.c_str());
  const std::string file = path_ + ".big";
  struct Progress {
    std::atomic<int> first_attempt{-1};  // 0 refused, 1 counting
    std::atomic<bool> creator_done{false};
  };
  Progress& progress = shared<Progress>();
  const auto set_up = [&] {
    CounterInstance* instance = nullptr;
    CounterObject* object =
        countermsg_create_instance("big", kSlots, 8, "daemon", &instance, nullptr, cache, path_.c_str());
    return std::pair{object, instance};
  };

  ChildProcess creator([&] { return set_up().first ? 0 : 1; });
  ASSERT_TRUE(eventually([&] { return access(file.c_str(), F_OK) == 0; }));
  creator.kill(SIGSTOP);
  // It may be stopped before it has even written the header; a whole header must not be marked finished yet.
  std::string header(40, '\0');
  const int fd = open(file.c_str(), O_RDONLY);
  const ssize_t read_size = pread(fd, header.data(), header.size(), 0);
  close(fd);
  ASSERT_GE(read_size, 0);
  if (read_size == 40) {
    ASSERT_EQ(header.substr(36, 4), words({0})) << "the creator finished before it was stopped";
  }

  ChildProcess daemon([&] {
    auto [object, instance] = set_up();
    progress.first_attempt = object ? 1 : 0;
    if (object) counter_addint(instance, definition(object, "sum"), 5);
    while (!progress.creator_done) std::this_thread::yield();
    if (!object) std::tie(object, instance) = set_up();
    if (!object ||
        (progress.first_attempt == 0 && counter_addint(instance, definition(object, "sum"), 5) != 0))
      return 2;
    return read(instance, definition(object, "sum")) == 5 &&
                   counter_addint(instance, definition(object, "sum"), 0) == 0
               ? 0
               : 3;
  });
  ASSERT_TRUE(eventually([&] { return progress.first_attempt >= 0; }));
  creator.kill(SIGCONT);
  EXPECT_EQ(creator.wait(), 0);
  progress.creator_done = true;
  EXPECT_EQ(daemon.wait(), 0);
  countermsg_dbclose(cache);
}

}  // namespace
}  // namespace drovane::test
