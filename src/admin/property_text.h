// The text in which a property is stored, in the directory and in the cache file alike: "name=value,value".
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drovane::admin {

using Values = std::vector<std::string>;
using Properties = std::map<std::string, Values, std::less<>>;

struct Property {
  std::string name;
  Values values;
};

// Never holds a line feed.
std::string encode_property(std::string_view name, const Values& values);

// Every text stands for some property, so one that was mistyped by hand cannot keep a server from starting.
Property decode_property(std::string_view text);

// Of two texts with one name, the later wins.
Properties decode_properties(std::span<const std::string> texts);

}  // namespace drovane::admin
