// sim/serial/serial_counter.h: an eight-channel counter/frequency module on
// the serial link: the remote counter 0x3033 and the 42000-series 0x42063
// and 0x42028 by address ("#AA0"), the slot module 0x5033 by address, slot
// and channel ("#AAS3C0"; 0x42028 takes that form for its up/down counts).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "sim/serial/serial_line.h"

namespace ctlio::sim {

class CTLIO_SIM_API SerialCounterModule : public LineModule {
 public:
  SerialCounterModule(uint32_t code, int slot = 0);
  std::optional<std::string> answer(std::string_view command) override;

  // The count (or frequency) of a channel; negative for up/down counts.
  void set_count(int channel, int64_t value);
  int64_t count(int channel) const;
  void set_overflow(int channel, unsigned value);
  int status(int channel) const;
  // Wide: 11-character count fields and 6-character overflow fields.
  void set_wide(bool wide);

 private:
  std::string field(int64_t v) const;
  std::string remote_form(std::string_view aa, std::string_view rest, char lead);
  std::string slot_form(std::string_view aa, std::string_view rest, char lead);

  uint32_t code_;
  int slot_;
  mutable std::mutex m_;
  bool wide_ = false;
  std::array<int64_t, 8> count_{};
  std::array<unsigned, 8> overflow_{};
  std::array<int, 8> status_{};
};

}  // namespace ctlio::sim
