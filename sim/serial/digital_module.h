// sim/serial/digital_module.h: remote digital output and input modules.
//
// Outputs are set by "@AA" plus the module's hex digits or one bit at a
// time; "$AA6" reports the outputs and inputs ("!" + four hex digits + "00").
// Inputs are driven by the test: every rising edge counts on its channel's
// counter and sets its high latch, every falling edge its low latch.
#pragma once

#include <array>

#include "sim/serial/remote_module.h"

namespace ctlio::sim {

class CTLIO_SIM_API DigitalRemote : public RemoteModule {
 public:
  DigitalRemote(int address, uint16_t code);
  static bool knows(uint16_t code);

  void set_inputs(uint32_t levels);
  uint32_t outputs();
  uint32_t safe_value();
  uint32_t power_on_value();
  uint32_t counter(int channel);

 protected:
  std::optional<std::string> command(std::string_view c) override;
  void apply_safe_values() override { out_ = safe_; }
  void apply_power_on_values() override { out_ = power_on_; }

 private:
  std::string report(uint32_t inputs) const;

  int out_digits_ = 0, out_bits_ = 0, in_bits_ = 0;
  enum class Layout { Outputs, OutputsInputs, Inputs, InputsHigh } layout_ = Layout::Outputs;
  uint32_t out_ = 0, safe_ = 0, power_on_ = 0, in_ = 0, latch_high_ = 0, latch_low_ = 0;
  std::array<uint32_t, 16> counts_{};
};

}  // namespace ctlio::sim
