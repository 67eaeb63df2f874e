// modbus/serial_link.h: Modbus framing over the COM ports of the serial link.
//
// The descriptors are the COM port table's; while a call runs they are put in
// non-blocking mode, so that a wait is always poll() against the call's
// deadline whatever VMIN/VTIME the port was left with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "modbus/pdu.h"

namespace ctlio::modbus::link {

// The descriptor of an open COM port (1 to 50), or -1.
int port_fd(int port);

class NonBlocking {
 public:
  explicit NonBlocking(int fd);
  ~NonBlocking();
  NonBlocking(const NonBlocking&) = delete;
  NonBlocking& operator=(const NonBlocking&) = delete;

 private:
  int fd_;
  int flags_;
};

// Input that arrived before a request is stale: drop it.
void drop_input(int fd);
bool write_all(int fd, std::span<const uint8_t> bytes, transport::Deadline deadline);

enum : int { kHangUp = -2 };
// Waits for input, then one read: >0 bytes, 0 time-out, -1 error, kHangUp
// when the other end of the line is gone.
int read_some(int fd, uint8_t* buffer, size_t length, transport::Deadline deadline);

}  // namespace ctlio::modbus::link
