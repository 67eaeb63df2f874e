// sim/board_services.h: the board's own services beside the slot driver:
// the R3600 port devices, the watchdog device node, the kernel module list
// and the LED command of the E38xx board. They answer according to the
// board selected with Board::set_platform.
#pragma once

#include "sim/r3600_ports.h"
#include "sim/system_space.h"
#include "sim/watchdog_device.h"

namespace ctlio::sim {

struct CTLIO_SIM_API BoardServices {
  R3600Ports ports;
  WatchdogDevice watchdog;                // "/dev/watchdog"
  bool watchdog_module_loaded = true;     // iTCO_wdt listed in /proc/modules (board 4)
  int command_status = 0;                 // exit status of the board commands
};

// The services of the current world; World::reset() renews them.
CTLIO_SIM_API BoardServices& services();
// The slot-9 model of the current world.
CTLIO_SIM_API SystemSpace& system_space();

// Files the board computes when read: /proc/uptime from the clock,
// /proc/modules from the board's watchdog driver. False for other paths.
bool live_file(const std::string& path, std::string& out);

// Called by World when it (re)builds the default rack.
void install_board_services(World& world);

}  // namespace ctlio::sim
