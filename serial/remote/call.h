// serial/remote/call.h: the one calling mechanism of the ASCII-protocol
// module families (remote modules on COM ports, serial modules in slots).
//
// Every family member has the form
//   status = f(params, fvalues, sendText, replyText)
// where params[0..6] are: COM port, module address, module code, checksum
// flag, character time-out, channel or main value, echo flag. The word type
// differs between families (16-bit for the remote modules, 32-bit for the
// slot modules), so everything that reads params is a template on the word.
//
// A member does only what is its own:
//   1. check the module code against its table (status 17) and its channel
//      or options (18, 13, 4, ...) before anything is sent;
//   2. build the command with Command (address digits, channel digit, hex and
//      decimal fields; a field that would not fit or a byte outside printable
//      ASCII marks the command bad, and the member returns its status);
//   3. call Call::exchange() with the expected reply (first character and data
//      length without the checksum characters);
//   4. convert the reply's data with the parsers of serial/remote/text.h.
// A member that is one command and one reply says all of this as a row of
// its family's command table (serial/remote/command_table.h) instead.
//
// Call::exchange() stores the command in the family's static command
// buffer, makes the echo copies (bounded by the family's echo capacity),
// runs Send_Receive_Cmd into the family's static reply buffer (sized for the
// exchange limit of 250 characters), strips the checksum characters, checks
// the first character and the length, and returns the exchange status
// (1, 2, 15), 12 for a wrong reply, or 0 with the reply data.
//
// Not re-entrant: the buffers are the family's static ones, as documented in
// the public headers. The exchange can be replaced in-process (fuzzing).
//
// Reuse by another family (e.g. the slot serial modules, 32-bit params,
// 512-byte buffers): define a Family over that unit's static buffers, build
// a Call from link_of(params) (a uint32_t* works as it is), put the slot
// digit into the Command like any other field, and use exchange() and the
// parsers unchanged. Status 1, 2 and 15 come from the exchange as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace ctlio::serial::remote {

// Status words of the mechanism itself: what exchange() and the command
// table return, the same in every family on it. Each family header lists
// these together with its own words (serial/remote/family.h,
// slotserial/common.h); no other file defines a status word.
inline constexpr uint16_t kOk = 0;
inline constexpr uint16_t kExchangeFailed = 1;     // also: the reply buffer is too small
inline constexpr uint16_t kBadReply = 12;          // wrong first character, length or content
inline constexpr uint16_t kParameter = 13;         // an address above 255, a null array
inline constexpr uint16_t kCodeUnsupported = 17;   // module code not in the member's table
inline constexpr uint16_t kUnderRange = 19;        // the reading's under-range text
inline constexpr uint16_t kOverRange = 20;         // the reading's over-range text

inline constexpr size_t kReplyCapacity = 251;  // 250 characters and the NUL

// A family's static buffers and the size of its callers' echo buffers.
// The exchange writes up to 251 bytes into `reply`: a family whose
// documented reply buffer is smaller (80 bytes) keeps a 251-byte one all the
// same; exchange() refuses to run on a smaller one (status 1). A command
// that does not fit `command` is never sent cut (the member's bad status).
struct Family {
  std::span<char> command;
  std::span<char> reply;
  size_t echo_capacity;     // bytes of sendText and replyText (NUL included)
};

// The raw exchange: Send_Receive_Cmd unless replaced.
using ExchangeFn = uint16_t (*)(uint8_t port, const char* command, char* reply, uint16_t timeout,
                                uint16_t checksum);
void set_exchange(ExchangeFn fn);  // nullptr: back to Send_Receive_Cmd

// The link words of a call, whatever the width of the params words.
struct Link {
  uint8_t port = 0;
  uint8_t address = 0;
  uint16_t code = 0;
  uint16_t checksum = 0;
  uint16_t timeout = 0;
  bool echo = false;
  bool address_ok = true;  // the address fits its two hex digits
};

// `whole_address`: the address word must be 0 to 255 (a larger one is
// refused with 13, never cut to another module's address); false takes its
// low 8 bits, for families whose address word is defined that way.
template <class Word>
Link link_of(const Word* params, bool whole_address = true) {
  // A port word beyond a byte names no COM port: port 0 makes the exchange
  // refuse it (2), instead of its low byte reaching another port's modules.
  return Link{params[0] <= 0xFF ? static_cast<uint8_t>(params[0]) : uint8_t{0}, static_cast<uint8_t>(params[1]),
              static_cast<uint16_t>(params[2]), static_cast<uint16_t>(params[3]),
              static_cast<uint16_t>(params[4]), params[6] == 1, !whole_address || params[1] <= 0xFF};
}

// A command text: class character, address digits, then fields (at most
// 250 characters, the exchange's limit: a HART pass-through frame needs
// nearly all of it). Bounded;
// anything that does not fit, or any byte that is not printable ASCII,
// makes it bad (ok() false) instead of cutting it.
class Command {
 public:
  Command() = default;
  Command(char lead, uint8_t address);  // "#" + "AA"
  Command& put(char c);
  Command& put(std::string_view s);
  Command& digit(unsigned v);                    // '0' + v, v 0 to 9
  Command& hex(uint32_t v, int digits);          // upper case, exactly `digits` (v must fit)
  Command& dec(uint32_t v, int digits);          // zero-padded, exactly `digits` (v must fit)
  Command& zero_plus(unsigned v);                // '0' + v, any printable character (':' for 10)
  void fail() { ok_ = false; }
  bool ok() const { return ok_; }
  std::string_view text() const { return {buf_.data(), n_}; }

 private:
  std::array<char, kReplyCapacity> buf_{};
  size_t n_ = 0;
  bool ok_ = true;
};

// What a reply must look like: first character (0 for no check) and data
// length without the checksum characters (-1 for no check).
struct Expect {
  char lead = 0;
  int length = -1;
};
constexpr Expect bang(int length = -1) { return {'!', length}; }
constexpr Expect gt(int length = -1) { return {'>', length}; }
constexpr Expect any_lead(int length = -1) { return {0, length}; }

// One exchange's outcome.
struct Reply {
  uint16_t status = 0;      // 0, the exchange status (1, 2, 15) or 12
  std::string_view data;    // reply without checksum characters (valid when status is 0)
  // Character i of the data, NUL beyond its end.
  char at(size_t i) const { return i < data.size() ? data[i] : '\0'; }
};

class Call {
 public:
  Call(const Family& family, const Link& link, char* send_text, char* reply_text)
      : family_(family), link_(link), send_(send_text), reply_(reply_text) {}

  const Link& link() const { return link_; }
  bool checksum() const { return link_.checksum != 0; }

  // Echo of the main command before any exchange: copies it into sendText
  // and empties replyText (when the echo flag is 1).
  void echo_command(const Command& c);
  // One exchange. `echo` copies the command and the reply into the caller's
  // echo buffers (the main exchange of a member); preliminary exchanges pass
  // false. A bad command is never sent: `bad_status` is returned for it.
  Reply exchange(const Command& c, Expect expect, uint16_t bad_status, bool echo = true);

 private:
  const Family& family_;
  Link link_;
  char* send_;
  char* reply_;
};

// Membership in a table of module codes.
constexpr bool one_of(uint16_t code, std::initializer_list<uint16_t> codes) {
  for (uint16_t c : codes)
    if (c == code) return true;
  return false;
}

}  // namespace ctlio::serial::remote
