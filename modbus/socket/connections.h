// modbus/socket/connections.h: the connection table behind ctlio/socket.h, for the
// Modbus/TCP calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <poll.h>

#include "modbus/pdu.h"

namespace ctlio::modbus::socket {

constexpr int kConnections = 1024;
constexpr int kFreeSlot = -1;

struct Connection {
  std::array<char, 256> remote_host{};
  uint32_t local_port = 0;
  uint32_t remote_port = 0;
  uint32_t udp = 0;
  uint32_t family = 0;
  int32_t socket = -1;
  uint32_t poll_cursor = 0;
  std::array<int32_t, kConnections> clients{};
  uint32_t transaction = 0;
  int32_t listener = 0;  // handle of the listener that accepted this client; 0 = none
};

// The open record of `handle`, or nullptr for a bad or closed handle.
Connection* open_connection(int32_t handle);
Connection& record(int32_t handle);  // handle must be 1 to 1023

// Writes every byte before `deadline`; false on error, closed peer or time-out.
bool write_all(int fd, std::span<const uint8_t> bytes, transport::Deadline deadline);
// Waits for data, then one read: >0 bytes, 0 time-out, -1 error or peer closed.
int read_some(int fd, uint8_t* buffer, size_t length, transport::Deadline deadline);
// Reads exactly `length` bytes: the count read before a time-out (less than
// `length`), or -1 on error or when the peer closed.
int read_exact(int fd, uint8_t* buffer, size_t length, transport::Deadline deadline);
// Throws away input that is already waiting; false when the peer closed.
bool drop_pending(int fd);

}  // namespace ctlio::modbus::socket
