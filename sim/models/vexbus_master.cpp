// sim/models/vexbus_master.cpp: the Vexbus master module's registers and
// the remote modules of its network.
#include "sim/models/vexbus_master.h"

#include <stdexcept>

namespace ctlio::sim {
namespace {
std::chrono::microseconds time_now() { return World::get().clock().now(); }
}  // namespace

VexbusMaster::VexbusMaster() : RegisterDevice(kId, 0x60) {
  on_write(0, [](uint32_t, uint8_t) {});
  for (int p = 0; p < kPorts; ++p)
    for (int g = 0; g < kGroups; ++g)
      for (int half = 0; half < 2; ++half) {
        // Port 1, group 3 gives 0x20 + 16 + 6 = 0x36 for the low byte and 0x37 for the high byte.
        const uint32_t r = low_register(p, g) + static_cast<uint32_t>(half);
        on_read(r, [this, p, g, half](uint32_t) { return read_byte(p, g, half == 1); });
        on_write(r, [this, p, g, half](uint32_t, uint8_t v) {
          Group& x = at(p, g);
          (half ? x.out_high : x.out_low) = v;
          x.writes.push_back(v);
        });
      }
}

VexbusMaster::Group& VexbusMaster::at(int port, int group) {
  if (port < 0 || port >= kPorts || group < 0 || group >= kGroups) throw std::out_of_range("no such group");
  return groups_[static_cast<size_t>(port * kGroups + group)];
}
const VexbusMaster::Group& VexbusMaster::at(int port, int group) const {
  return const_cast<VexbusMaster*>(this)->at(port, group);
}

void VexbusMaster::set_inputs(int port, int group, uint16_t levels) { at(port, group).inputs = levels; }
uint16_t VexbusMaster::outputs(int port, int group) const {
  const Group& g = at(port, group);
  return static_cast<uint16_t>(g.out_low | g.out_high << 8);
}
const std::vector<uint8_t>& VexbusMaster::writes(int port, int group) const { return at(port, group).writes; }

void VexbusMaster::set_online(int port, uint8_t groups) {
  if (port < 0 || port > 1) throw std::out_of_range("status exists for ports 0 and 1");
  // 2 shifted by the port gives register 2 for port 0 and register 4 for port 1.
  reg(2u << port) = groups;
}

void VexbusMaster::set_analog(int port, int group, int resolution, int channels, std::chrono::microseconds dwell) {
  if (channels < 1 || channels > 16 || dwell.count() <= 0) throw std::out_of_range("1 to 16 channels");
  Group& g = at(port, group);
  g.analog = true;
  g.resolution = resolution;
  // A 16-bit word has no room for a channel number, so such a module is cut to one channel. The
  // count must stay at least 1, as word_now() divides by it.
  g.channels = resolution == 16 ? 1 : channels;
  g.dwell = dwell;
  g.since = time_now();
}

void VexbusMaster::set_code(int port, int group, int channel, uint16_t code) {
  at(port, group).codes.at(static_cast<size_t>(channel)) = code;
}

void VexbusMaster::unsettle(int port, int group, int words) {
  Group& g = at(port, group);
  g.unsettled = words;
  g.noise = 0;
}

int VexbusMaster::word_reads(int port, int group) const { return at(port, group).reads; }

uint16_t VexbusMaster::word_now(const Group& g) const {
  if (!g.analog) return g.inputs;
  // With 3 channels of 500 us each, 1700 us after set_analog() is slot 3, and 3 % 3 puts channel 0
  // on the word again.
  const auto k = static_cast<size_t>(((time_now() - g.since) / g.dwell) % g.channels);
  if (g.resolution == 16) return g.codes[0];
  // Code 0xABC on channel 2 makes the word 0xABC2; code bits above the twelfth are dropped.
  return static_cast<uint16_t>((g.codes[k] & 0xFFF) << 4 | k);
}

uint8_t VexbusMaster::read_byte(int port, int group, bool high) {
  Group& g = at(port, group);
  if (!high) ++g.reads;
  uint16_t w;
  if (g.unsettled != 0) {
    w = static_cast<uint16_t>(0xF000 + (g.noise & 0xFFF));
    // The noise moves on after the high byte, so a low byte and the high byte read after it come
    // from one value. A count of -1 is not decremented and lasts until the next unsettle().
    if (high) {
      ++g.noise;
      if (g.unsettled > 0) --g.unsettled;
    }
  } else {
    w = word_now(g);
  }
  // Time passes after the byte is taken, so the channel can change before the word's other byte is
  // read.
  if (World::get().clock().mode() == Clock::Mode::Virtual) World::get().clock().advance(bus_time);
  return static_cast<uint8_t>(high ? w >> 8 : w);
}

namespace {
const ModelRegistrar registrar("5216W", [](std::string_view) { return std::make_shared<VexbusMaster>(); });
}  // namespace

}  // namespace ctlio::sim
