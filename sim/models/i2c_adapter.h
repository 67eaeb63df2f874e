// sim/models/i2c_adapter.h: a Linux I2C adapter behind an i2c-dev node.
//
// Each open of the node selects its own slave (I2C_SLAVE); SMBus transfers
// (I2C_SMBUS) are clocked bit by bit onto the chips attached to the bus, so
// a chip that does not acknowledge makes the transfer fail (ENXIO) as on a
// real adapter. I2C_FUNCS reports `funcs`.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/models/i2c_eeprom.h"
#include "sim/sim.h"

namespace ctlio::sim {

// The two wires and the chips on them.
class CTLIO_SIM_API I2cBus {
 public:
  void attach(std::shared_ptr<I2cEepromChip> chip) { chips_.push_back(std::move(chip)); }
  // Master transfers: false when a byte was not acknowledged (the transfer
  // then ends with a stop). `then_read` follows the write with a repeated
  // start and a read of that many bytes.
  bool write(uint8_t address, std::span<const uint8_t> bytes, std::span<uint8_t> then_read = {});
  bool read(uint8_t address, std::span<uint8_t> out);

 private:
  void scl(bool high);
  void sda(bool high);
  bool line() const;
  void start();
  void stop();
  bool send(uint8_t byte);
  uint8_t receive(bool ack);

  std::vector<std::shared_ptr<I2cEepromChip>> chips_;
};

class CTLIO_SIM_API I2cAdapter {
 public:
  // The six SMBus transfers an EEPROM needs, quick commands and plain I2C.
  static const unsigned long kDefaultFuncs;

  // Registers the node at `path`; the adapter lives as long as the node.
  static std::shared_ptr<I2cAdapter> install(const std::string& path, unsigned long funcs = kDefaultFuncs);

  I2cBus& bus() { return bus_; }
  unsigned long funcs = kDefaultFuncs;
  bool fail_funcs = false;      // I2C_FUNCS fails (EIO)
  bool fail_select = false;     // I2C_SLAVE fails (EBUSY)

  struct Transfer {
    uint8_t slave;
    bool read;
    uint8_t command;
    uint32_t size;                // I2C_SMBUS_BYTE, _BYTE_DATA, ...
    std::vector<uint8_t> bytes;   // on the wire after the device address
    bool acked;
  };
  std::vector<Transfer> transfers;
  int flushes = 0;     // block-buffer flush requests seen
  int open_nodes = 0;  // descriptors open on the node now

 private:
  friend class I2cDevNode;
  I2cBus bus_;
};

}  // namespace ctlio::sim
