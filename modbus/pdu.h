// modbus/pdu.h: the transport-independent part of every Modbus frame.
//
// A "body" is the frame without its link framing: unit or slave address,
// function code, then the function's bytes. RTU adds the CRC, ASCII the ':'
// text and LRC, TCP the MBAP header.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "serial/transport/transport.h"

namespace ctlio::modbus {

namespace transport = serial::transport;

// Time a server gives a request that has begun to arrive: its time-out, but
// never so little that a request split by the link is lost.
inline std::chrono::milliseconds frame_time(uint16_t timeout_ms) {
  return std::max(std::chrono::milliseconds(timeout_ms), std::chrono::milliseconds(50));
}

constexpr size_t kFrameLimit = 2048;
constexpr size_t kSerialOverhead = 2;  // CRC (ASCII: LRC, counted alike)
constexpr size_t kTcpOverhead = 6;     // MBAP header before the unit byte

// Client status words.
constexpr int kOk = 0, kUnsupported = 1, kTooLong = 11, kBadReply = 12, kException = 13, kTimeout = 15,
              kRequestTooLong = 20;

bool function_supported(uint8_t function);
// Data bytes that carry `quantity` coils: ((quantity - 1) / 8) + 1, 1 for 0.
size_t coil_bytes(uint16_t quantity);

struct Request {
  std::array<uint8_t, kFrameLimit> body{};
  size_t length = 0;          // bytes of body in use
  uint8_t unit = 0;
  uint8_t function = 0;
  uint16_t quantity = 0;
  size_t reply_body = 0;      // expected reply body length (no CRC/MBAP)
  size_t copy = 0;            // bytes the reply stores in the caller's buffer
};

// Builds a client request. 0, or kUnsupported / kRequestTooLong.
int build_request(size_t overhead, uint8_t unit, uint8_t function, uint16_t start, uint16_t quantity,
                  const uint8_t* data, uint16_t size, Request& out);

// Body length the reply needs, judged from the bytes held so far; once the
// held bytes reach it the reply is complete (it may still be invalid).
size_t reply_needed(const Request& req, std::span<const uint8_t> held);

// Checks a complete reply and stores its data. `frame` is the body followed
// by whatever the link keeps after it (RTU: the CRC, which function 70
// copies along); `body_length` is the body part of it.
int parse_reply(const Request& req, std::span<const uint8_t> frame, size_t body_length, uint8_t* data,
                uint16_t size);

// Server side. Body length a request needs, judged from the bytes held;
// kUnknownLength when the function code gives no length (70 and codes
// that are not supported).
constexpr size_t kUnknownLength = static_cast<size_t>(-1);
size_t request_needed(std::span<const uint8_t> held);

struct Received {
  uint32_t function = 0, start = 0, quantity = 0;
};
// Parses a complete request body; `copy_tail` extra bytes after the body are
// copied along for function 70 (RTU: its CRC). Result as modbusRead.
int parse_request(std::span<const uint8_t> frame, size_t body_length, size_t copy_tail, uint8_t own,
                  uint8_t* data, uint16_t size, Received& out);

// Builds a server reply body. 0, or 1 (unsupported) / 20 (too long).
int build_reply(size_t overhead, uint8_t unit, uint8_t function, const uint8_t* data, uint16_t length,
                uint16_t start, std::array<uint8_t, kFrameLimit>& body, size_t& body_length);

}  // namespace ctlio::modbus
