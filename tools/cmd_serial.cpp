// tools/cmd_serial.cpp: ctlio com, one command exchange on a COM port.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

int cmd_com(int port, uint32_t baud, bool checksum, int timeout, const std::string& command) {
  uint16_t rc = Open_Com(static_cast<uint8_t>(port), baud, 8, 0, 0);
  if (rc != 0) {
    std::fprintf(stderr, "ctlio: cannot open COM%d at %u baud (status %u)\n", port, baud, rc);
    return 1;
  }
  char reply[251] = {0};
  uint16_t elapsed = 0;
  uint16_t status = Send_Receive_Cmd(static_cast<uint8_t>(port), command.c_str(), reply,
                                     static_cast<uint16_t>(timeout), checksum ? 1 : 0, &elapsed);
  std::printf("reply  %s\nstatus %u\n", reply, status);
  Close_Com(static_cast<uint8_t>(port));
  return status == 0 ? 0 : 1;
}

}  // namespace

void add_serial_commands(CLI::App& app, CommandActions& actions) {
  auto* com = app.add_subcommand("com", "Send one command on a COM port and print the reply and status");
  static int port = 0, timeout = 10;
  static uint32_t baud = 9600;
  static bool checksum = false;
  static std::string command;
  com->add_option("PORT", port, "COM port (1 to 37)")->required()->check(CLI::Range(1, 37));
  com->add_option("--baud", baud, "Baud rate (1200 to 115200)")->required();
  com->add_flag("--checksum", checksum, "Frame the command and check the reply with the checksum");
  com->add_option("--timeout", timeout, "Wait per reply character, tenths of a second (0 to 255)")
      ->check(CLI::Range(0, 255));
  com->add_option("COMMAND", command, "Command text, without the carriage return")->required();
  actions.push_back([=] { return com->parsed() ? cmd_com(port, baud, checksum, timeout, command) : -1; });
}
