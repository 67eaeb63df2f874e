// sim/serial/analog_module.h: remote analog input and output modules, with
// the alarms, digital outputs, event counter, LED display and linear
// mapping of the modules that have them.
//
// Readings follow the data format of the configuration ("$AA2", format
// bits 0-1): 0 engineering units ("+05.123"), 1 percent of full scale
// ("+051.23"), 2 hex two's complement of the full scale ("1A2B"). A channel
// forced under or over range reports "-0000", or "+9999" / "+999.99" /
// "7FFF" by format.
#pragma once

#include <array>

#include "sim/serial/remote_module.h"

namespace ctlio::sim {

class CTLIO_SIM_API AnalogRemote : public RemoteModule {
 public:
  enum class Condition { Normal, Under, Over };
  AnalogRemote(int address, uint16_t code);
  static bool knows(uint16_t code);

  int inputs() const { return inputs_; }
  int outputs() const { return outputs_; }
  void set_input(int channel, double value, Condition c = Condition::Normal);
  void set_full_scale(double input_full_scale, double output_full_scale);
  void set_thermocouple_open(bool open);
  void set_digital_input(int value);
  void add_events(int n);
  double output(int channel);
  double safe_value(int channel);
  double power_on_value(int channel);
  int digital_outputs();
  int led();
  bool mapping_enabled();

 protected:
  std::optional<std::string> command(std::string_view c) override;
  void apply_safe_values() override;
  void apply_power_on_values() override;

 private:
  std::string reading(int channel) const;
  std::string output_text(double v, bool readback) const;
  std::optional<double> parse_output(std::string_view s) const;
  std::optional<std::string> output_command(std::string_view c);
  std::optional<std::string> alarm_command(std::string_view c);
  std::optional<std::string> mapping_command(std::string_view c);

  int inputs_ = 0, outputs_ = 0;
  std::array<double, 8> in_{};
  std::array<Condition, 8> cond_{};
  double in_fs_ = 10.0, out_fs_ = 20.0;
  std::array<double, 4> out_{}, last_{}, safe_{}, power_on_{};
  bool tc_open_ = false;
  int di_ = 0, do_ = 0, do_safe_ = 0, do_power_on_ = 0, led_ = 0, events_ = 0;
  bool alarm_on_ = false;
  char alarm_mode_ = 'M';
  std::string alarm_hi_ = "+00.000", alarm_lo_ = "+00.000";
  bool mapping_ = false;
  std::string map_source_ = "+00.000+00.000", map_target_ = "+00.000+00.000";
};

}  // namespace ctlio::sim
