// modbus/serial_link.cpp: COM port descriptors for the Modbus serial transports.
#include "modbus/serial_link.h"

#include "ctlio/serial.h"

namespace ctlio::modbus::link {

int port_fd(int port) {
  if (port < 1 || port > 50) return -1;
  return _fd[port - 1] > 0 ? _fd[port - 1] : -1;
}

}  // namespace ctlio::modbus::link
