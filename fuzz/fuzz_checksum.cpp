// Fuzz target: command framing and reply checksum verification on any text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ctlio/framing.h"

namespace {

// What the check must decide, worked out independently.
bool expected_pass(const char* t) {
  size_t n = 0;
  while (t[n] && t[n] != '\r' && t[n] != '\n') ++n;
  if (n < 2) return false;
  unsigned sum = 0;
  for (size_t i = 0; i + 2 < n; ++i) sum += static_cast<unsigned char>(t[i]);
  const char* digits = "0123456789ABCDEF";
  return t[n - 2] == digits[(sum >> 4) & 15] && t[n - 1] == digits[sum & 15];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy

  if ((_q3k_chksum(text.c_str()) == 0) != expected_pass(text.c_str())) std::abort();

  // Framing with a checksum gives a reply that passes the check.
  std::string framed(size + 4, '\xAA');
  _q3k_gum_chksum(framed.data(), text.c_str());
  if (_q3k_chksum(framed.c_str()) != 0) std::abort();
  size_t len = std::strlen(framed.c_str());
  if (len < 3 || framed[len - 1] != '\r') std::abort();

  std::string plain(size + 2, '\xAA');
  _q3k_gum_cr(plain.data(), text.c_str());
  if (std::strlen(plain.c_str()) != len - 2) std::abort();

  // Hex digits convert both ways.
  for (char c : text) {
    bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (digit && HexToAscii(static_cast<uint16_t>(AsciiToHex(c))) != c) std::abort();
  }
  return 0;
}
