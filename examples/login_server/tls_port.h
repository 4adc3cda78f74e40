#pragma once

#include <netinet/in.h>

#include <list>

#include "services.h"

// Serves clients over TLS, each on a thread of its own. Destroying it hangs up on them and waits.
class TlsPort {
 public:
  explicit TlsPort(const Services& services);
  ~TlsPort();

  void serve(int descriptor, const sockaddr_in& peer);

 private:
  class Worker;

  const Services& services_;
  std::list<Worker> workers_;
};
