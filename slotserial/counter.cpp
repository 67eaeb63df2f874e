// slotserial/counter.cpp: counter/frequency modules. 0x3033, 0x42063 and
// 0x42028 are addressed like remote modules ("#AA" and the channel); the
// slot module 0x5033 takes 'S', the slot and 'C', the channel. The unit
// shares the 42000-series buffers.
#include <array>

#include "ctlio/slotserial.h"
#include "slotserial/common.h"
#include "serial/remote/command_table.h"

using namespace ctlio::serial::remote;
using namespace ctlio::serial::remote::table;
using namespace ctlio::slotserial;

namespace {

// Selects the 'S' and 'C' framing. Code that branches on the framing compares params[2] with this
// value.
constexpr uint32_t kSlotModule = 0x5033;

bool remote_style(uint32_t code) { return code == 0x3033 || code == 0x42063 || code == 0x42028; }

// Code and channel checks; `largest_remote` is the remote-style limit.
uint16_t check(const uint32_t* params, bool remote_ok, bool slot_ok, uint32_t largest_remote = 1) {
  const uint32_t code = params[2];
  const bool slot = code == kSlotModule;
  // The slot module depends on slot_ok alone; any other code needs both remote_ok and a match in
  // remote_style. The code is tested first because the channel limit below depends on it.
  if (!(slot ? slot_ok : remote_ok && remote_style(code))) return kCodeUnsupported;
  // Channels run 0 to 7 on the slot module and 0 to 1 on the remote-style ones, as no caller here
  // passes another largest_remote.
  if ((params[5] & 0xFFFF) != params[5] || params[5] > (slot ? 7u : largest_remote)) return kCounterChannel;
  if (slot && params[7] > 15) return kValueRange;  // one hex digit
  return kOk;
}

// ---- the command table of the single-command members. Remote-style
// modules take "$AA" and the command; the slot module 'S', the slot digit,
// 'C' and the channel digit first (hex digits, slot 0 to 15).
constexpr Code kRemoteStyle[] = {{0x3033, 1}, {0x42063, 1}, {0x42028, 1}};
// 0x42028 is absent here, so the status read has no row for it although the status set, built on
// kRemoteStyle, does.
constexpr Code kRemoteStatus[] = {{0x3033, 1}, {0x42063, 1}};
constexpr Code kSlotCounter[] = {{kSlotModule, 7}};
constexpr Code kOverflowModule[] = {{0x42028}};
constexpr Limit kChannel{5, kCodeLargest, kCounterChannel};
// Word 7 is sent as a single hex digit, hence the limit of 15; the status digit in word 8 goes out
// in decimal, hence its limit of 9.
constexpr Limit kSlot{7, 15, kValueRange};
constexpr Limit kStatusDigit{8, 9, kValueRange};
// The channel changes sides between the two framings: channel 1 gives "$AA61" on a remote-style
// module, while slot 3, channel 2 gives "$AAS3C26", with the command digit last.
constexpr Row kClear[] = {
    {kRemoteStyle, {kChannel}, '$', {text("6"), hex(5, 1)}, bang(3), {}, kValueRange},
    {kSlotCounter, {kChannel, kSlot}, '$', {text("S"), hex(7, 1), text("C"), hex(5, 1), text("6")}, bang(3), {},
     kValueRange},
};
// The new status digit is the last character in both rows: "$AA5", channel, status for the remote
// style, and the slot and channel head, "5", status for the slot module.
constexpr Row kSetStatus[] = {
    {kRemoteStyle, {kChannel, kStatusDigit}, '$', {text("5"), digit(5), digit(8)}, bang(3), {}, kValueRange},
    {kSlotCounter, {kChannel, kSlot, kStatusDigit}, '$',
     {text("S"), hex(7, 1), text("C"), hex(5, 1), text("5"), digit(8)}, bang(3), {}, kValueRange},
};
// The status is the one hex digit at index 3 of a four-character reply, just after '!' and the two
// address characters, and goes to params[8], the word SetCounterStatus takes it from.
constexpr Row kReadStatus[] = {
    {kRemoteStatus, {kChannel}, '$', {text("5"), digit(5)}, bang(4), hex_digit_to(8, 3), kValueRange},
    {kSlotCounter, {kChannel, kSlot}, '$', {text("S"), hex(7, 1), text("C"), hex(5, 1), text("5")}, bang(4),
     hex_digit_to(8, 3), kValueRange},
};
// No limits are listed because the command carries neither a channel nor a slot.
constexpr Row kReadOverflow{kOverflowModule, {}, '$', {text("7")}, bang(5), hex_digit_to(8, 3), kValueRange};

Dialect dialect() { return {series_family()}; }

uint8_t address(const uint32_t* params) { return static_cast<uint8_t>(params[1]); }
// Only the low byte counts, so 0x102 in params[8] means mode 2.
uint32_t mode_of(const uint32_t* params) { return params[8] & 0xFF; }

// "#AAS%X" / "#AAS%XC%X"
Command slot_head(char lead, const uint32_t* params, bool channel) {
  // Slot and channel each get one hex digit, so callers must have bounded them first. Slot 11 and
  // channel 3 append "SBC3" to the lead and address; without a channel the head stops at "SB".
  Command c(lead, address(params));
  c.put('S').hex(params[7], 1);
  if (channel) c.put('C').hex(params[5], 1);
  return c;
}

using Convert = std::optional<uint32_t> (*)(std::string_view);

// One value of 8 or 11 characters after '>' (data length 9 or 12).
uint16_t single_value(std::string_view data, Convert convert, uint32_t& out) {
  // `out` is written only after the length and the conversion pass, so a bad reply leaves the
  // caller's word as it was.
  if (data.size() != 9 && data.size() != 12) return kBadReply;
  auto v = convert(data.substr(1));
  if (!v) return kBadReply;
  out = *v;
  return kOk;
}

// Eight fields of `width` characters from index `at`.
uint16_t eight_fields(std::string_view data, size_t at, size_t width, Convert convert, uint32_t* out) {
  // The values collect in a local array so that one bad field leaves `out` untouched. The caller
  // must have checked that data holds at + 8 * width characters, because substr throws when its
  // start lies past the end.
  std::array<uint32_t, 8> v{};
  for (size_t k = 0; k < 8; ++k) {
    auto x = convert(data.substr(at + k * width, width));
    if (!x) return kBadReply;
    v[k] = *x;
  }
  std::copy(v.begin(), v.end(), out);
  return kOk;
}

// The counts of an all-channel reply: '>' and eight 8- or 11-character fields.
uint16_t all_counts(std::string_view data, Convert narrow, Convert wide, uint32_t* out) {
  // The length picks the layout: 1 + 8 * 8 = 65 characters or 1 + 8 * 11 = 89. Any other length is
  // a bad reply, which also meets the precondition of eight_fields.
  if (data.size() == 65) return eight_fields(data, 1, 8, narrow, out);
  if (data.size() == 89) return eight_fields(data, 1, 11, wide, out);
  return kBadReply;
}

// The slot module path of ReadCounter and ReadUpDownDirPulse: one command by mode.
uint16_t slot_reading(uint32_t* params, char* s, char* r, Convert convert) {
  // Expects a mode of 0 to 2 and a checked slot and channel. Mode 0 sends the bare head, mode 1
  // adds 'R' and mode 2 adds 'V'. Modes 0 and 1 bring one value for params[9]; mode 2 brings two
  // fields. `convert` decides whether signs are accepted.
  const uint32_t mode = mode_of(params);
  Command c = slot_head('#', params, true);
  if (mode == 1) c.put('R');
  if (mode == 2) c.put('V');
  Call call = series_call(params, s, r);
  Reply rep = call.exchange(c, gt(), kValueRange);
  if (rep.status != kOk) return rep.status;
  if (mode != 2) return single_value(rep.data, convert, params[9]);
  size_t first, second;
  // 13 characters are '>' plus fields of 4 and 8; 18 are '>' plus fields of 6 and 11.
  if (rep.data.size() == 13) {
    first = 4;
    second = 8;
  } else if (rep.data.size() == 18) {
    first = 6;
    second = 11;
  } else {
    return kBadReply;
  }
  auto a = convert(rep.data.substr(1, first)), b = convert(rep.data.substr(1 + first, second));
  if (!a || !b) return kBadReply;
  // The short leading field goes to params[10] and the long one to params[9], where the other
  // modes put their value. Both have been converted by now, so a bad reply never stores just one.
  params[10] = *a;
  params[9] = *b;
  return kOk;
}

// The slot module path of the all-channel counters, with the overflow
// counts of mode 1 from a second command.
uint16_t slot_all(uint32_t* params, char* s, char* r, Convert convert) {
  // One Call serves both exchanges. The first reply's counts wait in a local array until the
  // second has been read, so a failure in either leaves params unchanged. Mode 1 fills params[9]
  // to params[24], the other modes params[9] to params[16].
  Call call = series_call(params, s, r);
  Reply rep = call.exchange(slot_head('#', params, false), gt(), kValueRange);
  if (rep.status != kOk) return rep.status;
  std::array<uint32_t, 8> counts{};
  if (uint16_t st = all_counts(rep.data, convert, convert, counts.data()); st != kOk) return st;
  if (mode_of(params) == 1) {
    Command second = slot_head('$', params, false);
    second.put('7');
    Reply rep2 = call.exchange(second, bang(), kValueRange, false);
    if (rep2.status != kOk) return rep2.status;
    // After the three characters of '!' and the address come eight fields of 4 (3 + 32 = 35) or of
    // 6 (3 + 48 = 51). Width 0 marks any other length.
    size_t width = rep2.data.size() == 35 ? 4 : rep2.data.size() == 51 ? 6 : 0;
    if (width == 0) return kBadReply;
    std::array<uint32_t, 8> extra{};
    if (uint16_t st = eight_fields(rep2.data, 3, width, convert, extra.data()); st != kOk) return st;
    std::copy(extra.begin(), extra.end(), params + 17);
  }
  std::copy(counts.begin(), counts.end(), params + 9);
  return kOk;
}

}  // namespace

// The slot module gets its reading from one command in slot_reading. Remote-style modules always
// send the plain reading first, then a second command in modes 1 and 2 whose result goes to
// params[10].
CTLIO_API uint16_t ReadCounter(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  if (uint16_t st = check(params, true, true); st != kOk) return st;
  const uint32_t mode = mode_of(params);
  if (mode > 2) return kCounterChannel;
  if (params[2] == kSlotModule) return slot_reading(params, sendText, replyText, parse_count);
  Call call = series_call(params, sendText, replyText);
  Command c('#', address(params));
  c.hex(params[5], 1);
  Reply rep = call.exchange(c, gt(9), kValueRange);
  if (rep.status != kOk) return rep.status;
  auto count = parse_count(rep.data.substr(1));
  if (!count) return kBadReply;
  uint32_t second = 0;
  if (mode != 0) {
    // Mode 1 clears the counter after the reading, mode 2 reads its overflow.
    Command c2('$', address(params));
    c2.put(mode == 1 ? '6' : '7').hex(params[5], 1);
    Reply rep2 = call.exchange(c2, bang(), kValueRange, false);
    if (rep2.status != kOk) return rep2.status;
    if (mode == 1) {
      if (rep2.data.size() != 3 && rep2.data.size() != 4) return kBadReply;
      // In mode 1 params[10] carries no count; 1 reports that the clear was acknowledged.
      second = 1;
    } else {
      // The overflow is the single hex digit after '!' and the address. A reply of another length
      // takes the same -1 path as a character that is no digit.
      int d = rep2.data.size() == 4 ? from_hex_digit(rep2.data[3]) : -1;
      if (d < 0) return kBadReply;
      second = static_cast<uint32_t>(d);
    }
  }
  // Stored only after both exchanges have passed, so a failed second command leaves params[9] and
  // params[10] as they were. Mode 0 never touches params[10].
  params[9] = *count;
  if (mode != 0) params[10] = second;
  return kOk;
}

CTLIO_API uint16_t ReadUpDownDirPulse(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  const uint32_t code = params[2];
  // Both codes go on to slot_reading and its slot framing, so the limits of channel 7 and slot 15
  // below apply to 0x42028 too.
  if (code != kSlotModule && code != 0x42028) return kCodeUnsupported;
  if (params[5] > 7) return kCounterChannel;
  if (params[7] > 15) return kValueRange;
  if (mode_of(params) > 2) return kCounterChannel;
  return slot_reading(params, sendText, replyText, parse_signed);
}

CTLIO_API uint16_t ReadUpDownDirPulse_All(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  // Only the slot module passes. check also bounds params[5], so callers must keep that word
  // within 0 to 7 even though the command names no channel.
  if (uint16_t st = check(params, false, true); st != kOk) return st;
  if (mode_of(params) > 2) return kCounterChannel;
  return slot_all(params, sendText, replyText, parse_signed);
}

CTLIO_API uint16_t ReadCounter_All(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  const uint32_t code = params[2];
  if (code != 0x42063 && code != 0x42028 && code != kSlotModule) return kCodeUnsupported;
  if (mode_of(params) > 2) return kCounterChannel;
  if (code == kSlotModule) {
    if (params[7] > 15) return kValueRange;
    return slot_all(params, sendText, replyText, parse_count);
  }
  Call call = series_call(params, sendText, replyText);
  Reply rep = call.exchange(Command('#', address(params)), gt(), kValueRange);
  if (rep.status != kOk) return rep.status;
  // On this path 8-character fields must be unsigned while 11-character ones may carry a sign:
  // "-0000000005" is stored as 0xFFFFFFFB. The slot path above refuses negative counts at either
  // width.
  return all_counts(rep.data, parse_count, parse_signed, params + 9);
}

CTLIO_API uint16_t ReadFreq(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  if (uint16_t st = check(params, true, true); st != kOk) return st;
  Command c;
  if (params[2] == kSlotModule) {
    c = slot_head('#', params, true);
  } else {
    c = Command('#', address(params));
    c.hex(params[5], 1);
  }
  Call call = series_call(params, sendText, replyText);
  // fvalues[0] is cleared before the exchange and not written again; the frequency itself goes to
  // params[9] as an integer.
  fvalues[0] = 0.0f;
  Reply rep = call.exchange(c, gt(), kValueRange);
  if (rep.status != kOk) return rep.status;
  // single_value would also take an 11-character field, which only the slot module may send here.
  if (params[2] != kSlotModule && rep.data.size() != 9) return kBadReply;
  return single_value(rep.data, parse_signed, params[9]);
}

CTLIO_API uint16_t ReadFreq_All(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  if (uint16_t st = check(params, false, true); st != kOk) return st;
  Call call = series_call(params, sendText, replyText);
  Reply rep = call.exchange(slot_head('#', params, false), gt(), kValueRange);
  if (rep.status != kOk) return rep.status;
  return all_counts(rep.data, parse_count, parse_count, params + 9);
}

// This member and the three below hold no protocol code; their framing, limits and reply layout
// are in the rows above, and that is where a new module code is added.
CTLIO_API uint16_t ClearCounter(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kClear, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetCounterStatus(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kSetStatus, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadCounterStatus(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kReadStatus, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadCNTOverflow(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kReadOverflow, params, fvalues, sendText, replyText);
}
