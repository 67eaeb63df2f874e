// modbus/socket/connections.h: the connection table behind ctlio/socket.h, for the
// Modbus/TCP calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "modbus/pdu.h"
#include "platform/result.h"
#include "serial/transport/wait_set.h"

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
  // A listener's wait over itself and its clients, made by client_waits()
  // and kept up to date by Accept_Socket and Close_Socket from then on.
  std::unique_ptr<transport::WaitSet> waits;
  bool accept_paused = false;  // the listener is left out of `waits` for now
};

// Keys in a listener's wait set: 0 for the listener itself, slot + 1 for
// the client in that slot of its client list.
constexpr uint64_t kListenerKey = 0;
constexpr uint64_t client_key(size_t slot) { return slot + 1; }

// The open record of `handle`, or nullptr for a bad or closed handle.
Connection* open_connection(int32_t handle);
Connection& record(int32_t handle);  // handle must be 1 to 1023

// The wait set of an open listener, made on first use from the listener and
// the clients in its list. Io when the system has no room for it.
Result<transport::WaitSet*> client_waits(int32_t listener);
// Leaves the listener out of its wait set (it has a client it cannot take
// now) or takes it back in.
void pause_accept(Connection& listener, bool paused);

// Throws away input that is already waiting; HangUp when the peer closed.
Result<void> drop_pending(int fd);

}  // namespace ctlio::modbus::socket
