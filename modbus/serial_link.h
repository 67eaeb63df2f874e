// modbus/serial_link.h: the COM ports of the Modbus serial transports.
//
// The descriptors are the COM port table's; every transfer goes through the
// serial transport, whose reads wait in poll under the call's deadline
// whatever VMIN/VTIME the line was left with.
#pragma once

#include <cstdint>

#include "platform/result.h"

namespace ctlio::modbus::link {

// The descriptor of an open COM port (1 to 50), or -1.
int port_fd(int port);

// A failed read as the callers report it: `timeout` for a time-out or a line
// that hung up, -1 for any other error.
inline int status_of(Fault fault, int timeout) { return fault == Fault::Io ? -1 : timeout; }

}  // namespace ctlio::modbus::link
