// tools/commands.h: each family of ctlio subcommands registers itself on the
// application and adds one action; an action returns -1 when its subcommand
// was not chosen, else the exit status.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

using CommandActions = std::vector<std::function<int()>>;

void add_slot_commands(CLI::App& app, CommandActions& actions);
void add_serial_commands(CLI::App& app, CommandActions& actions);
void add_remote_commands(CLI::App& app, CommandActions& actions);
