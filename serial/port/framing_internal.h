// serial/port/framing_internal.h: the framing rules the COM manager and the
// primitives share.
#pragma once

#include <cstddef>

namespace ctlio::serial::port {

// Characters of a text before its first CR, LF or NUL.
size_t frame_length(const char* text);
// Upper-case hex digit of the low four bits.
char hex_digit(unsigned v);
// The last two of the first `n` characters are the checksum of the rest
// (false when there are fewer than two).
bool checksum_ok(const char* text, size_t n);

}  // namespace ctlio::serial::port
