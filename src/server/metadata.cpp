#include "server/metadata.h"

#include <drovane/config_file.h>
#include <drovane/log.h>
#include <drovane/server_config.h>
#include <drovane/wildmat.h>

#include <algorithm>
#include <vector>

#include "base/assertion.h"
#include "base/c_memory.h"
#include "base/text.h"
#include "server/languages.h"

namespace drovane::server {
namespace {

constexpr const char* kMetadataFileName = "config.meta";

// One option of the metadata that has a value.
struct Statement {
  std::string subject;  // the name of an option, or a pattern
  std::string attribute;
  std::string value;
  bool wildcard;
};

int collect_statement(ConfigCache*, const char* name, const char* const* values, int, void* list) noexcept {
  const std::string_view text = name;
  const size_t dot = text.rfind('.');
  if (values && dot != std::string_view::npos && dot > 0 && dot + 1 < text.size()) {
    static_cast<std::vector<Statement>*>(list)->push_back({.subject = std::string(text.substr(0, dot)),
                                                           .attribute = std::string(text.substr(dot + 1)),
                                                           .value = values[0],
                                                           .wildcard = iswildpat(name) != 0});
  }
  return 0;
}

std::vector<Statement> statements_of(ConfigCache* metadata) {
  std::vector<Statement> statements;
  config_scan_config(metadata, collect_statement, nullptr, &statements);
  return statements;
}

int parse_flags(std::string_view value) {
  const auto has = [value](std::string_view keyword) {
    return value.find(keyword) != std::string_view::npos;
  };
  int flags = 0;
  if (has("MSG_REQUIRED")) flags |= CONFIG_FLAG_REQUIRED;
  if (has("MSG_RESTART") || has("MSG_READONLY")) flags |= CONFIG_FLAG_NOTREFRESHABLE;
  return flags;
}

void add_flags(ConfigCache* cache, const char* option, const Statement& statement) {
  config_set_values(cache, option, CONFIG_FLAGS_ONLY, 0, parse_flags(statement.value));
}

void add_flags_to_matches(ConfigCache* cache, const Statement& statement) {
  int count = 0;
  char** keys = nullptr;
  config_get_keys(cache, statement.subject.c_str(), &count, &keys);
  const CStringArray options(keys);
  for (const char* option : until_null(options.get())) add_flags(cache, option, statement);
}

// Whether the pattern covers the option, or describes the options below it.
bool wildcard_concerns(const Statement& statement, const char* option) {
  const std::string name = concat(statement.subject, '.', statement.attribute);
  const std::string below = concat(option, ".*");
  return wildmat(option, statement.subject.c_str()) || wildmat(name.c_str(), below.c_str()) ||
         wildmat(below.c_str(), name.c_str());
}

std::vector<Statement> statements_about(const char* option) {
  const std::vector<Statement> statements = statements_of(mainconfig.metacache);
  std::vector<Statement> found;
  for (const Statement& statement : statements) {
    if (!statement.wildcard && statement.subject == option) found.push_back(statement);
  }
  for (const Statement& statement : statements) {
    if (!statement.wildcard || !wildcard_concerns(statement, option)) continue;
    if (std::ranges::count(found, statement.attribute, &Statement::attribute) == 0)
      found.push_back(statement);
  }
  return found;
}

}  // namespace

config::CacheHandle _configmsg_fetchmetadata(bool all_attributes) {
  const CString path(configmsg_getpathwlang(nullptr, kMetadataFileName, site_language().c_str()));
  config::CacheHandle metadata(config_newcache_fromfile(path.get(), all_attributes ? nullptr : "*.flags"));
  if (!metadata) {
    hvlog(nullptr, HVLOG_ERROR,
          "func=_configmsg_fetchmetadata; error=cannot open configuration metadata file; file=%s",
          path ? path.get() : kMetadataFileName);
  }
  return metadata;
}

void apply_metadata_flags(ConfigCache* metadata, ConfigCache* cache) {
  std::vector<Statement> statements = statements_of(metadata);
  std::erase_if(statements, [](const Statement& statement) { return statement.attribute != "flags"; });

  // Patterns go first, so that they do not catch the options that a plain name creates without a value.
  for (const Statement& statement : statements) {
    if (statement.wildcard) add_flags_to_matches(cache, statement);
  }
  for (const Statement& statement : statements) {
    if (!statement.wildcard) add_flags(cache, statement.subject.c_str(), statement);
  }
}

}  // namespace drovane::server

using namespace drovane;
using namespace drovane::server;

int configmsg_get_metadata(const char* option, int* count, ConfigMetadata** pairs) noexcept {
  DROVANE_ASSERT(option && count && pairs);
  const std::vector<Statement> found = statements_about(option);
  *count = static_cast<int>(found.size());
  *pairs = found.empty() ? nullptr : allocate_zeroed<ConfigMetadata>(found.size() + 1).release();
  std::ranges::transform(found, *pairs, [](const Statement& statement) {
    return ConfigMetadata{copy_string(statement.attribute).release(), copy_string(statement.value).release()};
  });
  return 0;
}
