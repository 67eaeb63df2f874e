// ctlio: inspect and drive a controller from the shell. Runs on a real
// controller, or on a PC under ctlio-sim.
#include "tools/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"ctlio: inspect and drive the controller"};
  app.require_subcommand(1);
  app.fallthrough();
  CommandActions actions;
  add_slot_commands(app, actions);
  add_memory_commands(app, actions);
  add_system_commands(app, actions);
  add_serial_commands(app, actions);
  add_remote_commands(app, actions);
  add_module_commands(app, actions);
  // Each family of commands adds its subcommands here.
  CLI11_PARSE(app, argc, argv);
  for (auto& run : actions)
    if (int rc = run(); rc >= 0) return rc;
  return 2;
}
