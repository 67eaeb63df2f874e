// modbus/serial_client.cpp: one client exchange on a COM port.
#include "modbus/serial_client.h"

#include "modbus/serial_link.h"

namespace ctlio::modbus {

int SerialClient::request(uint8_t port, uint8_t slave, uint8_t function, uint16_t start, uint16_t quantity,
                          uint8_t* data, uint16_t size, uint16_t timeout_ms, uint16_t* elapsed_ms) {
  const transport::Stopwatch watch;
  // The clock starts before the port is even looked up, so the time-out and the elapsed time cover
  // building, sending and receiving.
  const transport::Deadline t0 = watch.start();
  // Each return goes through this, so the elapsed time is stored on failures as well.
  const auto result = [&](int status) {
    if (elapsed_ms != nullptr) *elapsed_ms = watch.ms16();
    return status;
  };
  const int fd = link::port_fd(port);
  if (fd < 0) return result(-1);
  Request req;
  if (const int s = build_request(kSerialOverhead, slave, function, start, quantity, data, size, req); s != kOk)
    return result(s);
  std::array<uint8_t, kWireLimit> wire;
  const size_t n = frame(req, wire);
  // Throws away what an earlier exchange left behind, such as a late reply. It must come before
  // the write; afterwards it could discard the answer itself.
  transport::drop_input(fd);
  const auto timeout = std::chrono::milliseconds(timeout_ms);
  // Sending may take 5 s even with a shorter time-out, but the reply's deadline does not move:
  // with 100 ms it is due 100 ms after `t0`, however long the write took.
  if (!transport::write_all(fd, {wire.data(), n}, t0 + std::max(timeout, kSerialWriteBound), transport::Kind::Line)) return result(-1);
  // A broadcast write gets no answer.
  if (slave == 0 && (function == 5 || function == 6 || function == 15 || function == 16)) return result(kOk);
  return result(receive(fd, req, t0 + timeout, data, size));
}

// A null pointer means the caller does not want that value.
void store_received(const Received& r, uint32_t* function, uint32_t* start, uint32_t* quantity) {
  if (function != nullptr) *function = r.function;
  if (start != nullptr) *start = r.start;
  if (quantity != nullptr) *quantity = r.quantity;
}

// Returns 0 when sent, -1 for a closed port or a failed write, or the positive status of
// build_reply, in which case nothing has gone out.
int send_reply(int port, uint8_t slave, uint8_t function, const uint8_t* data, uint16_t length, uint16_t start,
               ReplyFramer frame) {
  const int fd = link::port_fd(port);
  if (fd < 0) return -1;
  std::array<uint8_t, kFrameLimit> body;
  size_t n = 0;
  if (const int s = build_reply(kSerialOverhead, slave, function, data, length, start, body, n); s != kOk) return s;
  std::array<uint8_t, kWireLimit> wire;
  const size_t total = frame({body.data(), n}, wire);
  return transport::write_all(fd, {wire.data(), total}, transport::deadline_after(kSerialWriteBound),
                              transport::Kind::Line)
             ? 0
             : -1;
}

}  // namespace ctlio::modbus
