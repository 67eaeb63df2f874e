// slotserial/slot5k.cpp: serial I/O modules in the controller's slots. The
// slot travels inside the command ('S' and one digit after the address).
#include <algorithm>
#include <array>
#include <initializer_list>

#include "ctlio/slotserial.h"
#include "slotserial/common.h"
#include "slotserial/twins.h"

using namespace ctlio::serial::remote;
using namespace ctlio::serial::remote::table;
using namespace ctlio::slotserial;

namespace {

// Sized for the exchange limit, so no reply can overrun them.
std::array<char, kReplyCapacity> szCmd5K{};
// Both buffers are static and reach each member through kTwin.dialect, so the calls in this family
// work on one shared pair.
std::array<char, kReplyCapacity> szRec5K{};
// Groups the command buffer, the reply buffer and the echo size that kTwin hands to the shared
// code.
const Family kFamily{szCmd5K, szRec5K, kEchoCapacity};

// Module codes are compared as 16-bit values in this family.
constexpr uint32_t kCodeMask = 0xFFFF;

// ---- module codes and their largest channels.
constexpr Channels kInputsHash[] = {{0x5030, 3}, {0x5099, 7}, {0x5046, 7}, {0x6099, 7}};
// Kept apart from kInputsHash because this code takes the '$' lead, and a row has just one lead.
constexpr Channels kInputsDollar[] = {{0x5075, 3}};
constexpr Channels kOutputs[] = {{0x5040, 1}, {0x5081, 1}, {0x5086, 3}, {0x6086, 3}};
// Holds the same codes as kInputsHash; 0x5075 is absent, so its alarm can be read but not
// connected.
constexpr Channels kAlarmConnect[] = {{0x5030, 3}, {0x5099, 7}, {0x5046, 7}, {0x6099, 7}};
constexpr Channels kAlarmRead[] = {{0x5030, 3}, {0x5075, 3}, {0x5099, 7}, {0x5046, 7}, {0x6099, 7}};
// Narrower than kAlarmRead: 0x5075 is absent, and 0x5046 stops at channel 6 although its alarm
// mode can be read up to channel 7.
constexpr Channels kAlarmSet[] = {{0x5030, 3}, {0x5099, 7}, {0x6099, 7}, {0x5046, 6}};
constexpr Channels kAlarmLimitRead[] = {{0x4046, 7}, {0x5099, 7}, {0x5046, 7},
                                        {0x6099, 7}, {0x5030, 3}, {0x5075, 3}};
// The codes here need not appear in the other alarm tables: 0x4030 occurs in this one alone, and
// 0x5075 is left out.
constexpr Channels kLatchAlarm[] = {{0x4030, 3}, {0x5030, 3}, {0x4046, 6}, {0x5046, 6}, {0x5099, 7}, {0x6099, 7}};

// A channel member's row: lead AA 'S' s 'C' c, then `tail`; the channel
// (18) and the slot digit (4) are checked.
constexpr Row channel_row(std::span<const Channels> codes, char lead, std::initializer_list<Field> tail, Expect reply,
                          Output result = {}) {
  // The channel's upper bound comes from the matched code's entry, so one row serves modules with
  // different channel counts. Word 5 is the channel and word 7 the slot. With slot 2 and channel 3
  // the fixed part reads "#AAS2C3", where AA is the address.
  Row row{codes, {Limit{5, kCodeLargest, kChannelRange}, Limit{7, 9, kValueRange}}, lead,
          {text("S"), digit(7), text("C"), digit(5)}, reply, result, kValueRange};
  // Fields are sent in the order they are appended, so the tail always follows the channel digit.
  for (const Field& f : tail) append(row, f);
  return row;
}
// Picks one letter by params[8]. The letter in front of it tells the commands apart: 'A' for mode,
// connection and limit setting, 'R' for reading a limit, 'C' for clearing the latch.
constexpr Field kSide = choice(8, 'H', 'L');

// ---- the command table.
constexpr Row kAnalogIn[] = {
    channel_row(kInputsHash, '#', {}, gt(), ranged_to(0)),
    channel_row(kInputsDollar, '$', {}, gt(), ranged_to(0)),
};
// Equal to the first row of kAnalogIn; the difference for the caller is that 0x5075 has no row
// here and is refused.
constexpr Row kAnalogInFsr = channel_row(kInputsHash, '#', {}, gt(), ranged_to(0));
// The reply is '>' and four hex digits, 1 + 4 = 5 characters. The row names no result because
// analog_in_hex parses the digits itself and turns the extreme codes into range statuses.
constexpr Row kAnalogInHex = channel_row(kInputsHash, '#', {}, gt(5));
// Every channel: lead AA 'S' s, no channel; only the slot digit is checked.
constexpr Row kAnalogInAll{kInputsHash, {Limit{7, 9, kValueRange}}, '#', {text("S"), digit(7)}, gt(), {}, kValueRange};
// The value comes from fvalues[0]; the acknowledgement is a lone '>', hence a length of 1.
constexpr Row kAnalogOut = channel_row(kOutputs, '#', {fixed(0, 7, 3, true)}, gt(1));
// The number starts at position 3, after '!' and the two address characters. The result is cleared
// once the checks pass, so a failed exchange does not leave an old reading in place.
constexpr Row kAnalogOutReadBack = channel_row(kOutputs, '$', {text("6")}, bang(), cleared(decimal_to(0, 3)));
// No field takes a value from fvalues: the command names the slot and channel and ends with "4".
constexpr Row kSetStartUp = channel_row(kOutputs, '$', {text("4")}, bang(3));
// The reply length and the number's place must agree: three characters of "!AA" and six of value
// make 9.
constexpr Row kReadStartUp = channel_row(kOutputs, '$', {text("7")}, bang(9), decimal_to(0, 3, 6));
// The seven characters are "!AA", two hex digits at 3 and two at 5, the positions
// ReadConfigurationStatus_5K relies on.
constexpr Row kConfigurationStatus = channel_row(kOutputs, '$', {text("B")}, bang(7));
// The alarm's connection follows: "*C*" (none) or an output slot and channel.
constexpr Row kSetAlarmConnect = channel_row(kAlarmConnect, '$', {text("A"), kSide, text("CS")}, bang(3));
// Three characters of "!AA" and one mode letter make 4, which is why ReadAlarmMode_5K can look at
// index 3.
constexpr Row kReadAlarmMode = channel_row(kAlarmRead, '$', {text("A"), kSide}, bang(4));
// Enable or disable the alarm; its mode letter is sent after that. Only
// the low and high alarms and three modes exist.
constexpr Row alarm_mode_row(std::initializer_list<Field> tail) {
  // Both alarm commands start from this row, so the channel, slot, side and mode checks are the
  // same for the two.
  Row row = channel_row(kAlarmSet, '$', {text("A"), kSide}, bang(3));
  append(row, Limit{8, 1, kParameter});
  // SetAlarmMode_5K uses params[9] as an index into a three-letter string, so this bound has to
  // hold before the letter is picked.
  append(row, Limit{9, 2, kParameter});
  for (const Field& f : tail) append(row, f);
  return row;
}
constexpr Row kAlarmEnable = alarm_mode_row({text("E"), choice(9, 'E', 'D')});
// Incomplete on purpose: SetAlarmMode_5K copies it and appends the mode letter before sending.
constexpr Row kAlarmMode = alarm_mode_row({});
constexpr Row kSetAlarmLimit =
    channel_row(kAlarmSet, '$', {text("A"), kSide, text("U"), fixed(0, 7, 2, true)}, bang(3));
// "!AA" and a seven-character number make the 10 characters expected; a change to one figure needs
// the other changed too.
constexpr Row kReadAlarmLimit =
    channel_row(kAlarmLimitRead, '$', {text("R"), kSide, text("U")}, bang(10), decimal_to(0, 3, 7));
constexpr Row kClearLatchAlarm = channel_row(kLatchAlarm, '$', {text("C"), kSide}, bang(3));
// Two digits follow "!AA", so 3 + 2 = 5 characters are expected.
constexpr Row kReadAlarmStatus = channel_row(kAlarmRead, '$', {text("S")}, bang(5), digits_to(8, 3, 2));

// ---- digital modules: output form, bits, the fields of the "$AASs6" and
// "$AASsL" replies and their lengths, input counters.
constexpr Digital kDigital[] = {
    {0x5079, Out::Hash, 4, 16, 15, {3, 4}, {}, {}, 9, 7, -1, false},
    {0x5024, Out::Hash, 4, 16, 15, {3, 4}, {3, 4}, {}, 9, 7, -1, false},
    {0x5048, Out::Hash, 4, 16, 15, {3, 4}, {}, {}, 9, 7, -1, false},
    {0x5088, Out::Hash, 4, 16, 15, {3, 4}, {}, {}, 9, 7, -1, false},
    {0x5071, Out::At, 4, 16, 15, {3, 4}, {7, 4}, {}, 11, 7, -1, false},
    {0x5073, Out::At, 8, 32, 31, {3, 8}, {}, {}, 11, 7, -1, false},
    {0x6073, Out::At, 8, 32, 31, {3, 8}, {}, {}, 11, 7, -1, false},
    {0x5038, Out::Hash, 2, 8, 7, {3, 2}, {5, 2}, {3, 2}, 9, 7, 7, true},
    {0x5064, Out::Hash, 2, 8, 7, {3, 2}, {5, 2}, {3, 2}, 9, 7, 7, true},
    {0x5053, Out::Hash, 2, 8, 7, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5041, Out::Hash, 2, 8, 7, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5015, Out::Hash, 2, 8, 7, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5009, Out::Hash, 2, 8, 7, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5026, Out::Hash, 2, 8, 7, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5069, Out::Hash, 2, 8, 7, {3, 2}, {5, 2}, {}, 9, 7, -1, false},
    {0x5096, Out::Hash, 2, 6, 5, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5070, Out::HashZero, 1, 4, 3, {3, 2}, {6, 1}, {4, 1}, 9, 7, 3, true},
    {0x4070, Out::HashZero, 1, 4, -1, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x4096, Out::None, 0, 0, -1, {3, 2}, {}, {}, 9, 7, -1, false},
    {0x5058, Out::None, 0, 0, -1, {}, {3, 8}, {1, 8}, 11, 9, 31, true},
    {0x6058, Out::None, 0, 0, -1, {}, {3, 8}, {1, 8}, 11, 9, 31, true},
    {0x5057, Out::None, 0, 0, -1, {}, {3, 4}, {1, 4}, 9, 7, 15, true},
    {0x5078, Out::None, 0, 0, -1, {}, {3, 4}, {1, 4}, 9, 7, 15, true},
    {0x5074, Out::None, 0, 0, -1, {}, {3, 4}, {1, 4}, 9, 7, 15, true},
    {0x5080, Out::None, 0, 0, -1, {}, {3, 2}, {1, 2}, 9, 7, 7, true},
    {0x5035, Out::None, 0, 0, -1, {}, {3, 2}, {1, 2}, 9, 7, 7, false},
};

// The twin's differences for the members the twins share.
const Twin kTwin{.dialect = {kFamily, kCodeMask},
                 .slot = true,
                 .reading_word = 8,
                 .modules = kDigital,
                 .bit_word = 8,
                 .bit_value_word = 5,
                 .bit_groups = false,
                 .range_texts = false,
                 .latch_any_code = false};

}  // namespace

// Two rows are offered and the module code decides between them: 0x5030 goes out with '#', 0x5075
// with '$'.
CTLIO_API uint16_t AnalogIn_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kAnalogIn, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t AnalogInFsr_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kAnalogInFsr, params, fvalues, sendText, replyText);
}

// The raw code is stored in params[8], the twin's reading word, and fvalues[0] is set to zero.
CTLIO_API uint16_t AnalogInHex_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return analog_in_hex(kTwin, kAnalogInHex, params, fvalues, sendText, replyText);
}

// Checks the request, makes one exchange, then splits the reply into equal fields. The values are
// gathered locally first, so the caller's array is written only when every field has parsed.
CTLIO_API uint16_t AnalogInAll_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  uint16_t st;
  // Runs the row's checks before anything is sent. Success also means the code is in kInputsHash,
  // so the lookup of the channel count below finds an entry.
  if (select(kTwin.dialect, Member(&kAnalogInAll, 1), params, fvalues, st) == nullptr) return st;
  Reply rep = exchange_row(kTwin.dialect, kAnalogInAll, params, fvalues, sendText, replyText);
  if (rep.status != kOk) return rep.status;
  // Eight (or four) 7-character fields; the module may add one character.
  const size_t n = find_code(kInputsHash, params[2] & kCodeMask)->largest + 1, fields = 1 + 7 * n;
  // Eight channels need 1 + 7 * 8 = 57 characters and four need 29, so 58 and 30 are accepted as
  // well. Any other length would put the fields out of step.
  if (rep.data.size() != fields && rep.data.size() != fields + 1) return kBadReply;
  // Eight places suffice because the largest channel in kInputsHash is 7; a code with more
  // channels would need a larger array.
  std::array<float, 8> v{};
  for (size_t k = 0; k < n; ++k) {
    // Field k starts after the '>' and k earlier fields: for k = 3 that is position 22, up to and
    // including 28.
    auto x = parse_decimal_exact(rep.data.substr(1 + 7 * k, 7));
    if (!x) return kBadReply;
    v[k] = static_cast<float>(*x);
  }
  // Only the module's own channels are copied, so a four-channel module leaves fvalues[4] and
  // beyond alone.
  std::copy_n(v.begin(), n, fvalues);
  return kOk;
}

CTLIO_API uint16_t AnalogOut_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kAnalogOut, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t AnalogOutReadBack_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kAnalogOutReadBack, params, fvalues, sendText, replyText);
}

// The 5 is where the format byte starts, directly after the two range digits at 3 and 4. The range
// goes to params[8] and the format to params[9].
CTLIO_API uint16_t ReadConfigurationStatus_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return read_configuration_status(kTwin, kConfigurationStatus, 5, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetStartUpValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kSetStartUp, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadStartUpValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kReadStartUp, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetAlarmConnect_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  // params[9] is read below, before run gets to check anything, so null must be caught here.
  if (params == nullptr) return kParameter;
  // A copy, because the rest of the command depends on this call's parameters.
  Row row = kSetAlarmConnect;
  // The value 100 stands for no connection and gives "CS*C*". Otherwise output slot 2 and channel
  // 1 give "CS2C1"; both forms fill the same three places.
  if (params[9] == 100) {
    append(row, text("*C*"));
  } else {
    // A connection names an output slot digit and an output channel digit.
    append(row, Limit{9, 9, kParameter});
    // The channel is sent as one hex digit, so 15 is the most it can express.
    append(row, Limit{10, 15, kParameter});
    append(row, digit(9));
    append(row, text("C"));
    append(row, hex(10, 1));
  }
  return run(kTwin.dialect, row, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadAlarmMode_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  uint16_t st;
  // The row is checked first, and a refused request returns its own status without an exchange.
  if (select(kTwin.dialect, Member(&kReadAlarmMode, 1), params, fvalues, st) == nullptr) return st;
  Reply rep = exchange_row(kTwin.dialect, kReadAlarmMode, params, fvalues, sendText, replyText);
  if (rep.status != kOk) return rep.status;
  // The numbers 0, 1 and 2 match the letter order "DML" in SetAlarmMode_5K, so a mode read here
  // can be passed back there unchanged.
  switch (rep.data[3]) {
    case 'D': params[9] = 0; return kOk;
    case 'M': params[9] = 1; return kOk;
    case 'L': params[9] = 2; return kOk;
    default: return kBadReply;
  }
}

// Needs two exchanges in this order: enable or disable, then the mode letter. The second is sent
// only after the first was acknowledged, and it is sent for mode 0 too.
CTLIO_API uint16_t SetAlarmMode_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  uint16_t st;
  if (select(kTwin.dialect, Member(&kAlarmEnable, 1), params, fvalues, st) == nullptr) return st;
  Reply first = exchange_row(kTwin.dialect, kAlarmEnable, params, fvalues, sendText, replyText, 0, false);
  // A malformed reply keeps its own status; every other failure of the first command is reported
  // as kEnableFailed, which tells the caller that the mode letter was not sent.
  if (first.status == kBadReply) return kBadReply;
  if (first.status != kOk) return kEnableFailed;
  Row mode = kAlarmMode;
  // Mode 0 gives "D", 1 gives "M" and 2 gives "L". The view points into a string literal, so it
  // stays valid while the row is in use.
  append(mode, text(std::string_view("DML").substr(params[9], 1)));
  return exchange_row(kTwin.dialect, mode, params, fvalues, sendText, replyText).status;
}

CTLIO_API uint16_t SetAlarmLimitValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kSetAlarmLimit, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadAlarmLimitValue_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kReadAlarmLimit, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ClearLatchAlarm_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kClearLatchAlarm, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadAlarmStatus_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kReadAlarmStatus, params, fvalues, sendText, replyText);
}

// The digital members, shared with the 42000-series twin.
CTLIO_API uint16_t DigitalOut_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return digital_out(kTwin, params, fvalues, sendText, replyText);
}

// The bit number is in params[8] and its value in params[5], the word that holds the whole output
// data in DigitalOut_5K.
CTLIO_API uint16_t DigitalBitOut_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return digital_bit_out(kTwin, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DigitalOutReadBack_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return digital_out_read_back(kTwin, params, fvalues, sendText, replyText);
}

// The inputs arrive in params[5], unlike the latch and counter readings, which go to params[8].
CTLIO_API uint16_t DigitalIn_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return digital_in(kTwin, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DigitalInCounterRead_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return digital_in_counter_read(kTwin, params, fvalues, sendText, replyText);
}

// A module may have counters that can be read but not cleared: 0x5035 counts on channels 0 to 7,
// yet this call refuses it.
CTLIO_API uint16_t ClearDigitalInCounter_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return clear_digital_in_counter(kTwin, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DigitalInLatch_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return digital_in_latch(kTwin, params, fvalues, sendText, replyText);
}

// Since latch_any_code is false here, the module must be in kDigital with its clears flag set;
// having a latch field is not enough.
CTLIO_API uint16_t ClearDigitalInLatch_5K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return clear_digital_in_latch(kTwin, params, fvalues, sendText, replyText);
}
