#include "command.h"

#include <drovane/strings.h>

#include <algorithm>
#include <iomanip>
#include <sstream>

std::optional<Command> parse_command(std::string_view line) {
  // The tag is echoed, so it must not be able to start a line of its own.
  if (std::ranges::any_of(line, [](unsigned char c) { return c < ' '; })) return std::nullopt;

  std::istringstream words{std::string(line)};
  Command command;
  if (!(words >> command.tag >> command.verb)) return std::nullopt;
  str_toupper(command.verb.data());
  while (!(words >> std::ws).eof()) {
    if (!(words >> std::quoted(command.arguments.emplace_back()))) return std::nullopt;
  }
  return command;
}
