// sim/models/vexbus_master.h: the Vexbus master module (5216W) and the
// network behind it.
//
// Registers: 0 ID 0x20; 2 and 4 the communication status of network ports 0
// and 1 (bit g: the remote module of group g answers); group g of port p
// (0 to 3, groups 0 to 7) at 0x20 + 16p + 2g (low byte) and the next
// register (high byte). Reads give the remote inputs, writes set the remote
// outputs.
//
// A group may hold a remote analog module instead: its word carries the
// module's channels one after another, each for `dwell` of the world's
// clock. At 12 bits the word is the code in bits 4 to 15 and the channel in
// bits 0 to 3; at 16 bits the whole word is channel 0's code. A channel
// change that falls between the two byte reads of a word gives a torn
// word. In virtual time each register read takes `bus_time`, so a reader
// that polls sees the channels pass.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API VexbusMaster : public RegisterDevice {
 public:
  static constexpr uint8_t kId = 0x20;
  static constexpr int kPorts = 4, kGroups = 8;
  VexbusMaster();

  static constexpr uint32_t low_register(int port, int group) {
    return 0x20 + 16 * static_cast<uint32_t>(port) + 2 * static_cast<uint32_t>(group);
  }

  // Remote digital inputs of a group, and the outputs as last written.
  void set_inputs(int port, int group, uint16_t levels);
  uint16_t outputs(int port, int group) const;
  // The bytes written to the group's registers, in order.
  const std::vector<uint8_t>& writes(int port, int group) const;
  // Communication status of port 0 or 1.
  void set_online(int port, uint8_t groups);

  // Makes the group a remote analog module of `channels` channels (1 to 16).
  void set_analog(int port, int group, int resolution, int channels,
                  std::chrono::microseconds dwell = std::chrono::microseconds(500));
  void set_code(int port, int group, int channel, uint16_t code);
  // The next `words` reads of the group's word each give a new value
  // (0xF000 + n for the n-th); -1: for ever.
  void unsettle(int port, int group, int words);
  // Reads of the group's low register.
  int word_reads(int port, int group) const;

  std::chrono::microseconds bus_time{2};

 private:
  struct Group {
    uint16_t inputs = 0;
    uint8_t out_low = 0, out_high = 0;
    std::vector<uint8_t> writes;
    bool analog = false;
    int resolution = 12, channels = 1;
    std::chrono::microseconds dwell{500}, since{0};
    std::array<uint16_t, 16> codes{};
    int unsettled = 0, noise = 0, reads = 0;
  };
  Group& at(int port, int group);
  const Group& at(int port, int group) const;
  uint8_t read_byte(int port, int group, bool high);
  uint16_t word_now(const Group& g) const;

  std::array<Group, kPorts * kGroups> groups_{};
};

}  // namespace ctlio::sim
