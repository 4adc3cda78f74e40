/*
 * Gives the SASL library the platform's mutexes, which saslglue_init_onetime() installs, and a
 * host name query that fails with an empty name if the buffer has room.
 */
#include <drovane/platform/runtime.h>
#include <drovane/saslglue.h>

int sasl_os_gethost(char* buffer, int length) noexcept {
  if (length > 0) buffer[0] = '\0';
  return SASL_UNAVAIL;
}

void* sasl_mutex_alloc() noexcept { return mutex_open(); }

int sasl_mutex_lock(void* mutex) noexcept {
  mutex_hold(static_cast<OvraMutex*>(mutex));
  return SASL_OK;
}

int sasl_mutex_unlock(void* mutex) noexcept {
  mutex_release(static_cast<OvraMutex*>(mutex));
  return SASL_OK;
}

void sasl_mutex_free(void* mutex) noexcept { mutex_close(static_cast<OvraMutex*>(mutex)); }
