// slot/chip/microwire.cpp: Microwire EEPROM commands, one register write per
// line change.
#include "slot/chip/microwire.h"

#include "platform/platform.h"
#include "slot/slot_access.h"

namespace ctlio::slot::chip {

Microwire::Microwire(int slot, const MicrowireLines& lines, Shadow shadow)
    : slot_(slot), lines_(lines), shadow_(shadow) {}

void Microwire::set(uint32_t mask, bool high) {
  uint32_t old = shadow_.get();
  uint32_t v = high ? (old | mask) : (old & ~mask);
  if (v == old) return;  // the register already holds it
  shadow_.set(v);
  if (!slot::requests::write_byte(slot_, lines_.reg, static_cast<uint8_t>(v))) failed_ = true;
}

bool Microwire::do_high() {
  auto v = slot::requests::read_byte(slot_, lines_.do_reg);
  if (!v) failed_ = true;
  return v && (*v & lines_.do_mask) != 0;
}

void Microwire::begin() {
  failed_ = false;
  // From all lines low; the first write is made whatever the register held.
  shadow_.set(lines_.di);
  if (!slot::requests::write_byte(slot_, lines_.reg, static_cast<uint8_t>(lines_.di))) failed_ = true;
  set(lines_.cs, true);
  send(1, 1);
  shadow_.set(shadow_.get() | lines_.held);  // carried by the next write
}

void Microwire::send(uint32_t bits, int count) {
  for (int i = count - 1; i >= 0; --i) {
    bool bit = (bits >> i) & 1u;
    if (lines_.order == ClockOrder::LowSetHigh) {
      set(lines_.sk, false);
      set(lines_.di, bit);
      set(lines_.sk, true);
    } else {
      set(lines_.di, bit);
      set(lines_.sk, true);
      set(lines_.sk, false);
    }
  }
}

// The chip moves DO on the rising clock; both orders sample with SK low.
bool Microwire::receive() {
  bool bit;
  if (lines_.order == ClockOrder::LowSetHigh) {
    set(lines_.sk, false);
    bit = do_high();
    set(lines_.sk, true);
  } else {
    set(lines_.sk, true);
    set(lines_.sk, false);
    bit = do_high();
  }
  return bit;
}

void Microwire::end() {
  set(lines_.sk, false);
  set(lines_.cs, false);
  set(lines_.di, false);
}

Result<void> Microwire::wait_ready() {
  // With CS raised again the chip shows busy (DO low) or ready (DO high).
  // Clocks with DI low are leading zeros to it, not a command.
  set(lines_.cs, true);
  const auto deadline = platform::now() + ready_timeout_;
  bool ready = false;
  while (!failed_) {
    if (do_high()) {
      ready = true;
      break;
    }
    if (failed_ || platform::now() >= deadline) break;
    set(lines_.sk, true);
    set(lines_.sk, false);
    platform::sleep_for(kReadyPause);
  }
  set(lines_.cs, false);
  if (failed_) return Failure{Fault::Io};
  if (!ready) return Failure{Fault::Timeout};
  return {};
}

Result<void> Microwire::status() const {
  if (failed_) return Failure{Fault::Io};
  return {};
}

void Microwire::command(Opcode op, uint32_t address_field) {
  begin();
  send(op, 2);
  send(address_field, lines_.address_bits);
}

uint32_t Microwire::extended(uint32_t top_bits) const { return top_bits << (lines_.address_bits - 2); }

Result<void> Microwire::finish_programming() {
  end();
  if (failed_) return Failure{Fault::Io};
  return wait_ready();
}

Result<uint16_t> Microwire::read(unsigned address) {
  if (!valid(address)) return Failure{Fault::BadArgument};
  command(kRead, address);
  // The chip answers the last address bit with a dummy 0, then moves one
  // data bit out per rising clock, bit 15 first.
  if (lines_.order == ClockOrder::LowSetHigh)
    send(0, 1);
  else
    set(lines_.di, false);
  uint16_t value = 0;
  for (int i = 0; i < 16; ++i) value = static_cast<uint16_t>(value << 1 | (receive() ? 1 : 0));
  end();
  if (failed_) return Failure{Fault::Io};
  return value;
}

Result<void> Microwire::write(unsigned address, uint16_t value) {
  if (!valid(address)) return Failure{Fault::BadArgument};
  command(kWrite, address);
  send(value, 16);
  return finish_programming();
}

Result<void> Microwire::erase(unsigned address) {
  if (!valid(address)) return Failure{Fault::BadArgument};
  command(kErase, address);
  return finish_programming();
}

Result<void> Microwire::erase_all() {
  command(kExtended, extended(0b10));
  return finish_programming();
}

Result<void> Microwire::write_all(uint16_t value) {
  command(kExtended, extended(0b01));
  send(value, 16);
  return finish_programming();
}

Result<void> Microwire::write_enable() {
  command(kExtended, extended(0b11));
  end();
  return status();
}

Result<void> Microwire::write_disable() {
  command(kExtended, extended(0b00));
  end();
  return status();
}

Result<void> Microwire::store(unsigned address, uint16_t value) {
  if (!valid(address)) return Failure{Fault::BadArgument};
  if (Result<void> r = write_enable(); !r) return r;
  Result<void> written = write(address, value);
  Result<void> locked = write_disable();
  return written ? locked : written;
}

Result<void> Microwire::keep(unsigned address, uint16_t value) {
  Result<uint16_t> now = read(address);
  if (!now) return now.failure();
  if (*now == value) return {};
  return store(address, value);
}

}  // namespace ctlio::slot::chip
