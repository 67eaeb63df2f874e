// serial/port/command_framing.cpp: command framing, the reply checksum, hex digits and
// the send and read primitives on a serial descriptor.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "ctlio/framing.h"
#include "serial/port/command_framing.h"
#include "serial/port/port.h"

namespace ctlio::serial::port {

size_t frame_length(const char* text) {
  size_t n = 0;
  while (text[n] != '\0' && text[n] != '\r' && text[n] != '\n') ++n;
  return n;
}

// The mask lets callers pass a whole sum shifted by four: for 0x1A7, `sum >> 4` is 0x1A and gives
// 'A', the sum itself gives '7', so a checksum is the sum modulo 256.
char to_hex_digit(unsigned v) {
  v &= 0x0F;
  return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10));
}

// "AB83" passes with n = 4: 65 + 66 = 131 = 0x83. The digits are compared as characters, so
// lower-case hex fails.
bool checksum_ok(const char* text, size_t n) {
  if (n < 2) return false;  // no checksum field to compare
  unsigned sum = 0;
  for (size_t i = 0; i + 2 < n; ++i) sum += static_cast<unsigned char>(text[i]);
  return text[n - 2] == to_hex_digit(sum >> 4) && text[n - 1] == to_hex_digit(sum);
}

// A checksummed send frames at most this many characters.
constexpr size_t kMaxChecksummed = 124;

int32_t write_line(int fd, const void* bytes, size_t len) {
  const auto ok = transport::write_all(fd, {static_cast<const uint8_t*>(bytes), len},
                                       transport::deadline_after(std::chrono::milliseconds(kWriteBound)), transport::Kind::Line);
  return ok ? 0 : -1;
}

// Sends up to the NUL and adds no CR, so the text must already carry its terminator.
int32_t send_text(int fd, const char* text) {
  if (text == nullptr) return -1;
  return write_line(fd, text, std::strlen(text));
}

int32_t send_checksummed(int fd, const char* text) {
  // Measured up to the first CR or LF, as the framing below copies no more than that. At the
  // limit, 124 characters, two digits, CR and NUL fill `framed` exactly.
  if (text == nullptr || frame_length(text) > kMaxChecksummed) return -1;
  char framed[kMaxChecksummed + 4];
  _q3k_gum_chksum(framed, text);
  return send_text(fd, framed);
}

namespace {

// A hang-up reads as nothing having come, as a character wait that ran out.
int32_t status_of(const Result<size_t>& r) {
  if (r) return static_cast<int32_t>(*r);
  // Only an Io fault counts as an error; every other fault reads as 0.
  return r.fault() == Fault::Io ? -1 : 0;
}

}  // namespace

int32_t read_once(int fd, char* buf, int32_t max, transport::Clock::duration gap) {
  if (buf == nullptr || max < 0) return -1;
  // Written even when `max` is 0, so `buf` needs room for `max` + 1 bytes.
  buf[0] = '\0';
  if (max == 0) return 0;
  const auto r = transport::read_some(fd, {reinterpret_cast<uint8_t*>(buf), static_cast<size_t>(max)},
                                      transport::deadline_in(gap));
  buf[r ? *r : 0] = '\0';
  return status_of(r);
}

int32_t read_to_cr(int fd, char* buf, int32_t max, transport::Clock::duration gap, int64_t* elapsed_us) {
  const transport::Stopwatch watch;
  if (buf == nullptr || max < 0) return -1;
  size_t stored = 0;
  // `stored` is kept apart from the result because a failed read may have stored characters: the
  // return is then 0 or -1 while `buf` holds the partial text.
  const auto r = transport::read_to(fd, {reinterpret_cast<uint8_t*>(buf), static_cast<size_t>(max)}, '\r', gap, stored);
  // Terminated in every case, so a partial reply is a text too.
  buf[stored] = '\0';
  if (elapsed_us) *elapsed_us = watch.us();
  return status_of(r);
}

// The guard on `n` keeps a null `buf` out of the checksum, since the reads return -1 for one. A
// rejected reply stays in `buf`.
int32_t checked(int32_t n, const char* buf) {
  if (n > 0 && _q3k_chksum(buf) != 0) return -1;
  return n;
}

}  // namespace ctlio::serial::port

using namespace ctlio::serial::port;

CTLIO_API char* _q3k_gum_cr(char* dst, const char* src) {
  if (dst == nullptr) return nullptr;
  size_t n = src ? frame_length(src) : 0;
  // memmove, as `dst` may be `src` itself. A CR already in the text is replaced, not doubled:
  // "OK\r\n" becomes "OK\r".
  if (n) std::memmove(dst, src, n);
  dst[n] = '\r';
  dst[n + 1] = '\0';
  return dst;
}

// `dst` needs four bytes beyond the framed characters and may equal `src`, because the length is
// taken before anything is written. "AB" becomes "AB83\r".
CTLIO_API char* _q3k_gum_chksum(char* dst, const char* src) {
  if (dst == nullptr) return nullptr;
  size_t n = src ? frame_length(src) : 0;
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    std::printf("In lib _q3k_gum_chksum q is %d\n", static_cast<int>(src[i]));
    dst[i] = src[i];
    sum += static_cast<unsigned char>(src[i]);
  }
  dst[n] = to_hex_digit(sum >> 4);
  dst[n + 1] = to_hex_digit(sum);
  dst[n + 2] = '\r';
  dst[n + 3] = '\0';
  return dst;
}

CTLIO_API int32_t _q3k_chksum(const char* text) {
  if (text == nullptr) return -1;
  std::printf("In lib _q3k_chksum string is %s\n", text);
  return checksum_ok(text, frame_length(text)) ? 0 : -1;
}

CTLIO_API char HexToAscii(uint16_t value) {
  // 55 is 'A' - 10, so 10 gives 'A'. The value is not masked: 16 gives 'G'.
  return static_cast<char>(value < 10 ? '0' + value : value + 55);
}

CTLIO_API int32_t AsciiToHex(char c) {
  // The cast gives bytes above 127 the same negative value whether or not plain char is signed.
  // Digits sort below ':', so '9' gives 9 and 'A' gives 10; other characters are not rejected, and
  // 'a' gives 42.
  auto s = static_cast<signed char>(c);
  return s < ':' ? s - '0' : s - 55;
}

CTLIO_API int32_t q3k_send(int fd, const char* text) { return send_text(fd, text); }
CTLIO_API int32_t q3k_send_cs(int fd, const char* text) { return send_checksummed(fd, text); }

// The untimed reads wait as the line's VMIN and VTIME say at the call.
CTLIO_API int32_t q3k_read(int fd, char* buf, int32_t max) { return read_once(fd, buf, max, line_gap(fd)); }

CTLIO_API int32_t q3k_read_cs(int fd, char* buf, int32_t max) { return checked(q3k_read(fd, buf, max), buf); }

CTLIO_API int32_t q3k_readt(int fd, char* buf, int32_t max, int64_t* elapsed) {
  // The line's settings are read before the stopwatch in `read_to_cr` starts, so that call is not
  // counted in `elapsed`.
  return read_to_cr(fd, buf, max, line_gap(fd), elapsed);
}

CTLIO_API int32_t q3k_readt_cs(int fd, char* buf, int32_t max, int64_t* elapsed) {
  return checked(q3k_readt(fd, buf, max, elapsed), buf);
}

CTLIO_API int32_t q3k_send_read(int fd, const char* text, char* buf, int32_t max) {
  // A failed send leaves `buf` untouched. Unlike the COM exchanges, this one does not call
  // `begin_exchange`, so the line keeps its own VMIN and VTIME.
  if (send_text(fd, text) != 0) return -1;
  return q3k_read(fd, buf, max);
}

CTLIO_API int32_t q3k_send_read_cs(int fd, const char* text, char* buf, int32_t max) {
  // A text over the checksummed limit also ends here, with nothing sent; -1 does not tell that
  // from a failed read or a bad reply checksum.
  if (send_checksummed(fd, text) != 0) return -1;
  return q3k_read_cs(fd, buf, max);
}

CTLIO_API int32_t q3k_send_readt(int fd, const char* text, char* buf, int32_t max, int64_t* elapsed) {
  // `elapsed` covers the read alone and is not written when the send fails.
  if (send_text(fd, text) != 0) return -1;
  return q3k_readt(fd, buf, max, elapsed);
}

CTLIO_API int32_t q3k_send_readt_cs(int fd, const char* text, char* buf, int32_t max, int64_t* elapsed) {
  if (send_checksummed(fd, text) != 0) return -1;
  return q3k_readt_cs(fd, buf, max, elapsed);
}

CTLIO_API int32_t Get_Dll_Version(void) { return 1300; }
// Wraps modulo 65536: 1 - 2 gives 65535.
CTLIO_API uint16_t Short_Sub_2(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a - b); }
CTLIO_API float Float_Sub_2(float a, float b) { return a - b; }
CTLIO_API uint32_t FloatToHex(uint32_t bits) { return bits; }

// Each pointer may be null and is then skipped. `words` and `values` need four elements, `send` 29
// bytes and `receive` 34, NUL included.
CTLIO_API int32_t Test(uint16_t* words, float* values, char* send, char* receive) {
  if (send) std::strcpy(send, "Command String Send to Q3000");
  if (receive) std::strcpy(receive, "Command String Receive From Q3000");
  for (int i = 0; i < 4; ++i) {
    if (words) words[i] = static_cast<uint16_t>(words[i] + 1);
    if (values) values[i] += 1.0f;
  }
  return 0;
}
