// tools/commands.h: each family of ctlio subcommands registers itself on the
// application and adds one action; an action returns -1 when its subcommand
// was not chosen, else the exit status.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

using CommandActions = std::vector<std::function<int()>>;

void add_slot_commands(CLI::App& app, CommandActions& actions);
void add_memory_commands(CLI::App& app, CommandActions& actions);
void add_system_commands(CLI::App& app, CommandActions& actions);

// A CLI11 check for numbers in decimal, 0x-hex or 0-octal up to `max`: an
// empty text when good, else the error.
std::string number_check(const std::string& s, unsigned long max);
void add_serial_commands(CLI::App& app, CommandActions& actions);
void add_remote_commands(CLI::App& app, CommandActions& actions);
