// slotserial/can_reply.h: the CAN gateway's command texts and frames, and
// the readers of its replies (pure functions, also fuzzed).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace ctlio::slotserial::can {

// The family's result codes (ctlio/can.h).
inline constexpr int32_t kPortFailure = 21;
inline constexpr int32_t kNoFrame = 22;
inline constexpr int32_t kMalformed = 25;

inline constexpr size_t kQueryCapacity = 32;         // a query reply: 31 characters and NUL
inline constexpr size_t kFrameCommandCapacity = 16;  // 'F', count, info, 4 id bytes, 8 data, CR

// 0-15 for a hexadecimal digit, 16 for anything else.
constexpr uint8_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 16;
}

// The result code of a module error value; 0 for values without one.
int32_t map_error(uint8_t value);

// The code of an error reply ('?' and two hex digits): its mapped module
// error, or 25 when the digits are not hex or the value maps to none, so an
// error reply is never success.
int32_t error_reply(std::string_view reply);

// An acknowledge reply (without CR): 0 when it starts with `expected`, the
// error of a '?' reply, 25 for anything else.
int32_t judge_ack(std::string_view reply, char expected);

// Query replies (without CR), a lead character then the fields.
std::optional<std::pair<uint8_t, uint8_t>> parse_config(std::string_view reply);   // "#P0"
struct Baud {
  uint32_t rate;
  uint8_t btr0, btr1;
};
std::optional<Baud> parse_baud(std::string_view reply);                              // "#P1"
std::optional<std::pair<uint32_t, uint32_t>> parse_mask(std::string_view reply);    // "#P2"
std::optional<std::pair<uint8_t, uint8_t>> parse_status(std::string_view reply);    // "S"

// The bit-rate index of a rate: 0-11 for the table rates, 12 otherwise.
uint8_t baud_index(uint32_t rate);
// "P1", the index digit and the BTR bytes (zero for table rates); `out`
// holds 16 bytes.
void baud_command(uint32_t rate, uint8_t btr0, uint8_t btr1, char* out);

struct Frame {
  bool extended = false;
  uint32_t id = 0;
  bool remote = false;
  uint8_t length = 0;
};

// The binary send command of a frame, CR included: its length, or 0 when
// the identifier does not fit its form, the length is above 8 or data
// bytes are missing.
size_t frame_command(const Frame& f, const uint8_t* data, std::span<uint8_t, kFrameCommandCapacity> out);

// A GetCANMsg reply without its final CR: an error reply ('?': ?08 is 22,
// no frame waiting) or a frame. 0 with `f` and `data` filled, or the code.
int32_t parse_frame_reply(std::span<const uint8_t> reply, Frame& f, std::array<uint8_t, 8>& data);

}  // namespace ctlio::slotserial::can
