/*
 * Keeps a tie in its socket's list for exactly its own lifetime, so the socket must outlive it.
 */
#include "net/socket_tie.h"

#include "net/socket.h"

namespace drovane::net {

SocketTie::SocketTie(ASock& sock, GDisp* dispatcher, void* record)
    : sock_(sock), dispatcher_(dispatcher), record_(record) {
  sock_.ties.push_back(this);
}

SocketTie::~SocketTie() {
  sock_.ties.remove(this);
  GDisp_Cancel(dispatcher_, nullptr, record_);
}

}  // namespace drovane::net
