// modbus/serial_client.h: the client exchange shared by RTU and ASCII; the
// transports supply the link framing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "modbus/ascii_codec.h"
#include "modbus/pdu.h"

namespace ctlio::modbus {

constexpr size_t kWireLimit = kAsciiLimit;
constexpr std::chrono::milliseconds kSerialWriteBound{5000};

class SerialClient {
 public:
  virtual ~SerialClient() = default;
  int request(uint8_t port, uint8_t slave, uint8_t function, uint16_t start, uint16_t quantity, uint8_t* data,
              uint16_t size, uint16_t timeout_ms, uint16_t* elapsed_ms);

 protected:
  // The request as it goes on the line.
  virtual size_t frame(const Request& req, std::array<uint8_t, kWireLimit>& out) = 0;
  // Reads and checks the reply; a client status.
  virtual int receive(int fd, const Request& req, transport::Deadline deadline, uint8_t* data, uint16_t size) = 0;
};

void store_received(const Received& r, uint32_t* function, uint32_t* start, uint32_t* quantity);

// A serial server's reply: the body is built once, `frame` puts it in the
// transport's link framing, and it goes out on the port. A server status.
using ReplyFramer = size_t (*)(std::span<const uint8_t> body, std::array<uint8_t, kWireLimit>& out);
int send_reply(int port, uint8_t slave, uint8_t function, const uint8_t* data, uint16_t length, uint16_t start,
               ReplyFramer frame);

}  // namespace ctlio::modbus
