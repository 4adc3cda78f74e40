/*
 * Times a PLAIN login through the library's SASL glue against one on a bare SASL connection. The
 * same message goes to both sides through plain_login(), and each login gets a new connection. The
 * baseline's callbacks accept any password and any identity, so it shows the cost of the SASL
 * library alone.
 */
#include <cstring>

#include "harness.h"
#include "support/sasl_site.h"

using namespace drovane;

namespace {

int accept_password(sasl_conn_t*, void*, const char*, const char*, unsigned, propctx*) { return SASL_OK; }

int accept_proxy(sasl_conn_t*, void*, const char*, unsigned, const char*, unsigned, const char*, unsigned,
                 propctx*) {
  return SASL_OK;
}

// Spares the baseline the glue's process-wide option callback, and the machine's SASL database.
int answer_option(void*, const char*, const char* option, const char** value, unsigned* length) {
  *value = std::strcmp(option, "auxprop_plugin") == 0 ? "none" : nullptr;
  // The caller may pass no length, and an option without a value reports 0.
  if (length) *length = *value ? static_cast<unsigned>(std::strlen(*value)) : 0;
  return SASL_OK;
}

int drop_message(void*, int, const char*) { return SASL_OK; }

template <typename Function>
sasl_callback_t entry(unsigned long id, Function* function) {
  // The callback table stores one generic function type, and the library casts back according to
  // id. The step through void (*)() keeps compilers from warning about mismatched function types.
  return {id, reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(function)), nullptr};
}

int log_in_on_bare_library(const std::string& message) {
  // Static, so that the table is built once and outlives each connection that refers to it.
  static const sasl_callback_t kCallbacks[] = {entry(SASL_CB_SERVER_USERDB_CHECKPASS, accept_password),
                                               entry(SASL_CB_PROXY_POLICY, accept_proxy),
                                               entry(SASL_CB_GETOPT, answer_option),
                                               entry(SASL_CB_LOG, drop_message),
                                               {SASL_CB_LIST_END, nullptr, nullptr}};
  sasl_conn_t* conn = nullptr;
  sasl_server_new("imap", "localhost", test::UserDirectory::kDefaultDomain, nullptr, nullptr, kCallbacks, 0,
                  &conn);
  const int code = test::plain_login(conn, message);
  sasl_dispose(&conn);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  test::UserDirectory directory(1, {.log_requests = false});
  const test::SaslSite site(directory);
  const std::string message = test::plain_message("ann", test::UserDirectory::password("ann", "example.com"));
  const auto log_in = [&] { return test::plain_login(site.connect().get(), message); };
  // Has to run while the directory is still up, as the timed logins depend on what this one leaves
  // behind in the library.
  log_in();
  // From here on a request to the directory would fail the case.
  directory.stop();

  bench::compare("sasl_plain_login", 2, bench::repeat([&] { return log_in() == SASL_OK; }),
                 bench::repeat([&] { return log_in_on_bare_library(message) == SASL_OK; }));
  return bench::run(argc, argv);
}
