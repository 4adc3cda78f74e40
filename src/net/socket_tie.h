#pragma once

#include <drovane/asock.h>

namespace drovane::net {

// A member of the record of a dispatcher's operation that spans several actions of a socket. Deleting the
// socket then abandons the operation, as it does the actions. The operation's clean-up must destroy the tie.
class SocketTie {
 public:
  SocketTie(ASock& sock, GDisp* dispatcher, void* record);
  SocketTie(const SocketTie&) = delete;
  SocketTie& operator=(const SocketTie&) = delete;

  // Withdraws the callbacks that are pending with the record as their argument.
  ~SocketTie();

  void abandon() const { GDisp_Abandon(dispatcher_, record_); }

 private:
  ASock& sock_;
  GDisp* dispatcher_;
  void* record_;
};

}  // namespace drovane::net
