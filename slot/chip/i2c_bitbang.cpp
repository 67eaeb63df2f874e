// slot/chip/i2c_bitbang.cpp: the two-wire bus primitives, one register write
// per line change.
#include "slot/chip/i2c_bitbang.h"

#include "platform/platform.h"
#include "slot/slot_access.h"

namespace ctlio::slot::chip {

// Turns bus conditions, bytes and acknowledges into register writes: the sequences change the line
// cells through set() or later(), and put() folds all four into one byte. A transfer runs start(),
// send() and ack() per byte, then stop(). Nothing here clears failed_, so one bad access makes
// every later ack() false and finish() report Io.
I2cBitBang::I2cBitBang(int slot, const I2cLines& lines, std::span<uint8_t, 4> levels, uint8_t& ack)
    : slot_(slot), lines_(lines), levels_(levels), ack_(ack) {}

// Any non-zero cell counts as high: with kRegister7Lines and only SDA low, v is 0x08 | 0x04 | 0x02
// = 0x0E.
void I2cBitBang::put() {
  uint8_t v = 0;
  if (levels_[kWriteControl]) v |= lines_.write_control;
  if (levels_[kScl]) v |= lines_.scl;
  if (levels_[kDrive]) v |= lines_.drive;
  if (levels_[kSda]) v |= lines_.sda;
  if (!slot::requests::write_byte(slot_, lines_.reg, v)) failed_ = true;
}

void I2cBitBang::set(Line line, uint8_t level) {
  levels_[line] = level;
  put();
}

bool I2cBitBang::sda_high() {
  auto r = slot::requests::read_byte(slot_, lines_.sense_reg);
  if (!r) failed_ = true;
  const uint8_t v = r.value_or(0);
  last_read_ = lines_.sense_mask ? static_cast<uint8_t>(v & lines_.sense_mask) : v;
  return last_read_ != 0;
}

void I2cBitBang::start() {
  // Not written by itself; the SDA write that follows carries it.
  levels_[kDrive] = 1;
  set(kSda, 1);
  set(kScl, 1);
  ack_ = 0;
  set(kSda, 0);
  set(kScl, 0);
}

void I2cBitBang::stop() {
  set(kSda, 0);
  set(kScl, 1);
  set(kSda, 1);
}

void I2cBitBang::send(uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    set(kSda, (byte >> bit) & 1u);
    set(kScl, 1);
    set(kScl, 0);
  }
}

// The device pulls SDA low on the ninth clock when it takes the byte.
bool I2cBitBang::ack() {
  levels_[kDrive] = 0;
  set(kScl, 1);
  sda_high();
  // A failed read leaves last_read_ at 0, which would pass for an acknowledge, so 0xFF replaces
  // it.
  ack_ = failed_ ? 0xFF : last_read_;
  set(kScl, 0);
  later(kDrive, 1);
  return !failed_ && ack_ == 0;
}

uint8_t I2cBitBang::receive() {
  set(kDrive, 0);
  uint8_t byte = 0;
  for (int i = 0; i < 8; ++i) {
    set(kScl, 1);
    byte = static_cast<uint8_t>(byte << 1 | (sda_high() ? 1 : 0));
    set(kScl, 0);
  }
  set(kDrive, 1);
  return byte;
}

void I2cBitBang::master_ack() {
  later(kDrive, 1);
  set(kSda, 0);
  set(kScl, 1);
  set(kScl, 0);
  set(kDrive, 0);
}

Result<void> I2cBitBang::poll(uint8_t control, const I2cPolling& limits) {
  ack_ = 0;
  const auto deadline = platform::now() + limits.deadline;
  tries_ = 0;
  bool acked = false;
  while (!failed_) {
    ++tries_;
    start();
    send(control);
    if (ack()) {
      acked = true;
      break;
    }
    // Checked after the attempt, so even a limit of 0 tries sends the address once.
    if (tries_ >= limits.tries || platform::now() >= deadline) break;
    platform::sleep_for(limits.pause);
  }
  // No stop on success: the transfer stays open for the caller's next bytes.
  if (acked) return {};
  stop();
  if (failed_) return Failure{Fault::Io};
  return Failure{Fault::Timeout};
}

Result<void> I2cBitBang::finish(bool acked) const {
  if (failed_) return Failure{Fault::Io};
  if (!acked) return Failure{Fault::Refused};
  return {};
}

}  // namespace ctlio::slot::chip
