// sim/serial/series42k.h: a 42000-series serial module (analog input,
// analog output, digital I/O, input counters). Commands carry the channel
// right after the address; unknown commands get "?AA".
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "sim/serial/input_bank.h"
#include "sim/serial/serial_line.h"

namespace ctlio::sim {

class CTLIO_SIM_API Series42kModule : public LineModule {
 public:
  explicit Series42kModule(uint32_t code);  // 0x42099, 0x42090, 0x42073, ...
  // Whether `code` is one of the modules this model plays.
  static bool plays(uint32_t code);
  std::optional<std::string> answer(std::string_view command) override;

  // Analog inputs: the reading as written after '>' (the all-channel reply
  // joins them).
  void set_reading(int channel, std::string text);
  // Analog outputs: the text last written to a channel (what it reads back).
  std::string output_text(int channel) const;
  double start_up(int channel) const;
  // Digital I/O; inputs count and latch their edges.
  uint32_t outputs() const;
  void set_inputs(uint32_t levels);
  void set_counter(int channel, uint32_t value);
  uint32_t counter(int channel) const;

 private:
  std::string analog_in(std::string_view aa, std::string_view rest, char lead);
  std::string analog_out(std::string_view aa, std::string_view rest, char lead);
  std::string digital(std::string_view aa, std::string_view rest, char lead);

  uint32_t code_;
  mutable std::mutex m_;
  std::array<std::string, 21> reading_;
  std::array<std::string, 8> output_;
  std::array<double, 8> start_up_{};
  uint32_t outputs_ = 0;
  InputBank inputs_;
};

}  // namespace ctlio::sim
