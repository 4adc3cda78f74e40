#pragma once

#include <drovane/asock.h>

#include <list>

#include "services.h"

// Serves clients without TLS, all on the dispatcher's thread. Destroy it after the dispatcher, which ends
// whatever the clients are in the middle of.
class PlainPort {
 public:
  PlainPort(const Services& services, GDisp* dispatcher);
  ~PlainPort();

  void serve(int descriptor, const sockaddr_in& peer);

 private:
  class Client;

  const Services& services_;
  GDisp* dispatcher_;
  std::list<Client> clients_;
};
