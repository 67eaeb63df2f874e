// modbus/pdu.cpp: requests, replies and their checks, shared by the three
// transports.
#include "modbus/pdu.h"

#include <algorithm>
#include <cstring>

namespace ctlio::modbus {
namespace {

// Set in the function code of an exception reply: a refused function 3 is answered with 0x83.
constexpr uint8_t kExceptionBit = 0x80;

// Function 70 carries one of these codes in its third body byte; build_request takes it from the
// low byte of `start`.
bool subfunction_supported(uint8_t sub) {
  constexpr uint8_t kSubs[] = {0, 4, 5, 6, 7, 8, 32, 37, 38, 41, 42};
  return std::find(std::begin(kSubs), std::end(kSubs), sub) != std::end(kSubs);
}

// Length of the reply to function 70 as an RTU frame, CRC included.
size_t function70_rtu_reply(uint8_t sub) {
  // build_request derives two numbers from this. For 9, the body without CRC is 7 bytes, and 6
  // bytes go to the caller: 4 of data and the 2 of the CRC.
  switch (sub) {
    case 0: case 4: case 32: return 9;
    case 5: case 6: return 13;
    default: return 6;
  }
}

// Modbus sends 16-bit header fields high byte first: 0x0102 goes out as 01 02.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Data bytes a write request carries on the wire, and its byte count field.
// A quantity of 0 carries no data; its count is 1 for coils, 0 for registers.
size_t write_data_bytes(uint8_t function, uint16_t quantity) {
  if (quantity == 0) return 0;
  return function == 15 ? coil_bytes(quantity) : 2u * quantity;
}
uint8_t write_count_field(uint8_t function, uint16_t quantity) {
  if (quantity == 0) return function == 15 ? 1 : 0;
  // Keeps the low 8 bits: 130 registers are 260 bytes and give a count field of 4. parse_request
  // compares with this same function, so such long frames still match.
  return static_cast<uint8_t>(write_data_bytes(function, quantity));
}

}  // namespace

bool function_supported(uint8_t function) {
  switch (function) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 15: case 16: case 70: return true;
    default: return false;
  }
}

// Rounds up to whole bytes: 8 coils need 1 byte, 9 need 2. The test for 0 keeps the subtraction
// from going below zero.
size_t coil_bytes(uint16_t quantity) { return quantity == 0 ? 1 : (quantity - 1u) / 8u + 1u; }

// Besides the bytes to send, this fills in `reply_body` and `copy`, which reply_needed and
// parse_reply rely on later. On a refusal `r` may be partly filled and must not be used.
int build_request(size_t overhead, uint8_t unit, uint8_t function, uint16_t start, uint16_t quantity,
                  const uint8_t* data, uint16_t size, Request& r) {
  if (!function_supported(function)) return kUnsupported;
  if (function == 70 && !subfunction_supported(static_cast<uint8_t>(start))) return kUnsupported;
  r.unit = unit;
  r.function = function;
  r.quantity = quantity;
  r.copy = 0;
  uint8_t* b = r.body.data();
  b[0] = unit;
  b[1] = function;
  // `overhead` is what the link adds around the body. With the serial 2, a body may have at most
  // 2046 bytes, so a read can ask for up to 1021 registers (3 + 2042 = 2045).
  const auto fits = [&](size_t body) { return body + overhead <= kFrameLimit; };
  switch (function) {
    case 1: case 2: case 3: case 4: {
      const size_t n = function <= 2 ? coil_bytes(quantity) : 2u * quantity;
      r.reply_body = 3 + n;
      r.copy = n;
      // The reply's size is checked against the caller's buffer before anything is sent;
      // parse_reply copies `copy` bytes without looking at `size` again.
      if (!fits(r.reply_body) || n > size || data == nullptr) return kRequestTooLong;
      put16(b + 2, start);
      put16(b + 4, quantity);
      r.length = 6;
      break;
    }
    case 5: case 6:
      if (data == nullptr || size < (function == 5 ? 1 : 2)) return kRequestTooLong;
      put16(b + 2, start);
      if (function == 5) {
        // A coil is written as FF 00 for on and 00 00 for off, so any non-zero byte from the
        // caller counts as on.
        b[4] = data[0] != 0 ? 0xFF : 0x00;
        b[5] = 0x00;
      } else {
        b[4] = data[0];
        b[5] = data[1];
      }
      r.length = 6;
      r.reply_body = 6;
      break;
    case 15: case 16: {
      const size_t n = write_data_bytes(function, quantity);
      // Differs from `n` for 0 coils alone: nothing is sent as data, but the count field says 1
      // and the caller's buffer must hold that one byte.
      const size_t stated = function == 15 ? coil_bytes(quantity) : 2u * quantity;
      if (stated > size || !fits(7 + n) || (n > 0 && data == nullptr)) return kRequestTooLong;
      put16(b + 2, start);
      put16(b + 4, quantity);
      b[6] = write_count_field(function, quantity);
      if (n > 0) std::memcpy(b + 7, data, n);
      r.length = 7 + n;
      r.reply_body = 6;
      break;
    }
    case 70: {
      const uint8_t sub = static_cast<uint8_t>(start);
      const size_t rtu = function70_rtu_reply(sub);
      r.reply_body = rtu - 2;
      // The body less unit, function and sub-function, plus the two CRC bytes: rtu - 3. The buffer
      // must have this size on every link, even where no CRC arrives.
      r.copy = rtu - 3;
      if (!fits(3 + quantity) || quantity > size || r.copy > size || data == nullptr) return kRequestTooLong;
      b[2] = sub;
      if (quantity > 0) std::memcpy(b + 3, data, quantity);
      r.length = 3 + quantity;
      break;
    }
  }
  return kOk;
}

// The answer can grow as bytes arrive, so the caller asks again after each read. For a read of 2
// registers it is 2 at first, then 7, or 3 if the server answers with an exception.
size_t reply_needed(const Request& req, std::span<const uint8_t> held) {
  if (held.size() < 2) return 2;
  if (held[1] == (req.function | kExceptionBit)) return 3;
  if (held[1] != req.function) return 2;  // refused as soon as it is seen
  return req.reply_body;
}

int parse_reply(const Request& req, std::span<const uint8_t> frame, size_t body_length, uint8_t* data,
                uint16_t size) {
  if (body_length < 2 || body_length > frame.size()) return kBadReply;
  const uint8_t* b = frame.data();
  if (b[0] != req.unit) return kBadReply;
  if (b[1] == (req.function | kExceptionBit)) {
    if (body_length != 3) return kBadReply;
    // The exception code goes to the first byte of the caller's buffer; the kException status
    // tells it from normal data.
    if (data != nullptr && size > 0) data[0] = b[2];
    return kException;
  }
  // An exact length is required here, which is what makes the fixed-size copies below stay inside
  // the frame.
  if (b[1] != req.function || body_length != req.reply_body) return kBadReply;
  switch (req.function) {
    case 1: case 2: case 3: case 4:
      // The count field carries the low 8 bits of the data length.
      if (b[2] != static_cast<uint8_t>(req.copy)) return kBadReply;
      std::memcpy(data, b + 3, req.copy);
      return kOk;
    case 5: case 6: case 15: case 16:
      // A write is acknowledged by an echo of the first six bytes: unit, function, start, and the
      // value or quantity.
      return std::memcmp(b, req.body.data(), 6) == 0 ? kOk : kBadReply;
    case 70: {
      // The device's fixed-size answer; positions the link did not carry
      // (the RTU CRC) read as 0.
      const size_t have = std::min(req.copy, frame.size() - 3);
      std::memcpy(data, b + 3, have);
      std::fill(data + have, data + req.copy, uint8_t{0});
      return kOk;
    }
  }
  return kBadReply;
}

// Asked again as bytes arrive, like reply_needed. Functions 15 and 16 need their first 6 bytes
// before the quantity can tell the rest.
size_t request_needed(std::span<const uint8_t> held) {
  if (held.size() < 2) return 2;
  switch (held[1]) {
    case 1: case 2: case 3: case 4: case 5: case 6: return 6;
    case 15: case 16:
      if (held.size() < 6) return 6;
      // Goes by the quantity, because the count byte holds just the low 8 bits of the length. Ten
      // coils give 7 + 2 = 9.
      return 7 + write_data_bytes(held[1], get16(&held[4]));
    default: return kUnknownLength;
  }
}

// Returns the number of bytes stored in `data`, or a negative status: -15 for a malformed frame or
// one for another address, -1 for an unsupported function, -12 for a buffer that is too small or
// null. `out` is written on success alone.
int parse_request(std::span<const uint8_t> frame, size_t body_length, size_t copy_tail, uint8_t own,
                  uint8_t* data, uint16_t size, Received& out) {
  if (body_length < 2 || body_length + copy_tail > frame.size()) return -15;
  const uint8_t* b = frame.data();
  // An `own` of 0 accepts a request for any address.
  if (own != 0 && b[0] != own) return -15;
  const uint8_t function = b[1];
  if (!function_supported(function)) return -1;
  int count = 0;
  Received r;
  r.function = function;
  if (function == 70) {
    if (body_length < 3) return -15;
    const size_t n = body_length - 2 + copy_tail;
    // The buffer must be at least one byte larger than the data; functions 15 and 16 below ask for
    // the same.
    if (n + 1 > size || data == nullptr) return -12;
    std::memcpy(data, b + 2, n);
    // The same header words as every other function, as far as present.
    const auto at = [&](size_t i) -> uint32_t { return i < body_length ? b[i] : 0u; };
    // A 3-byte body holds just the sub-function, so `start` becomes that byte shifted left by 8
    // and `quantity` 0.
    r.start = at(2) << 8 | at(3);
    r.quantity = at(4) << 8 | at(5);
    count = static_cast<int>(n);
  } else {
    // Also guards the header reads below: a body shorter than 6 bytes can never equal the length
    // needed.
    if (request_needed(frame.first(body_length)) != body_length) return -15;
    r.start = get16(b + 2);
    r.quantity = get16(b + 4);
    switch (function) {
      case 5: case 6:
        if (data == nullptr || size < 2) return -12;
        data[0] = b[4];
        data[1] = b[5];
        // These functions have the value where others have a quantity, so the word read above is
        // replaced by 1.
        r.quantity = 1;
        count = 2;
        break;
      case 15: case 16: {
        const auto q = static_cast<uint16_t>(r.quantity);
        if (b[6] != write_count_field(function, q)) return -15;
        const size_t n = write_data_bytes(function, q);
        if (size <= n || data == nullptr) return -12;
        std::memcpy(data, b + 7, n);
        count = static_cast<int>(n);
        break;
      }
      // Reads carry no data, so they succeed with a count of 0.
      default: break;
    }
  }
  out = r;
  return count;
}

int build_reply(size_t overhead, uint8_t unit, uint8_t function, const uint8_t* data, uint16_t length,
                uint16_t start, std::array<uint8_t, kFrameLimit>& body, size_t& n) {
  const bool exception = (function & kExceptionBit) != 0;
  const uint8_t base = function & static_cast<uint8_t>(~kExceptionBit);
  // An exception is judged by the code without its top bit: 0x83 passes because 3 is supported.
  if (!function_supported(exception ? base : function)) return kUnsupported;
  uint8_t* b = body.data();
  b[0] = unit;
  b[1] = function;
  if (exception) {
    if (data == nullptr) return kRequestTooLong;
    // The caller passes the exception code as the first data byte.
    b[2] = data[0];
    n = 3;
    return kOk;
  }
  switch (function) {
    case 1: case 2: case 3: case 4:
      if (3u + length + overhead > kFrameLimit || (length > 0 && data == nullptr)) return kRequestTooLong;
      // The low 8 bits of the length, which is what parse_reply compares with on the client side.
      b[2] = static_cast<uint8_t>(length);
      if (length > 0) std::memcpy(b + 3, data, length);
      n = 3u + length;
      return kOk;
    case 70:
      if (2u + length + overhead > kFrameLimit || (length > 0 && data == nullptr)) return kRequestTooLong;
      // The sub-function is the first byte of `data`, the same layout in which parse_request
      // delivers it.
      if (length > 0) std::memcpy(b + 2, data, length);
      n = 2u + length;
      return kOk;
    default:
      if (data == nullptr) return kRequestTooLong;
      put16(b + 2, start);
      // Write replies echo two bytes after `start`: the value for 5 and 6, the quantity for 15 and
      // 16, high byte first. The caller must supply at least these two bytes.
      b[4] = data[0];
      b[5] = data[1];
      n = 6;
      return kOk;
  }
}

}  // namespace ctlio::modbus
