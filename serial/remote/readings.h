// serial/remote/readings.h: the hex readings of an all-channel reply, as the
// remote analog modules and the 42000-series modules give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "serial/remote/call.h"
#include "serial/remote/text.h"

namespace ctlio::serial::remote {

struct Readings {
  size_t count = 0;       // readings stored
  uint16_t status = kOk;  // 12 for a wrong reply, else the last range status (19, 20) or 0
};

// After the reply's lead: four hex digits a reading, or a sign and four
// digits on modules with signed readings (not `plain`); "-0000" and "+9999"
// are the range texts. Each reading is stored in `out` as it is read, at
// most `channels` of them (more is a wrong reply), as its two's complement
// in a Word.
template <class Word>
Readings parse_hex_readings(std::string_view data, bool plain, size_t channels, Word* out) {
  Readings r;
  size_t p = 1;
  while (p < data.size()) {
    if (r.count >= channels) return {r.count, kBadReply};
    const bool sign = !plain && (data[p] == '+' || data[p] == '-');
    const size_t len = sign ? 5 : 4;
    if (p + len > data.size()) return {r.count, kBadReply};
    std::string_view f = data.substr(p, len);
    Word word;
    if (f == "-0000") {
      word = 0x8000;
      r.status = kUnderRange;
    } else if (f == "+9999") {
      word = 0x7FFF;
      r.status = kOverRange;
    } else {
      auto v = parse_hex(sign ? f.substr(1) : f);
      if (!v) return {r.count, kBadReply};
      word = static_cast<Word>(f[0] == '-' ? 0u - *v : *v);
    }
    out[r.count++] = word;
    p += len;
  }
  if (r.count == 0) r.status = kBadReply;
  return r;
}

}  // namespace ctlio::serial::remote
