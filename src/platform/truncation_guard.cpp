#include "platform/truncation_guard.h"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>

namespace drovane {
namespace {

struct Slot {
  std::atomic<uintptr_t> base;
  std::atomic<size_t> length;
  std::atomic<bool> cut;
};

constexpr size_t kSlots = 256;
constinit std::array<Slot, kSlots> slots{};
struct sigaction previous {};

static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler reads the slots");

void on_bus_error(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (info->si_code > 0) {
    for (Slot& slot : slots) {
      const uintptr_t base = slot.base.load(std::memory_order_acquire);
      const size_t length = slot.length.load(std::memory_order_acquire);
      if (base == 0 || address < base || address - base >= length) continue;
      // The other threads of the process see the same memory, so they too go on where the file was. Without
      // it the fault would come again for ever, so the process then ends as it would have.
      if (mmap(reinterpret_cast<void*>(base), length, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
        break;
      slot.cut.store(true, std::memory_order_release);
      return;
    }
  }
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else if (previous.sa_handler == SIG_IGN && info->si_code <= 0) {
    // A sent signal that the daemon ignores stays ignored; a fault cannot be, and ends the process below.
  } else {
    // The fault comes again at once, and now ends the process as it would have; a sent signal is sent again.
    std::signal(SIGBUS, SIG_DFL);
    if (info->si_code <= 0) raise(SIGBUS);
  }
}

void install_handler() {
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previous);
}

}  // namespace

TruncationGuard::TruncationGuard(void* base, size_t length) : slot_(-1) {
  static std::once_flag installed;
  std::call_once(installed, install_handler);
  // A slot is reserved before its length is set, and its base comes last, so that the handler never pairs
  // a base with another mapping's length.
  constexpr uintptr_t kReserved = 1;
  for (size_t i = 0; i < kSlots; ++i) {
    uintptr_t free = 0;
    if (!slots[i].base.compare_exchange_strong(free, kReserved)) continue;
    slots[i].length.store(length);
    slots[i].cut.store(false);
    slots[i].base.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
    slot_ = static_cast<int>(i);
    cut_ = &slots[i].cut;
    return;
  }
}

TruncationGuard::~TruncationGuard() {
  if (slot_ >= 0) slots[static_cast<size_t>(slot_)].base.store(0);
}

}  // namespace drovane
