// sim/serial/vexbus_gateway.h: the Vexbus serial gateway on a COM line. It
// keeps the network's image: 16 output groups and 8 input groups of 16
// bits, the on-line flags of up to 8 remote modules per kind, and the four
// channel counts it reports. Kind 0 is the outputs, kind 1 the inputs.
//
// Commands (after "$AA", "#AA" or "@AA"):
//   $AAGC         ">" AA and the four counts, three hex digits each
//   $AAGSk        ">" and the on-line byte of kind k, two hex digits
//   @AA           ">" output groups 7 to 0, then input groups 7 to 0, four digits each
//   @AA + 32 hex  output groups 7 to 0
//   @AAGGkgg      ">" and group gg of kind k, least significant digit first
//   @AAGCkccc     ">" and channel ccc (group ccc / 16, bit ccc % 16) of kind k
//   #AASGggvvvv   output group gg (0 to 15) = vvvv
//   #AASCcccd     output channel ccc (0 to 255) = d (0 or 1)
// Anything else is refused with "?AA".
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "sim/serial/serial_line.h"

namespace ctlio::sim {

class CTLIO_SIM_API VexbusGateway : public LineModule {
 public:
  static constexpr int kOutGroups = 16, kInGroups = 8;
  std::optional<std::string> answer(std::string_view command) override;

  void set_counts(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
  void set_inputs(int group, uint16_t levels);
  uint16_t outputs(int group) const;
  void set_online(int kind, uint8_t modules);

 private:
  std::optional<uint16_t> group(int kind, int g) const;

  mutable std::mutex m_;
  std::array<uint16_t, 4> counts_{};
  std::array<uint16_t, kOutGroups> out_{};
  std::array<uint16_t, kInGroups> in_{};
  std::array<uint8_t, 2> online_{};
};

}  // namespace ctlio::sim
