#pragma once

#include <drovane/config.h>

#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <vector>

#include "config/handles.h"
#include "config/option_table.h"
#include "platform/reader_writer_lock.h"

struct ConfigNotify {
  ConfigNotifyProc fn;
  void* arg;
  ConfigCache* cache;
};

// Nothing is logged, and no driver or callback runs, under the table's lock: the logger reads the
// configuration while it holds a lock of its own, so either would deadlock with it.
struct ConfigCache {
 public:
  using ConfigOption = drovane::config::ConfigOption;
  using OptionChange = drovane::config::OptionChange;

  void change_options(int clear, int set) { options_ = (options_ & ~clear) | set; }
  bool checks_access() const { return options_ & CONFIG_CACHE_CHECK; }

  void add_driver(std::string_view pattern, drovane::config::ReadDriverHandle driver);
  int fetch();
  bool refresh();

  // Makes the changes in one step. False, after logging, when an option refused its change.
  bool apply(std::span<const OptionChange> changes);

  // Advances whenever the options may have changed, so that what is made of them can be kept until then. Read
  // it before the options that the kept answer is made of.
  uint64_t version() const { return version_.load(std::memory_order_acquire); }

  ConfigNotify* subscribe(ConfigNotifyProc fn, void* arg);
  void unsubscribe(const ConfigNotify* notify);

  // What `read` makes of the option under the lock, or a default-made result when there is no such option.
  template <typename Read>
  auto with_option(std::string_view name, Read read) const {
    const std::shared_lock lock(table_lock_);
    const auto found = configlist_.find(name);
    return found == configlist_.end() ? decltype(read(found->second))() : read(found->second);
  }

  template <typename Parse>
  auto with_first_value(std::string_view name, Parse parse) const {
    return with_option(name, [&parse](const ConfigOption& option) {
      return option.values ? parse(option.first_value()) : std::nullopt;
    });
  }

  // Copies of the options whose names `wanted` accepts, sorted by name.
  template <typename Predicate>
  std::vector<std::pair<std::string, ConfigOption>> select(Predicate wanted) const {
    std::vector<std::pair<std::string, ConfigOption>> selected;
    const std::shared_lock lock(table_lock_);
    for (const auto& [name, option] : configlist_) {
      if (wanted(name)) selected.emplace_back(name, option);
    }
    return selected;
  }

 private:
  struct ConfigDriverSlot {
    drovane::config::ReadDriverHandle driver;
    std::string pattern;
    bool fetched = false;
  };

  int fetch_slot(size_t index, std::vector<OptionChange>& delivered);
  void advance_version();
  bool replace_table();

  std::atomic<int> options_ = 0;
  std::atomic<uint64_t> version_ = 0;  // changed under the table's write lock

  // Held across a whole fetch or refresh, and taken before the table's lock.
  std::mutex drivers_mutex_;
  std::vector<ConfigDriverSlot> drivers_;

  mutable drovane::ReaderWriterLock table_lock_;
  drovane::config::OptionTable configlist_;

  std::mutex notify_mutex_;
  std::list<ConfigNotify> callbacks_;
};
