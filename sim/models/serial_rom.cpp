// sim/models/serial_rom.cpp: the one-wire ROM, timed on the virtual clock.
#include "sim/models/serial_rom.h"

namespace ctlio::sim {
namespace {
using namespace std::chrono_literals;
// Decodes the one-wire line from the times at which the board pulls it low and lets it go. write()
// turns port writes into falling and rising edges; rose() measures the low time to tell resets
// from command bits, and fell() sends the code once the read command is in. The ROM's own pulls
// are stored as a time window that line_high() compares with the virtual clock, so the clock has
// to advance between port accesses.
constexpr uint16_t kData = 0x7C, kDir = 0x9C;
std::chrono::microseconds time_now() { return World::get().clock().now(); }
}  // namespace

std::shared_ptr<SerialRom> SerialRom::install(Board& board) {
  auto rom = std::make_shared<SerialRom>();
  rom->set_code(0x09, 0x0000A1B2C3D4E5ull);
  auto prev_read = board.port_read;
  auto prev_write = board.port_write;
  // The handlers hold shared pointers, so the ROM lives as long as the board keeps them.
  board.port_read = [rom, prev_read](uint16_t port, int width) -> uint32_t {
    if (port == kData || port == kDir) return rom->read(port);
    return prev_read ? prev_read(port, width) : 0xFFFFFFFFu;
  };
  board.port_write = [rom, prev_write](uint16_t port, int width, uint32_t value) {
    if (port == kData || port == kDir) rom->write(port, static_cast<uint8_t>(value));
    else if (prev_write) prev_write(port, width, value);
  };
  return rom;
}

uint8_t SerialRom::crc8(const uint8_t* data, size_t n) {
  // x^8 + x^5 + x^4 + 1, shifted in lowest bit first.
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    for (int b = 0; b < 8; ++b) {
      uint8_t in = (data[i] >> b) & 1u;
      uint8_t fb = (crc ^ in) & 1u;
      // 0x8C is the polynomial's low byte 0x31 mirrored, because the lowest bit leaves first.
      crc >>= 1;
      if (fb) crc ^= 0x8C;
    }
  }
  return crc;
}

void SerialRom::set_code(uint8_t family, uint64_t serial) {
  code[0] = family;
  for (int i = 0; i < 6; ++i) code[1 + i] = static_cast<uint8_t>(serial >> (8 * i));
  code[7] = crc8(code.data(), 7);
}

bool SerialRom::write_protected() const { return (dir_ & 0x20) ? (data_ & 0x20) != 0 : true; }

bool SerialRom::line_high() const {
  if (stuck_low_ || board_low()) return false;
  auto t = time_now();
  return !(t >= pull_from_ && t < pull_until_);
}

uint32_t SerialRom::read(uint16_t port) {
  if (port == kDir) return dir_;
  return static_cast<uint8_t>((data_ & ~1u) | (line_high() ? 1u : 0u));
}

void SerialRom::write(uint16_t port, uint8_t value) {
  // Either port can change the line, so the level is compared before and after; a write that
  // leaves it unchanged is no edge.
  bool was_low = board_low();
  if (port == kData) data_ = value;
  else dir_ = value;
  bool low = board_low();
  if (low == was_low) return;
  if (low) {
    fell_at_ = time_now();
    fell();
  } else {
    rose(time_now() - fell_at_);
  }
}

void SerialRom::fell() {
  if (!present_ || state_ != State::Transmit) return;
  // Bit 10, for example, is bit 2 of code[1].
  bool one = (code[bit_ / 8] >> (bit_ % 8)) & 1u;
  if (!one) {
    pull_from_ = time_now();
    pull_until_ = pull_from_ + 30us;
  }
  if (++bit_ == 64) state_ = State::Idle;
}

void SerialRom::rose(std::chrono::microseconds low_for) {
  if (!present_) return;
  // A reset is taken in any state and drops a half-sent command or code. The presence pulse lasts
  // from 30 to 150 us after the release.
  if (low_for >= 480us) {
    ++resets_;
    state_ = State::Command;
    bit_ = 0;
    command_ = 0;
    pull_from_ = time_now() + 30us;
    pull_until_ = pull_from_ + 120us;
    return;
  }
  if (state_ != State::Command) return;
  // Longer slots leave the bit at the 0 set by the reset.
  if (low_for < 15us) command_ = static_cast<uint8_t>(command_ | 1u << bit_);
  if (++bit_ == 8) {
    commands_.push_back(command_);
    state_ = command_ == 0x33 ? State::Transmit : State::Idle;
    bit_ = 0;
  }
}

}  // namespace ctlio::sim
