// tools/numbers.cpp: how the ctlio subcommands read numbers from the command
// line: decimal, 0x-hex or 0-octal integers, and decimal values.
#include <string>

#include "tools/commands.h"

std::string number_check(const std::string& s, unsigned long max) {
  try {
    size_t used = 0;
    unsigned long v = std::stoul(s, &used, 0);
    if (used != s.size() || s[0] == '-') return "not a number: " + s;
    if (v > max) return "out of range: " + s;
  } catch (const std::exception&) {
    return "not a number: " + s;
  }
  return {};
}

std::optional<long long> parse_number(const std::string& s) {
  try {
    size_t used = 0;
    long long v = std::stoll(s, &used, 0);
    if (used != s.size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<float> parse_decimal(const std::string& s) {
  try {
    size_t used = 0;
    float v = std::stof(s, &used);
    if (used != s.size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}
