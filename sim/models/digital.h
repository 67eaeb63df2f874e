// sim/models/digital.h: parallel digital input, output and universal modules.
#pragma once

#include "sim/sim.h"

namespace ctlio::sim {

// Outputs latch on writes to offsets 0..3; inputs are read at offsets 1..4
// (lowest channels lowest). Modules with inverting input stages read the
// complement of the pin levels.
class CTLIO_SIM_API DigitalModule : public Device {
 public:
  DigitalModule(uint8_t id, unsigned input_bits, unsigned output_bits, bool inverted_inputs);
  uint8_t read(uint32_t offset) override;
  void write(uint32_t offset, uint8_t value) override;

  void set_inputs(uint32_t levels) { inputs_ = levels; }
  void set_input(unsigned channel, bool level);
  uint32_t outputs() const { return outputs_; }
  bool output(unsigned channel) const { return (outputs_ >> channel) & 1u; }

 private:
  uint8_t id_;
  unsigned input_bits_, output_bits_;
  bool inverted_;
  uint32_t inputs_ = 0, outputs_ = 0;
};

// Sixteen channels, each an input or an output by its bit in the
// configuration registers 5 (channels 0..7) and 6 (8..15); 1 makes an
// output. Inputs at offsets 1..2 read every channel's pin: an output's pin
// follows its latch.
class CTLIO_SIM_API UniversalDio : public Device {
 public:
  explicit UniversalDio(uint8_t id = 0);
  uint8_t read(uint32_t offset) override;
  void write(uint32_t offset, uint8_t value) override;

  void set_inputs(uint16_t levels) { external_ = levels; }
  uint16_t config() const { return config_; }
  uint16_t latch() const { return latch_; }
  uint16_t pins() const;  // what the field wiring sees
  // Latch values written while a channel was an output, in order.
  const std::vector<uint16_t>& latch_history() const { return history_; }

 private:
  uint8_t id_;
  uint16_t config_ = 0, latch_ = 0, external_ = 0;
  std::vector<uint16_t> history_;
};

}  // namespace ctlio::sim
