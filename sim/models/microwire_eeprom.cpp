// sim/models/microwire_eeprom.cpp: the three-wire EEPROM chip, edge by edge.
#include "sim/models/microwire_eeprom.h"

#include <algorithm>

namespace ctlio::sim {
namespace {
// Simulates a three-wire EEPROM of 16-bit words that also records breaches of its line protocol.
// Each set_lines() call is compared with the previous levels; rising clocks with the chip selected
// feed a state machine that collects opcode, address and data. Reads shift out straight away,
// while write and erase commands take effect only when the select line falls. Programming then
// makes the chip busy for a time and a number of clocks.
std::chrono::microseconds time_now() { return World::get().clock().now(); }
}  // namespace

MicrowireEepromChip::MicrowireEepromChip() : MicrowireEepromChip(Config{}) {}

MicrowireEepromChip::MicrowireEepromChip(Config c)
    : cfg_(c), mem_(size_t{1} << c.address_bits, 0xFFFF), wear_(mem_.size(), 0) {}

bool MicrowireEepromChip::busy() const {
  if (!programming_) return false;
  // Both the write time and the required clocks must run out before the chip is ready.
  return cfg_.never_ready || time_now() < busy_until_ || clocks_left_ > 0;
}

bool MicrowireEepromChip::do_out() const {
  if (!cs_) return true;
  switch (state_) {
    case State::Output:
      return out_;
    case State::Idle:
    case State::Refused:
      return !busy();  // ready/busy status
    default:
      return true;
  }
}

void MicrowireEepromChip::set_lines(bool cs, bool sk, bool di) {
  const bool rise = sk && !sk_;
  if (cs != cs_ && sk != sk_) violation(Violation::ClockWithSelect);
  // The breach is only recorded; the new data level is still the one sampled.
  if (rise && di != di_) violation(Violation::DataWithClock);
  if (cs != cs_) {
    cs_ = cs;
    // Must run before the state is reset, because deselect() judges the command by the state it
    // was left in.
    if (!cs) deselect();
    state_ = State::Idle;
  }
  sk_ = sk;
  di_ = di;
  if (!rise) return;
  if (!cs_) {
    violation(Violation::ClockDeselected);
    return;
  }
  rising();
}

void MicrowireEepromChip::rising() {
  // Taken before the countdown, so a start bit on the last required clock still counts as busy.
  const bool was_busy = busy();
  if (programming_ && clocks_left_ > 0) --clocks_left_;
  switch (state_) {
    case State::Idle:
      if (!di_) return;  // a leading zero
      if (was_busy) {
        violation(Violation::StartWhileBusy);
        state_ = State::Refused;
        return;
      }
      state_ = State::Opcode;
      shift_ = 0;
      bits_ = 0;
      return;
    case State::Refused:
      return;
    case State::Output:
      // Reading past 16 bits continues with the next word, without another dummy bit, and wraps
      // after the last one.
      if (out_bit_ == 16) {
        address_ = (address_ + 1) % mem_.size();
        out_bit_ = 0;
      }
      out_ = ((mem_[address_] >> (15 - out_bit_)) & 1u) != 0;
      ++out_bit_;
      return;
    case State::Complete:
      if (!extra_logged_) violation(Violation::ExtraBits);
      extra_logged_ = true;
      return;
    default:
      break;
  }
  // The start bit is not shifted in, so the opcode, address and data follow one another from the
  // top. With 6 address bits, 10 000101 is a read of word 5.
  shift_ = shift_ << 1 | (di_ ? 1u : 0u);
  ++bits_;
  if (bits_ == 2) {
    opcode_ = shift_;
    state_ = State::Address;
    return;
  }
  if (bits_ == 2 + cfg_.address_bits) {
    address_ = shift_ & ((1u << cfg_.address_bits) - 1);
    // For opcode 0 the top two address bits pick the command: 3 enables writes, 0 disables them, 2
    // erases everything, and 1 writes one value everywhere and so still needs 16 data bits.
    unsigned top = address_ >> (cfg_.address_bits - 2);
    extra_logged_ = false;
    switch (opcode_) {
      case 2:  // READ: the dummy 0 first
        commands_.push_back({Op::Read, address_, 0});
        state_ = State::Output;
        out_ = false;
        out_bit_ = 0;
        return;
      case 3:
        commands_.push_back({Op::Erase, address_, 0});
        state_ = State::Complete;
        return;
      case 1:
        state_ = State::Data;
        return;
      default:
        if (top == 3 || top == 0) {
          enabled_ = top == 3;
          commands_.push_back({enabled_ ? Op::Enable : Op::Disable, 0, 0});
          state_ = State::Complete;
        } else if (top == 2) {
          commands_.push_back({Op::EraseAll, 0, 0});
          state_ = State::Complete;
        } else {
          state_ = State::Data;
        }
        return;
    }
  }
  if (state_ == State::Data && bits_ == 2 + cfg_.address_bits + 16) {
    auto data = static_cast<uint16_t>(shift_ & 0xFFFFu);
    commands_.push_back({opcode_ == 1 ? Op::Write : Op::WriteAll, opcode_ == 1 ? address_ : 0, data});
    state_ = State::Complete;
  }
}

// A command cut off before its last bit is recorded as a breach and changes nothing. Ending a read
// is normal at any bit.
void MicrowireEepromChip::deselect() {
  switch (state_) {
    case State::Opcode:
    case State::Address:
    case State::Data:
      violation(Violation::CutShort);
      return;
    case State::Complete:
      // Enabling and disabling took effect on their last address bit, so they need no programming
      // cycle.
      if (!commands_.empty() && commands_.back().op != Op::Enable && commands_.back().op != Op::Disable) program();
      return;
    default:
      return;
  }
}

// CS fell after a complete programming command.
void MicrowireEepromChip::program() {
  // The command stays in the log, but memory, wear and busy state are untouched.
  if (!enabled_) {
    violation(Violation::WriteDisabled);
    return;
  }
  const Command& c = commands_.back();
  switch (c.op) {
    case Op::Write:
      mem_[c.address] = c.data;
      ++wear_[c.address];
      break;
    case Op::Erase:
      mem_[c.address] = 0xFFFF;
      ++wear_[c.address];
      break;
    case Op::EraseAll:
      std::fill(mem_.begin(), mem_.end(), uint16_t{0xFFFF});
      // Whole-chip commands wear each word once.
      for (int& w : wear_) ++w;
      break;
    case Op::WriteAll:
      std::fill(mem_.begin(), mem_.end(), c.data);
      for (int& w : wear_) ++w;
      break;
    default:
      return;
  }
  ++cycles_;
  programming_ = true;
  busy_until_ = time_now() + cfg_.write_time;
  clocks_left_ = cfg_.busy_clocks;
}

void attach_microwire(RegisterDevice& module, std::shared_ptr<MicrowireEepromChip> chip,
                      const MicrowireWiring& w) {
  module.on_write(w.line_reg, [chip, w](uint32_t, uint8_t v) {
    // One register write sets all three lines together, so a driver that changes data and raises
    // the clock in the same write is recorded as a breach.
    chip->set_lines((v & w.cs) != 0, (v & w.sk) != 0, (v & w.di) != 0);
  });
  module.on_read(w.do_reg, [&module, chip, w](uint32_t offset) {
    // Only the data-out bits are replaced; the register's other bits read as stored.
    auto v = static_cast<uint8_t>(module.reg(offset) & ~w.do_mask);
    return chip->do_out() ? static_cast<uint8_t>(v | w.do_mask) : v;
  });
}

}  // namespace ctlio::sim
