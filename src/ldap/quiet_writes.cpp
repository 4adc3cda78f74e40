#include "ldap/quiet_writes.h"

#include <sys/socket.h>

namespace drovane::ldap {
namespace {

// Above the layer that owns the descriptor, and below any that encrypts.
constexpr int kLayerLevel = LBER_SBIOD_LEVEL_PROVIDER + 1;

int pass_control(Sockbuf_IO_Desc* layer, int option, void* argument) noexcept {
  return LBER_SBIOD_CTRL_NEXT(layer, option, argument);
}

ber_slen_t pass_read(Sockbuf_IO_Desc* layer, void* buffer, ber_len_t size) noexcept {
  return LBER_SBIOD_READ_NEXT(layer, buffer, size);
}

ber_slen_t send_without_signal(Sockbuf_IO_Desc* layer, void* buffer, ber_len_t size) noexcept {
  ber_socket_t socket = -1;
  ber_sockbuf_ctrl(layer->sbiod_sb, LBER_SB_OPT_GET_FD, &socket);
  return send(socket, buffer, size, MSG_NOSIGNAL);
}

Sockbuf_IO quiet_layer = {.sbi_setup = nullptr,
                          .sbi_remove = nullptr,
                          .sbi_ctrl = pass_control,
                          .sbi_read = pass_read,
                          .sbi_write = send_without_signal,
                          .sbi_close = nullptr};

int add_layer(Sockbuf* socket) { return ber_sockbuf_add_io(socket, &quiet_layer, kLayerLevel, nullptr); }

int on_connected(LDAP*, Sockbuf* socket, LDAPURLDesc*, sockaddr*, ldap_conncb*) noexcept {
  return add_layer(socket);
}

// libldap insists on this callback, but takes the layer away itself.
void on_closing(LDAP*, Sockbuf*, ldap_conncb*) noexcept {}

const ldap_conncb kCallbacks = {.lc_add = on_connected, .lc_del = on_closing, .lc_arg = nullptr};

}  // namespace

bool quiet_future_sockets(LDAP* handle) {
  return ldap_set_option(handle, LDAP_OPT_CONNECT_CB, &kCallbacks) == LDAP_OPT_SUCCESS;
}

bool quiet_present_socket(LDAP* handle) {
  Sockbuf* socket = nullptr;
  return ldap_get_option(handle, LDAP_OPT_SOCKBUF, &socket) == LDAP_OPT_SUCCESS && add_layer(socket) == 0;
}

}  // namespace drovane::ldap
