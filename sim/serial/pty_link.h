// sim/serial/pty_link.h: a simulated COM port that leads out of the
// simulator. The program's device node opens a pseudo-terminal as every
// simulated port does; its far end is bridged, byte for byte, to a second
// pseudo-terminal whose slave is linked at a path of the user's choosing,
// so that an outside program (a Modbus master or slave, a terminal) talks
// to the program under ctlio-sim. The link exists from the program's first
// library call until it exits.
#pragma once

#include <string>

#include "sim/sim.h"

namespace ctlio::sim {

// Links COM port `port` (1 to 37) at `link_path`: an error text, or empty.
// An existing symbolic link at the path is replaced; any other file is not.
CTLIO_SIM_API std::string expose_com_port(World& world, int port, const std::string& link_path);

}  // namespace ctlio::sim
