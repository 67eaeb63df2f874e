// sim/models/i2c_eeprom.cpp: the 24-series EEPROM chip, bit by bit.
#include "sim/models/i2c_eeprom.h"

namespace ctlio::sim {
namespace {
std::chrono::microseconds time_now() { return World::get().clock().now(); }
}  // namespace

I2cEepromChip::I2cEepromChip() : I2cEepromChip(Config{}) {}

// A size of 0 still gives one byte, because the address counter is reduced modulo the memory size.
I2cEepromChip::I2cEepromChip(Config c) : cfg_(c), mem_(c.size ? c.size : 1, 0xFF) {}

bool I2cEepromChip::busy() const { return time_now() < busy_until_; }

void I2cEepromChip::set_sda(bool high) {
  // Repeating a level is no edge, so rewriting the same lines never makes a second start or stop.
  if (high == sda_) return;
  sda_ = high;
  if (scl_) high ? stop() : start();  // SDA moving while SCL is high
}

void I2cEepromChip::set_scl(bool high) {
  if (high == scl_) return;
  scl_ = high;
  high ? rising() : falling();
}

// A repeated start keeps counter_, so a master can write an address, start again with a read
// control byte and read from there.
void I2cEepromChip::start() {
  ++starts_;
  pending_.clear();  // a write not ended by a stop is dropped
  state_ = State::Control;
  bits_ = 0;
  shift_ = 0;
  in_ack_ = false;
  clocked_ = false;  // the clock falling after the start is not a bit
  out_ = true;
}

void I2cEepromChip::stop() {
  ++stops_;
  // Bus writes are committed here, in arrival order, so after a page rollover the later byte for
  // an address wins. With write protect high the cycle is still counted and timed, but mem_ stays
  // as it was.
  if (state_ == State::Data && !pending_.empty()) {
    if (!wp_) {
      for (auto [addr, value] : pending_) mem_[addr] = value;
    }
    write_lengths_.push_back(pending_.size());
    ++write_cycles_;
    busy_until_ = time_now() + cfg_.write_time;
  }
  pending_.clear();
  state_ = State::Idle;
  out_ = true;
  in_ack_ = false;
}

// With one address byte, each doubling above 256 bytes takes a select bit away from the pins: 1024
// bytes gives block_bits 2 and mask 4, so only the top pin is compared; 2048 bytes gives mask 0
// and any select matches.
bool I2cEepromChip::matches(uint8_t control) const {
  if ((control >> 4) != 0xA) return false;
  unsigned select = (control >> 1) & 7u;
  unsigned block_bits = 0;
  if (cfg_.address_bytes == 1)
    while (block_bits < 3 && (256u << block_bits) < cfg_.size) ++block_bits;
  unsigned mask = (7u << block_bits) & 7u;  // the bits that must match the pins
  return (select & mask) == (cfg_.pins & mask);
}

bool I2cEepromChip::take(uint8_t byte) {
  switch (state_) {
    case State::Control: {
      if (busy() || !matches(byte)) {
        ++refused_;
        state_ = State::Ignore;
        return false;
      }
      if (cfg_.address_bytes == 1) {
        // High address bits ride in the device address on small parts.
        uint32_t high = ((byte >> 1) & 7u) * 256u;
        // Select bits 3 on a 2048-byte chip put the counter at 768 plus its old low byte. A read
        // control byte leaves the counter alone, so reading continues where it stands.
        if (!(byte & 1u)) counter_ = (high + (counter_ & 0xFFu)) % mem_.size();
      }
      if (byte & 1u) {
        state_ = State::Read;
      } else {
        state_ = State::Address;
        address_left_ = cfg_.address_bytes;
      }
      return true;
    }
    case State::Address:
      if (cfg_.address_bytes == 2 && address_left_ == 2) counter_ = static_cast<uint32_t>(byte) << 8;
      else counter_ = (counter_ & ~0xFFu) | byte;
      counter_ %= mem_.size();
      if (--address_left_ == 0) state_ = State::Data;
      return true;
    case State::Data: {
      pending_.emplace_back(counter_, byte);
      uint32_t page = static_cast<uint32_t>(cfg_.page ? cfg_.page : 1);
      // Only the bits inside the page advance: with a 16-byte page, 0x1F is followed by 0x10.
      counter_ = (counter_ & ~(page - 1)) | ((counter_ + 1) & (page - 1));
      return true;
    }
    default:
      return false;
  }
}

void I2cEepromChip::load_read() {
  current_ = mem_[counter_];
  counter_ = (counter_ + 1) % mem_.size();
  bits_ = 0;
  out_ = (current_ & 0x80) != 0;
}

void I2cEepromChip::rising() {
  clocked_ = true;
  if (state_ == State::Read) {
    if (bits_ == 8) master_ack_ = !sda_;
    return;
  }
  if (state_ == State::Idle || state_ == State::Ignore || in_ack_) return;
  shift_ = static_cast<uint8_t>(shift_ << 1 | (sda_ ? 1 : 0));
}

void I2cEepromChip::falling() {
  if (!clocked_) return;
  clocked_ = false;
  switch (state_) {
    case State::Idle:
    case State::Ignore:
      return;
    case State::Read:
      if (in_ack_) {  // end of the acknowledge of the read control byte
        in_ack_ = false;
        load_read();
      } else if (bits_ < 8) {
        ++bits_;
        // load_read already put out bit 7, so the first seven falls show bits 6 to 0 and the
        // eighth releases SDA for the master's acknowledge.
        out_ = bits_ < 8 ? ((current_ >> (7 - bits_)) & 1u) != 0 : true;
      } else if (master_ack_) {
        load_read();
      } else {
        state_ = State::Ignore;  // no acknowledge: the master is done
        out_ = true;
      }
      return;
    default:
      break;
  }
  if (in_ack_) {
    in_ack_ = false;
    out_ = true;
    bits_ = 0;
    shift_ = 0;
    if (state_ == State::Read) load_read();
    return;
  }
  if (++bits_ == 8) {
    State before = state_;
    bool ack = take(shift_);
    out_ = !ack;
    in_ack_ = ack;
    if (ack && before == State::Control && state_ == State::Read) in_ack_ = true;
  }
}

void drive_lines(I2cEepromChip& chip, uint8_t lines) {
  const bool sda = master_sda(lines);
  chip.set_wp((lines & 0x08) != 0);
  if (lines & 0x04) {
    // Going from 0x07 to 0x06 moves SDA under a high clock and is a start; going from 0x07 to 0x02
    // drops the clock first, so the same SDA fall is only data.
    chip.set_sda(sda);
    chip.set_scl(true);
  } else {
    chip.set_scl(false);
    chip.set_sda(sda);
  }
}

}  // namespace ctlio::sim
