// tests/modbus_wire.h: serial Modbus framing written out independently of
// the library: the bitwise CRC-16 and the ASCII LRC.
#pragma once

#include <chrono>
#include <cstdint>
#include <unistd.h>

#include "ctlio.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ctlio::test {

inline uint16_t crc16_bitwise(const std::vector<uint8_t>& b) {
  uint16_t crc = 0xFFFF;
  for (uint8_t x : b) {
    crc ^= x;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// The body followed by its CRC, low-order byte first.
inline std::vector<uint8_t> rtu(std::vector<uint8_t> body) {
  const uint16_t crc = crc16_bitwise(body);
  body.push_back(static_cast<uint8_t>(crc));
  body.push_back(static_cast<uint8_t>(crc >> 8));
  return body;
}

inline std::string ascii(const std::vector<uint8_t>& body) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = ":";
  uint8_t sum = 0;
  auto put = [&](uint8_t v) {
    s += digits[v >> 4];
    s += digits[v & 15];
  };
  for (uint8_t x : body) {
    put(x);
    sum = static_cast<uint8_t>(sum + x);
  }
  put(static_cast<uint8_t>(-sum));
  return s + "\r\n";
}

inline std::string text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }
inline std::vector<uint8_t> bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The simulated line takes over a freshly opened pty in its own thread;
// bytes injected before that are lost. One byte from the host, seen by the
// line, shows it is ready.
template <typename Line>
void settle(Line& line, int port) {
  line.set_raw([](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  const char probe = 0;
  if (::write(_fd[port - 1], &probe, 1) == 1) line.wait_commands(1, std::chrono::seconds(5));
  line.set_raw({});
  line.clear_log();
}

}  // namespace ctlio::test
