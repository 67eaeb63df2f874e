// sim/serial/hart_gateway.h: the HART gateway: an eight-channel analog
// input module at address 00 with a HART modem and a field device on each
// channel. It answers the ASCII commands (the line adds and checks the
// checksum):
//   "%0000070A" + text  configuration (the text is kept; when its first two
//                       characters are a hex byte whose low 2 bits are 2,
//                       readings are 4 hex digits, else 7-character decimals)
//   "$002" "$00M" "$00F" "$005" "@00OD"   configuration, name, firmware,
//                       reset status (1 after power-up, 0 once read), debug status
//   "~000" "~001" "~002" "~003ett"   watchdog status, clear, configuration
//   "~00E1" "~00E0" "$001Cc" "$000Cc"  calibration (refused unless enabled)
//   "@00CH[c]" "@00CL[c]" "@00RH[c]" "@00RL[c]"  stored highs and lows
//   "#00c" "#00"       present readings
//   "$00HTcppdd..." "#00HTSc..." "#00HTRc"  HART pass-through
// Unknown or refused commands get "?00".
//
// The field devices answer HART command 0 (identity) and 1 (primary
// variable: unit code and a big-endian float) at their polling address 0
// or their long address; others get response code 64 (not implemented).
// Replies are "!00..." to '$', '%', '~' and '@' commands and ">..." to '#'.
// "#00HTRc" gives ">00Fc" and the reply frame as hex (five preamble bytes
// first), or ">00Rc" when none has come.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/serial/serial_line.h"

namespace ctlio::sim {

class CTLIO_SIM_API HartGateway : public LineModule {
 public:
  HartGateway();
  std::optional<std::string> answer(std::string_view command) override;

  // A channel's reading: the decimal text (7 characters, e.g. "+12.000",
  // "-0000.0") and the hex count. The highest and lowest follow it.
  void set_reading(int channel, std::string text, uint16_t count);
  void set_reading(int channel, double milliamps);  // text and count from a current
  void set_high(int channel, std::string text, uint16_t count);
  void set_low(int channel, std::string text, uint16_t count);
  // The field device's primary variable (in mA, unit code 39).
  void set_primary(int channel, float value);
  // The next reply text, whatever the command (a malformed one, say).
  void reply_next(std::string text);
  // The next "#00HTRc" reply text, as the module would write it.
  void set_receive_text(int channel, std::string text);

  std::string configuration() const;
  bool calibration_enabled() const;
  int zero_calibrations(int channel) const;
  int full_calibrations(int channel) const;
  bool watchdog_enabled() const;
  uint8_t watchdog_time() const;
  void set_watchdog_status(uint16_t status);
  void set_reset_status(uint8_t status);
  // The last HART request sent on a channel: header bytes and data.
  std::vector<uint8_t> request(int channel) const;

  static constexpr int kChannels = 8;

 private:
  struct Reading {
    std::string text = "+04.000";
    uint16_t count = 0;
  };
  struct Channel {
    Reading now, high, low;
    float primary = 4.0f;
    std::array<uint8_t, 5> long_address{};
    std::vector<uint8_t> header, request;
    std::optional<std::string> receive;  // ">00Fc..." text waiting
    int zero = 0, full = 0;
  };
  std::string reading(const Reading& r) const;
  bool hex_format() const;
  std::string pass_through(std::string_view rest, char lead);
  std::string device_reply(int channel);

  mutable std::mutex m_;
  std::string config_ = "00";
  std::string type_ = "07", baud_ = "0A";
  uint8_t reset_status_ = 1, debug_status_ = 0;
  uint16_t wdt_status_ = 0;
  bool wdt_enabled_ = false, cal_ = false;
  uint8_t wdt_time_ = 0x0A;
  std::array<Channel, kChannels> ch_;
  std::optional<std::string> next_reply_;
};

}  // namespace ctlio::sim
