#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Command {
  std::string tag;
  std::string verb;  // in upper case
  std::vector<std::string> arguments;
};

// Reads an IMAP command of atoms and quoted strings, without its line end. Literals are not supported.
std::optional<Command> parse_command(std::string_view line);
