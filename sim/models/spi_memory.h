// sim/models/spi_memory.h: a serial NOR flash or MRAM behind a spidev node.
//
// Commands: 0x06 write enable, 0x04 write disable, 0x05 read status (the
// status goes out on every byte after the command), 0x01 write status,
// 0x03 read, 0x02 write / page program, 0xB9 deep power-down (then only
// 0xAB is heard), 0xAB release. Addresses are 24-bit, highest byte first.
// MRAM writes any length and keeps write enable set; NOR programs inside a
// page (the address rolls over at the page end), can only clear bits, drops
// write enable and is busy for a while after each program.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API SpiMemory {
 public:
  struct Config {
    size_t size = 128 * 1024;
    bool nor = false;
    size_t page = 256;
    std::chrono::microseconds program_time{700};
  };
  static std::shared_ptr<SpiMemory> install(const std::string& path);
  static std::shared_ptr<SpiMemory> install(const std::string& path, Config c);
  explicit SpiMemory(Config c);

  std::vector<uint8_t>& memory() { return mem_; }
  uint8_t status() const;  // bit 0 busy, bit 1 write enabled, bits 2..7 as written
  bool asleep() const { return asleep_; }

  // Settings as the node holds them.
  uint8_t mode = 0, bits_per_word = 8;
  uint32_t max_speed_hz = 1000000;
  unsigned long fail_request = 0;  // a settings request that fails (EIO)

  struct Transfer {
    uint32_t len;
    uint16_t delay_usecs;
  };
  struct Message {
    std::vector<Transfer> transfers;
    std::vector<uint8_t> mosi;  // every byte sent, in order
  };
  std::vector<Message> messages;
  int open_nodes = 0;

 private:
  friend class SpidevNode;
  int message(unsigned long request, void* arg);
  int setting(unsigned long request, void* arg);
  uint8_t clock(uint8_t mosi);
  void deselect();
  bool busy() const;

  Config cfg_;
  std::vector<uint8_t> mem_;
  bool wel_ = false, asleep_ = false;
  uint8_t status_bits_ = 0;
  size_t index_ = 0;  // byte within the selection
  uint8_t command_ = 0;
  uint32_t address_ = 0;
  bool programmed_ = false;
  std::chrono::microseconds busy_until_{0};
};

}  // namespace ctlio::sim
