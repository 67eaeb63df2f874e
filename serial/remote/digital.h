// serial/remote/digital.h: the output forms of the digital output modules,
// shared by the output members and the safe and power-on value members.
#pragma once

#include <cstdint>

namespace ctlio::serial::remote {

struct OutputForm {
  uint16_t code;
  uint16_t mask;  // the module's outputs; larger values are refused by the value setters
  int digits;     // hex digits of the "@AA" command
};

// The form of a digital output module, or null.
const OutputForm* output_form(uint16_t code);

}  // namespace ctlio::serial::remote
