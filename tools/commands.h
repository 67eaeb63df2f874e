// tools/commands.h: each family of ctlio subcommands registers itself on the
// application and adds one action; an action returns -1 when its subcommand
// was not chosen, else the exit status.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using CommandActions = std::vector<std::function<int()>>;

void add_slot_commands(CLI::App& app, CommandActions& actions);
void add_memory_commands(CLI::App& app, CommandActions& actions);
void add_system_commands(CLI::App& app, CommandActions& actions);

// A CLI11 check for numbers in decimal, 0x-hex or 0-octal up to `max`: an
// empty text when good, else the error.
std::string number_check(const std::string& s, unsigned long max);
// A whole integer text in decimal, 0x-hex or 0-octal, or nothing.
std::optional<long long> parse_number(const std::string& s);
// A whole decimal value text, or nothing.
std::optional<float> parse_decimal(const std::string& s);
void add_serial_commands(CLI::App& app, CommandActions& actions);
void add_remote_commands(CLI::App& app, CommandActions& actions);
void add_module_commands(CLI::App& app, CommandActions& actions);  // counter, encoder, pwm

// Serial modules in slots (slot 0 to 9) and the 42000 series (codes above
// 0xFFFF) for ctlio remote and ctlio scan; the port is open.
struct SerialTarget {
  int port, timeout, address, slot;  // slot -1: none
  bool checksum;
  uint32_t code;
};
// Nothing when the target is neither (a remote module); else the exit status.
std::optional<int> remote_slotserial(const SerialTarget& t, const std::string& what,
                                     const std::vector<std::string>& args);
int scan_slot(int port, bool checksum, int timeout, int slot, int first, int last);
