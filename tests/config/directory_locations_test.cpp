/*
 * Checks the two queries that find the configuration directory and the user directory in a
 * settings file below the server root. Helpers turn the result code and the outputs into one
 * string joined by bars, so that a table row can state them all. Both helpers also repeat the
 * query with null outputs, which must be accepted and give the same code.
 */
#include <drovane/config_directory.h>
#include <gtest/gtest.h>

#include "support/c_results.h"
#include "support/files.h"

namespace drovane::test {
namespace {

constexpr const char* kSettingsFile = "admin-serv/config/directories.conf";

// A null output shows as "-", which keeps it apart from an empty string.
std::string text(char* result) { return take_string(result).value_or("-"); }

// The result and then each output; they start as rubbish, which the query must clear.
std::string configuration_directory(const TempDir& root) {
  char rubbish = 0;
  char* host = &rubbish;
  char* base_dn = &rubbish;
  int port = -1;
  const int result = configmsg_getldapinfo(root.path().c_str(), &host, &port, &base_dn);
  EXPECT_EQ(configmsg_getldapinfo(root.path().c_str(), nullptr, nullptr, nullptr), result);
  return std::to_string(result) + "|" + text(host) + "|" + std::to_string(port) + "|" + text(base_dn);
}

std::string user_directory(const TempDir& root) {
  char rubbish = 0;
  // In order: host, base DN, bind DN and password. The port is printed ahead of them, right after
  // the result.
  char* texts[] = {&rubbish, &rubbish, &rubbish, &rubbish};
  int port = -1;
  const int result =
      configmsg_getugldapinfo(root.path().c_str(), &texts[0], &port, &texts[1], &texts[2], &texts[3]);
  EXPECT_EQ(configmsg_getugldapinfo(root.path().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr),
            result);
  std::string outputs = std::to_string(result) + "|" + std::to_string(port);
  for (char* output : texts) outputs += "|" + text(output);
  return outputs;
}

TEST(DirectoryLocations, NameTheConfigurationDirectory) {
  const TempDir root;
  EXPECT_EQ(configuration_directory(root), "1|-|0|-");
  // Blanks around the key and CRLF line ends are accepted, %20 is decoded, and the port defaults
  // to 389. The scheme must be ldap in either case of letters, with both a host and a base DN. One
  // line without a colon spoils the file even when the URL before it is good.
  const std::pair<const char*, const char*> cases[] = {
      {"# note\r\n\r\n configuration-url : ldap://h:1/o=A%20B\r\n", "0|h|1|o=A B"},
      {"configuration-url: ldap://h/o=A", "0|h|389|o=A"},
      {"configuration-url: ldap://h:1/", "1|-|0|-"},
      {"configuration-url: ldap:///o=A", "1|-|0|-"},
      {"configuration-url: ldap://h/o=A\nno colon", "1|-|0|-"},
      {"configuration-url: LDAP://h/o=A", "0|h|389|o=A"},
      {"configuration-url: ldaps://h/o=A", "1|-|0|-"},
      {"configuration-url: ldapi:///o=A", "1|-|0|-"},
  };
  for (const auto& [settings, expected] : cases) {
    root.write(kSettingsFile, settings);
    EXPECT_EQ(configuration_directory(root), expected) << settings;
  }
}

TEST(DirectoryLocations, NameTheUserDirectory) {
  const TempDir root;
  EXPECT_EQ(user_directory(root), "1|0|-|-|-|-");
  // Unlike the query above, this one separates its failures: 1 for no file, 3 for no ldap URL, 4
  // for a URL without host or base DN. A failure clears the bind DN too, even if the file has one.
  // The value begins after the first colon, so the password a:#b stays whole.
  const std::pair<const char*, const char*> cases[] = {
      {"user-url: ldap://h:1/o=A\nuser-bind-dn: cn=B\nuser-bind-password: a:#b", "0|1|h|o=A|cn=B|a:#b"},
      {"user-url: ldap://h/o=A\nuser-bind-dn:", "0|389|h|o=A|-|-"},
      {"user-bind-dn: cn=B", "3|0|-|-|-|-"},
      {"user-url: http://h/o=A", "3|0|-|-|-|-"},
      {"user-url: ldap://h:1\nuser-bind-password: p", "4|0|-|-|-|-"},
      {"user-url: ldap:///o=A", "4|0|-|-|-|-"},
      {"user-url: ldaps://h:636/o=A\nuser-bind-dn: cn=B\nuser-bind-password: p", "3|0|-|-|-|-"},
      {"user-url: cldap://h/o=A", "3|0|-|-|-|-"},
  };
  for (const auto& [settings, expected] : cases) {
    root.write(kSettingsFile, settings);
    EXPECT_EQ(user_directory(root), expected) << settings;
  }
}

}  // namespace
}  // namespace drovane::test
