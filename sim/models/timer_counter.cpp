// sim/models/timer_counter.cpp: the 8254 chips and the module around them.
#include "sim/models/timer_counter.h"

namespace ctlio::sim {

// Counts input edges in 8254 counters and gives the module's registers access to them. The strobe
// register decides what a data port access means, so it is written before the port. Pulses, level
// changes and inversion writes go through edge(), which picks the counter and calls
// Timer8254::clock(). No clock runs by itself: a counter moves only when edges are handed to it.
void Timer8254::control(uint8_t word) {
  const unsigned n = word >> 6;
  if (n == 3) return;  // read-back command: not used by this module
  Counter& c = c_[n];
  const uint8_t access = (word >> 4) & 3;
  if (access == 0) {  // counter latch
    // A second latch command before the read is ignored, so the first captured value stays.
    if (!c.latched) {
      c.latched = true;
      c.latch = c.value;
    }
    return;
  }
  c.access = access;
  c.mode = (word >> 1) & 7;
  // Counting stops until a new count is complete, and both byte toggles return to the low byte.
  c.waiting = true;
  c.pending = false;
  c.write_msb = c.read_msb = false;
  c.latched = false;
}

void Timer8254::write(unsigned n, uint8_t byte) {
  Counter& c = c_[n % 3];
  if (c.access == 1) {
    c.reload = byte;
  } else if (c.access == 2) {
    c.reload = static_cast<uint16_t>(byte << 8);
  } else if (!c.write_msb) {
    c.reload = static_cast<uint16_t>((c.reload & 0xFF00) | byte);
    c.write_msb = true;
    return;  // mode 0 waits for the whole count
  } else {
    c.reload = static_cast<uint16_t>((c.reload & 0x00FF) | byte << 8);
    c.write_msb = false;
  }
  c.waiting = false;
  // The value does not change yet; clock() loads the count on the next edge.
  c.pending = true;
}

uint8_t Timer8254::read(unsigned n) {
  Counter& c = c_[n % 3];
  const uint16_t v = c.latched ? c.latch : c.value;
  uint8_t out;
  if (c.access == 1) {
    out = static_cast<uint8_t>(v);
    c.latched = false;
  } else if (c.access == 2) {
    out = static_cast<uint8_t>(v >> 8);
    c.latched = false;
  } else {
    // The latch is held until the high byte is read, so both bytes come from the same count.
    // Without a latch each byte shows the value at its own read.
    out = c.read_msb ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v);
    if (c.read_msb) c.latched = false;
    c.read_msb = !c.read_msb;
  }
  return out;
}

void Timer8254::clock(unsigned n, uint32_t edges) {
  Counter& c = c_[n % 3];
  if (edges == 0 || c.waiting) return;
  if (c.pending) {
    // The written count enters the counting element on the first edge;
    // 0 stands for 65536.
    c.value = c.reload;
    c.pending = false;
    // Loading uses up one edge: a count of 5 and 3 edges leave 3. A count of 0 and 2 edges leave
    // 0xFFFF.
    --edges;
  }
  c.value = static_cast<uint16_t>(c.value - edges);  // mode 0 wraps on past zero
}

namespace {
struct Place {
  unsigned chip, counter;
};
constexpr Place kPlace[8] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {0, 2}, {1, 2}};
}  // namespace

TimerCounterModule::TimerCounterModule(std::shared_ptr<MicrowireEepromChip> eeprom)
    : RegisterDevice(kId, 0x20), eeprom_(eeprom ? std::move(eeprom) : std::make_shared<MicrowireEepromChip>()) {
  attach_microwire(*this, eeprom_, MicrowireWiring{1, 0x01, 0x02, 0x04, 0, 0x01});
  // The strobe register also carries the EEPROM lines.
  on_write(1, [this](uint32_t, uint8_t v) {
    strobe_ = v;
    eeprom_->set_lines(v & 1, v & 2, v & 4);
  });
  on_write(0, [this](uint32_t, uint8_t v) {
    // Taken before xor_ changes, so that the two views can be compared. With an input low, writing
    // its bit as 1 only raises the line; writing it back to 0 makes the falling edge that counts.
    const uint8_t before = seen();
    xor_ = v;
    const uint8_t fell = static_cast<uint8_t>(before & ~seen());
    for (unsigned c = 0; c < 8; ++c)
      if (fell & (1u << c)) edge(c, 1);
  });
  on_write(7, [this](uint32_t, uint8_t v) { selector_ = v; });
  on_read(7, [this](uint32_t) {
    const uint8_t s = seen();  // steady levels pass the filter
    return static_cast<uint8_t>((selector_ & 4) ? (s >> 4) & 0x0F : s & 0x0F);
  });
  for (unsigned chip = 0; chip < 4; ++chip) {
    const uint32_t port = 0x10 + 4 * chip;
    on_write(port, [this, chip](uint32_t, uint8_t v) {
      // 0xEF also matches the data write pattern below with counter number 3, which write() would
      // wrap to counter 0, so the control word is tested first.
      if (strobe_ == 0xEF) chips_[chip].control(v);
      else if ((strobe_ & 0x3F) == 0x2F) chips_[chip].write(strobe_ >> 6, v);
    });
    on_read(port, [this, chip](uint32_t) {
      // Counter number 3 does not exist and reads 0xFF; read() would wrap it to counter 0.
      if ((strobe_ & 0x3F) == 0x1F && (strobe_ >> 6) < 3) return chips_[chip].read(strobe_ >> 6);
      return uint8_t{0xFF};
    });
  }
}

void TimerCounterModule::edge(unsigned channel, uint32_t count) {
  unsigned target = channel;
  const unsigned pair = channel / 2;
  if ((reg(4) >> pair) & 1u) {
    if (channel % 2) return;  // the direction input
    // With channels 2 and 3 paired, a pulse on 2 while input 3 is low after inversion goes to
    // channel 3's counter.
    target = (seen() >> (channel + 1)) & 1u ? channel : channel + 1;
  }
  chips_[kPlace[target].chip].clock(kPlace[target].counter, count);
}

void TimerCounterModule::pulses(unsigned channel, uint32_t count) {
  // Whole pulses in steps the chip can take without losing a wrap.
  channel &= 7;
  while (count > 0) {
    const uint32_t step = count > 0x8000 ? 0x8000 : count;
    edge(channel, step);
    count -= step;
  }
}

void TimerCounterModule::set_level(unsigned channel, bool level) {
  channel &= 7;
  const uint8_t before = seen();
  levels_ = static_cast<uint8_t>(level ? levels_ | 1u << channel : levels_ & ~(1u << channel));
  // Compares the inputs after inversion, so on an inverted channel it is the rising level that
  // counts. Setting the same level again gives no edge.
  if ((before & ~seen()) & (1u << channel)) edge(channel, 1);
}

// Returns the live count, not the latch; a newly written count shows only after its first edge.
uint16_t TimerCounterModule::counter_value(unsigned channel) const {
  const Place p = kPlace[channel & 7];
  return chips_[p.chip].counter(p.counter).value;
}

namespace {
const ModelRegistrar registrar("5033", [](std::string_view) { return std::make_shared<TimerCounterModule>(); });
const ModelRegistrar registrar6("6033", [](std::string_view) { return std::make_shared<TimerCounterModule>(); });
}  // namespace

}  // namespace ctlio::sim
