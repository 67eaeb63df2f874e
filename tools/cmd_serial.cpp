// tools/cmd_serial.cpp: ctlio com, one command exchange on a COM port.
#include <CLI/CLI.hpp>
#include <string>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// Sends one command on a COM port and prints the reply with its status. add_serial_commands binds
// the options and queues the action, which calls cmd_com to open the port, exchange the frames and
// close it again. Only status 0 gives a successful exit code.
int cmd_com(int port, const LineFormat& f, bool checksum, int timeout, const std::string& command) {
  if (!open_com_or_say(port, f.baud, parity_code(f.parity), f.stop)) return kFailed;
  char reply[251] = {0};
  uint16_t elapsed = 0;
  uint16_t status = Send_Receive_Cmd(static_cast<uint8_t>(port), command.c_str(), reply,
                                     static_cast<uint16_t>(timeout), checksum ? 1 : 0, &elapsed);
  // Printed on failure too; the zeroed buffer then shows as an empty reply if nothing was
  // received.
  outf("reply  %s\nstatus %u (%s)\n", reply, status, protocol_status_text(status));
  Close_Com(static_cast<uint8_t>(port));
  return status == 0 ? kOk : kFailed;
}

}  // namespace

void add_serial_commands(CLI::App& app, CommandActions& actions) {
  auto* com = app.add_subcommand("com", "Send one command on a COM port and print the reply and status");
  // Static because CLI11 fills them, and the action reads them, after this function has returned.
  static int port = 0, timeout = 10;
  static LineFormat format;
  static bool checksum = false;
  static std::string command;
  com->add_option("PORT", port, "COM port (1 to 37)")->required()->check(CLI::Range(1, 37));
  line_format_options(com, format);
  com->add_flag("--checksum", checksum, "Frame the command and check the reply with the checksum");
  com->add_option("--timeout", timeout, "Wait per reply character, tenths of a second (0 to 255)")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  com->add_option("COMMAND", command, "Command text, without the carriage return")->required();
  actions.push_back([=] { return com->parsed() ? cmd_com(port, format, checksum, timeout, command) : -1; });
}
