// serial/remote/read_back.h: the read-back command of the analog output
// modules, for the remote modules and the 42000-series modules alike.
#pragma once

#include <cstdint>
#include <span>

#include "serial/remote/call.h"
#include "serial/remote/command_table.h"

namespace ctlio::serial::remote {

// "$AA", the type letter of params[5] ('6' the set value, '8' the measured
// one; 13 for another type) and the channel digit of params[7] (13 above
// the module's largest), as far as the module takes them.
enum class ReadBackForm : uint8_t {
  SetValue,   // "$AA6" alone, whatever the type
  NoChannel,  // the type letter, no channel
  Channel,    // the type letter and the channel
};

struct ReadBackModule {
  uint32_t code;
  ReadBackForm form = ReadBackForm::Channel;
  uint32_t largest = 0;
};

// The command for the module of `code`, or its status (17 for a code not in
// `modules`).
template <class Word>
uint16_t read_back_command(std::span<const ReadBackModule> modules, uint32_t code, const Word* params, Command& c) {
  const ReadBackModule* m = table::find_code(modules, code);
  if (m == nullptr) return kCodeUnsupported;
  c = Command('$', static_cast<uint8_t>(params[1]));
  if (m->form == ReadBackForm::SetValue) {
    c.put('6');
    return kOk;
  }
  if (params[5] > 1) return kParameter;
  c.put(params[5] == 0 ? '6' : '8');
  if (m->form == ReadBackForm::NoChannel) return kOk;
  if (params[7] > m->largest) return kParameter;
  c.digit(static_cast<uint32_t>(params[7]));
  return kOk;
}

}  // namespace ctlio::serial::remote
