// sim/serial/slot_serial.h: a serial I/O module in a controller slot, on the
// backplane serial link. It answers the commands that carry its address
// (the line routes them) and its slot digit ("#AAS3..."), keeps its outputs,
// alarm settings, latches and counters, and refuses what it does not know
// with "?AA".
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "sim/serial/input_bank.h"
#include "sim/serial/serial_line.h"

namespace ctlio::sim {

class CTLIO_SIM_API SlotSerialModule : public LineModule {
 public:
  // `code`: the model number in hex digits (0x5099, 0x5086, 0x5058, ...).
  SlotSerialModule(uint32_t code, int slot);
  // Whether `code` is one of the modules this model plays.
  static bool plays(uint32_t code);
  std::optional<std::string> answer(std::string_view command) override;

  // Analog inputs: the reading of a channel as the module writes it after
  // '>' (the all-channel reply joins the readings, 7 characters each).
  void set_reading(int channel, std::string text);
  // Analog outputs.
  double output(int channel) const;
  double start_up(int channel) const;
  // Alarms of an input channel.
  char alarm_mode(int channel, bool high) const;  // 'D', 'M' or 'L'
  bool alarm_enabled(int channel, bool high) const;
  std::string alarm_limit(int channel, bool high) const;
  std::string alarm_connection(int channel, bool high) const;  // e.g. "S2C5", "S*C*"
  void set_alarm_status(int channel, int low, int high);
  // Digital I/O: inputs count and latch their edges.
  uint32_t outputs() const;
  void set_inputs(uint32_t levels);
  uint32_t counter(int channel) const;
  void set_counter(int channel, uint32_t value);

 private:
  enum class Kind { Input, Output, Digital, Unknown };
  std::string reply(std::string_view aa, std::string_view rest, char lead);
  std::string analog_in(std::string_view aa, std::string_view rest, char lead);
  std::string analog_out(std::string_view aa, std::string_view rest, char lead);
  std::string digital(std::string_view aa, std::string_view rest, char lead);

  uint32_t code_;
  int slot_;
  Kind kind_;
  mutable std::mutex m_;
  std::array<std::string, 8> reading_;
  std::array<double, 8> output_{}, start_up_{};
  struct Alarm {
    char mode = 'D';
    bool enabled = false;
    std::string limit = "+000.00";
    std::string connection = "S*C*";
  };
  std::array<std::array<Alarm, 2>, 8> alarm_{};
  std::array<std::array<int, 2>, 8> alarm_status_{};
  uint32_t outputs_ = 0;
  InputBank inputs_;
};

}  // namespace ctlio::sim
