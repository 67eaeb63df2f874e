// modbus/ascii_codec.cpp: binary bodies to ':'-framed text with LRC and back.
#include "ctlio/modbus.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Lower case is accepted on input although BinToAsc writes upper case. -1 marks any other
// character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// `ascii` must have room for 2 * count + 5 characters; no terminating NUL is written. A count of 0
// is allowed, even with a null `binary`.
CTLIO_API int32_t BinToAsc(char* ascii, const uint8_t* binary, int32_t count) {
  if (ascii == nullptr || count < 0 || (count > 0 && binary == nullptr)) return -1;
  uint8_t sum = 0;
  char* p = ascii;
  *p++ = ':';
  const auto put = [&p](uint8_t v) {
    *p++ = kDigits[v >> 4];
    *p++ = kDigits[v & 0x0F];
  };
  for (int32_t i = 0; i < count; ++i) {
    put(binary[i]);
    sum = static_cast<uint8_t>(sum + binary[i]);
  }
  // The LRC is the negated sum, so the bytes and the LRC add up to 0 modulo 256. For 01 03 the sum
  // is 04 and the LRC FC, giving ":0103FC" CR LF.
  put(static_cast<uint8_t>(-sum));
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<int32_t>(p - ascii);
}

CTLIO_API int32_t AscToBin(uint8_t* binary, const char* ascii, int32_t length) {
  if (binary == nullptr || ascii == nullptr || length < 5 || ascii[0] != ':') return -1;
  // The 3 stands for ':' CR LF. A text of 9 characters has 3 pairs: two body bytes and the LRC.
  const int32_t pairs = (length - 3) / 2;
  uint8_t sum = 0;
  for (int32_t i = 0; i < pairs; ++i) {
    const int hi = hex_value(ascii[1 + 2 * i]);
    const int lo = hex_value(ascii[2 + 2 * i]);
    if (hi < 0 || lo < 0) return -1;
    // The LRC is stored too, so `binary` needs room for one byte more than the returned count.
    binary[i] = static_cast<uint8_t>(hi << 4 | lo);
    sum = static_cast<uint8_t>(sum + binary[i]);
  }
  return sum == 0 ? pairs - 1 : -1;
}
