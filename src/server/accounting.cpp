#include <drovane/accounting.h>
#include <drovane/log.h>
#include <drovane/platform/runtime.h>

#include <algorithm>
#include <chrono>

#include "base/assertion.h"
#include "base/text.h"

namespace drovane::server {
namespace {

constexpr int kStageFlags = HVLOG_ACCOUNT | HVLOG_INFORMATION;

std::string shown_client(const char* client) {
  DROVANE_ASSERT(client);
  return printable(client);
}

std::string shown_user(const char* user) { return printable(user ? user : "[unauthenticated]"); }

std::string shown_start(time_t start) {
  constexpr int kFirstYear = 1900;
  tm local{};
  mtlocaltime(&start, &local);
  return string_printf("%d/%d/%d %d:%02d:%02d", local.tm_year + kFirstYear, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

std::string shown_duration(time_t start) {
  // The clock may have been set back since.
  const std::chrono::hh_mm_ss duration(std::chrono::seconds(std::max<time_t>(time(nullptr) - start, 0)));
  return string_printf("%ld:%02ld:%02ld", duration.hours().count(), duration.minutes().count(),
                       duration.seconds().count());
}

}  // namespace
}  // namespace drovane::server

using namespace drovane;
using namespace drovane::server;

void proc_register(const char* client) noexcept {
  hvlog(nullptr, kStageFlags, "connect %s", shown_client(client).c_str());
}

void proc_login(const char* client, const char* user, const char* method, const char* detail) noexcept {
  DROVANE_ASSERT(method);
  hvlog(nullptr, kStageFlags, "login %s %s %s %s", shown_client(client).c_str(), shown_user(user).c_str(),
        method, or_empty(detail));
}

void proc_select(const char* client, const char* user, const char* name) noexcept {
  hvlog(nullptr, kStageFlags, "select %s %s %s", shown_client(client).c_str(), shown_user(user).c_str(),
        printable(name ? name : "[null]").c_str());
}

void proc_cleanup(const char* client, const char* user, unsigned count1, unsigned count2, unsigned count3,
                  time_t start) noexcept {
  hvlog(nullptr, HVLOG_ACCOUNT | HVLOG_NOTICE, "close %s %s %s %s %u %u %u", shown_client(client).c_str(),
        shown_user(is_null_or_empty(user) ? nullptr : user).c_str(), shown_start(start).c_str(),
        shown_duration(start).c_str(), count1, count2, count3);
}
