/*
 * Thread identity, thread-local values and sleeping for callers of the C-style runtime interface.
 * A slot wraps one pthread key, whose value is separate in each thread.
 */
#include <drovane/platform/runtime.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

struct OvraThreadSlot {
  pthread_key_t key;
};

unsigned long thread_id() noexcept { return static_cast<unsigned long>(gettid()); }

OvraThreadSlot* tls_open(void (*cleanup)(void* value)) noexcept {
  auto slot = std::make_unique<OvraThreadSlot>();
  // If no key can be made, the slot is still owned here and is freed.
  return pthread_key_create(&slot->key, cleanup) == 0 ? slot.release() : nullptr;
}

void tls_set(OvraThreadSlot* slot, void* value) noexcept { pthread_setspecific(slot->key, value); }

void* tls_get(OvraThreadSlot* slot) noexcept { return pthread_getspecific(slot->key); }

void ovra_sleep(unsigned seconds) noexcept { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }
