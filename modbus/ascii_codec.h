// modbus/ascii_codec.h: limits of the ASCII frame text.
#pragma once

#include <cstddef>

#include "modbus/pdu.h"

namespace ctlio::modbus {

// ':' + two digits per byte (LRC included) + CR LF, for a body of n bytes.
constexpr size_t ascii_length(size_t body) { return 2 * body + 5; }
constexpr size_t kAsciiLimit = ascii_length(kFrameLimit);

}  // namespace ctlio::modbus
