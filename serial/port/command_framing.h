// serial/port/command_framing.h: the framing rules and the reads the COM
// manager and the primitives share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serial/transport/transport.h"

namespace ctlio::serial::port {

// Characters of a text before its first CR, LF or NUL.
size_t frame_length(const char* text);
// Upper-case hex digit of the low four bits.
char to_hex_digit(unsigned v);
// The last two of the first `n` characters are the checksum of the rest
// (false when there are fewer than two).
bool checksum_ok(const char* text, size_t n);

// The primitives' results: 0 sent, -1 not.
int32_t send_text(int fd, const char* text);
int32_t send_checksummed(int fd, const char* text);
// One read of up to `max` bytes once a character came within `gap`; NUL
// after the data. The count, 0 when nothing came (or the line hung up), -1.
int32_t read_once(int fd, char* buf, int32_t max, transport::Clock::duration gap);
// Reads to the CR or `max` bytes, `gap` per character; NUL after the data.
// The count with the CR, 0 when a character wait ran out, -1 on error.
// `elapsed_us` (may be null) receives the microseconds spent.
int32_t read_to_cr(int fd, char* buf, int32_t max, transport::Clock::duration gap, int64_t* elapsed_us);
// -1 when `n` > 0 and the text fails its checksum, else `n`.
int32_t checked(int32_t n, const char* buf);

}  // namespace ctlio::serial::port
