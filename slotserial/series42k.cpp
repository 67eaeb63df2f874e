// slotserial/series42k.cpp: the 42000-series modules, addressed by COM port
// and module address alone; the channel follows the address.
#include <algorithm>
#include <array>

#include "ctlio/slotserial.h"
#include "serial/remote/read_back.h"
#include "serial/remote/readings.h"
#include "slotserial/common.h"
#include "slotserial/twins.h"

using namespace ctlio::serial::remote;
using namespace ctlio::serial::remote::table;
using namespace ctlio::slotserial;

namespace {

// Shared with the counter unit; sized for the exchange limit.
std::array<char, kReplyCapacity> szCmd5K{};
std::array<char, kReplyCapacity> szRec5K{};
// Ties the two buffers to the echo limit. The buffers have kReplyCapacity characters, but the
// callers' sendText and replyText hold only kEchoCapacity, which is why that limit is passed
// separately.
const Family kFamily{szCmd5K, szRec5K, kEchoCapacity};

// A module whose commands carry no channel.
constexpr uint32_t kNoChannel = 0xFFFFFFFF;

// Code and channel checks of an output member; 0 when both pass.
uint16_t check(std::span<const Channels> table, const uint32_t* params) {
  const Channels* m = find_code(table, params[2]);
  if (m == nullptr) return kCodeUnsupported;
  // kNoChannel is the largest 32-bit value, so for modules listed with it this test passes
  // whatever params[5] holds.
  if (params[5] > m->largest) return kChannelRange;
  return kOk;
}

Command channel_head(char lead, const uint32_t* params) {
  Command c(lead, static_cast<uint8_t>(params[1]));
  c.zero_plus(params[5]);  // channel 12 goes out as '<'
  return c;
}

// ---- analog inputs.
constexpr Channels kInputs[] = {{0x42030, 3}, {0x42056, 6}, {0x42067, 2}, {0x42099, 20},
                                {0x42046, 7}, {0x64056, 7}, {0x64046, 7}, {0x64084, 7}};
// Has 0x42084 on top of the codes in kInputs. The hex row uses this table too, so that module is
// listed for the Fsr, hex and all-channel reads but not for the plain one.
constexpr Channels kInputsFsr[] = {{0x42030, 3}, {0x42056, 6}, {0x42067, 2}, {0x42099, 20},
                                   {0x42046, 7}, {0x42084, 7}, {0x64056, 7}, {0x64046, 7}};
// Every channel of the all-channel reply.
constexpr Channels kInputsAll[] = {{0x42030, 3}, {0x42056, 6}, {0x42067, 2}, {0x42099, 20},
                                   {0x42046, 7}, {0x42084, 7}, {0x64056, 7}, {0x64046, 7}};

// Decimal fields, each led by its sign.
uint16_t all_decimal(std::string_view data, size_t channels, float* out) {
  // 21 entries fit the largest module, 0x42099 with channels 0 to 20. A bigger module in
  // kInputsAll needs a bigger array here and in AnalogInAll_42K.
  std::array<float, 21> v{};
  uint16_t status = kOk;
  size_t n = 0, p = 1;
  while (p < data.size()) {
    // The search starts one past p so that a field's own sign doesn't end it. ">+01.234-00.500"
    // splits into "+01.234" and "-00.500".
    size_t end = p + 1;
    while (end < data.size() && data[end] != '+' && data[end] != '-') ++end;
    // Tested before the store below, so a reply with more fields than the module has channels
    // can't run past the array.
    if (n >= channels) return kBadReply;
    std::string field(data.substr(p, end - p));
    // "-0000" marks a reading under range and is turned into -9999, while "+9999" keeps its value.
    // Either one changes the status but not the flow: the readings are still stored, and if both
    // markers occur the later one sets the status.
    if (field.starts_with("-0000")) {
      field.replace(0, 5, "-9999");
      status = kUnderRange;
    } else if (field.starts_with("+9999")) {
      status = kOverRange;
    }
    auto x = parse_decimal_exact(field);
    if (!x) return kBadReply;
    v[n++] = static_cast<float>(*x);
    p = end;
  }
  if (n == 0) return kBadReply;
  // Reached only when every field has parsed. A reply with fewer fields than channels is accepted,
  // and the remaining entries of `out` keep their old values.
  std::copy_n(v.begin(), n, out);
  return status;
}

// ---- analog outputs.
constexpr Channels kOut[] = {{0x42067, kNoChannel}, {0x42047, kNoChannel}, {0x42040, 2}, {0x42086, 3},
                             {0x64086, 3}, {0x42081, 2}, {0x42090, 7}, {0x64090, 7}};
// Both AnalogOutHex_42K and AnalogOutFsr_42K check against this table, so a code added here needs
// a branch in the hex member that suits its digit count.
constexpr Channels kOutRaw[] = {{0x42040, 2}, {0x42081, 2}, {0x42090, 7}, {0x64090, 7}};
// Read-backs: every output module, and the modules with raw and percent values.
constexpr ReadBackModule kReadBack[] = {{0x42067, ReadBackForm::SetValue}, {0x42047, ReadBackForm::NoChannel},
                                        {0x42040, ReadBackForm::Channel, 2},  {0x42081, ReadBackForm::Channel, 2},
                                        {0x42086, ReadBackForm::Channel, 3},  {0x64086, ReadBackForm::Channel, 3},
                                        {0x42090, ReadBackForm::Channel, 7},  {0x64090, ReadBackForm::Channel, 7}};
// Lists the same four modules and channel limits as kOutRaw, so what can be written in hex or
// percent can be read back the same way.
constexpr ReadBackModule kReadBackRaw[] = {{0x42040, ReadBackForm::Channel, 2}, {0x42081, ReadBackForm::Channel, 2},
                                           {0x42090, ReadBackForm::Channel, 7}, {0x64090, ReadBackForm::Channel, 7}};
constexpr Channels kStartUp[] = {{0x42086, 3}, {0x64086, 3}, {0x42090, 7}, {0x64090, 7}};

// AnalogOutReadBack*: type in params[5], channel in params[7].
uint16_t read_back(std::span<const ReadBackModule> table, uint32_t* params, float* fvalues, char* s, char* r, int length) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  Command c;
  // Builds the command into c or returns a status. It runs before the Call exists, so an
  // unsupported module or bad channel causes no exchange.
  if (uint16_t st = read_back_command(table, params[2], params, c); st != kOk) return st;
  Call call = series_call(params, s, r);
  // Cleared after the parameter checks but before the exchange: a failed exchange leaves 0 and not
  // an old reading, while a refused parameter leaves the caller's value alone.
  fvalues[0] = 0.0f;
  Reply rep = call.exchange(c, bang(length), kParameter);
  if (rep.status != kOk) return rep.status;
  // The value follows '!' and the address, so "!01+05.000" gives 5. The size test keeps substr
  // from being called past the end of a shorter reply.
  auto v = rep.data.size() > 3 ? parse_decimal_exact(rep.data.substr(3)) : std::nullopt;
  if (!v) return kBadReply;
  fvalues[0] = static_cast<float>(*v);
  return kOk;
}

// ---- digital modules: outputs ('@' and the data digits), the fields of
// the "$AA6" and "$AAL" replies (the latch reply has the inputs' layout) and
// their lengths, input counters.
constexpr Digital kDigital[] = {
    {0x42079, Out::At, 4, 16, 15, {1, 4, 0xFFFF}, {}, {}, 7, 7, -1, false},
    {0x42088, Out::At, 4, 16, 15, {1, 4, 0xFFFF}, {}, {}, 7, 7, -1, false},
    {0x42023, Out::At, 4, 16, 15, {1, 4, 0xFFFF}, {}, {}, 7, 7, -1, false},
    {0x42048, Out::At, 4, 16, 15, {}, {}, {}, 7, 7, -1, false},
    {0x42073, Out::At, 8, 32, 31, {1, 8, 0xFFFFFFFF}, {}, {}, 9, 9, -1, false},
    {0x42038, Out::At, 2, 8, 7, {1, 2, 0xFF}, {3, 2, 0xFF}, {3, 2, 0xFF}, 7, 7, 7, true},
    {0x42064, Out::At, 2, 8, 7, {1, 2, 0xFF}, {3, 2, 0xFF}, {3, 2, 0xFF}, 7, 7, 7, true},
    {0x42053, Out::At, 2, 8, 7, {1, 2, 0xFF}, {}, {}, 7, 7, -1, false},
    {0x42041, Out::At, 2, 8, 7, {1, 2, 0xFF}, {}, {}, 7, 7, -1, false},
    {0x42015, Out::At, 2, 8, 7, {1, 2, 0xFF}, {}, {}, 7, 7, -1, false},
    {0x42009, Out::At, 2, 8, 7, {1, 2, 0xFF}, {}, {}, 7, 7, -1, false},
    {0x42026, Out::At, 2, 8, 7, {1, 2, 0xFF}, {}, {}, 7, 7, -1, false},
    {0x42096, Out::At, 2, 6, 5, {1, 2, 0x3F}, {}, {}, 7, 7, -1, false},
    {0x42070, Out::At, 1, 4, 3, {1, 2, 0x0F}, {3, 2, 0x0F}, {3, 2, 0x0F}, 7, 7, 3, true},
    {0x42058, Out::None, 0, 0, -1, {}, {1, 8, 0xFFFFFFFF}, {1, 8, 0xFFFFFFFF}, 9, 9, 31, true},
    {0x42057, Out::None, 0, 0, -1, {}, {1, 4, 0xFFFF}, {1, 4, 0xFFFF}, 7, 7, 15, true},
    {0x42078, Out::None, 0, 0, -1, {}, {1, 4, 0xFFFF}, {1, 4, 0xFFFF}, 7, 7, 15, true},
    {0x42074, Out::None, 0, 0, -1, {}, {1, 4, 0xFFFF}, {1, 4, 0xFFFF}, 7, 7, 15, true},
    {0x42080, Out::None, 0, 0, -1, {}, {1, 2, 0xFF}, {1, 2, 0xFF}, 7, 7, 7, true},
    {0x42035, Out::None, 0, 0, -1, {}, {1, 2, 0xFF}, {1, 2, 0xFF}, 7, 7, 7, true},
    {0x42025, Out::None, 0, 0, -1, {}, {1, 2, 0xFF}, {1, 2, 0xFF}, 7, 7, 7, true},
};

// The twin's differences for the members the twins share.
const Twin kTwin{.dialect = {kFamily},
                 .slot = false,
                 .reading_word = 7,
                 .modules = kDigital,
                 .bit_word = 7,
                 .bit_value_word = 8,
                 .bit_groups = true,
                 .range_texts = true,
                 .latch_any_code = true};

// ---- the command table.
constexpr Limit kChannel{5, kCodeLargest, kChannelRange};
// The channel is one character counted up from '0', so channel 20 of 0x42099 is sent as 'D'. The
// reading goes to fvalues[0].
constexpr Row kAnalogIn{kInputs, {kChannel}, '#', {zero_plus(5)}, gt(), ranged_to(0), kChannelRange};
constexpr Row kAnalogInFsr{kInputsFsr, {kChannel}, '#', {zero_plus(5)}, gt(), ranged_to(0), kChannelRange};
constexpr Row kSetStartUp{kStartUp, {kChannel}, '$', {text("4"), digit(5)}, bang(3), {}, kValueRange};
// Nine characters are '!', the two address characters and a six-character decimal, which is read
// from index 3 into fvalues[0].
constexpr Row kReadStartUp{kStartUp, {kChannel}, '$', {text("7"), digit(5)}, bang(9), decimal_to(0, 3, 6), kValueRange};
// The reply conversion is left empty because analog_in_hex, which receives this row, handles the
// reading.
constexpr Row kAnalogInHex{kInputsFsr, {kChannel}, '#', {zero_plus(5)}, gt(), {}, kChannelRange};
// The command "$AA2" has no channel digit, yet params[5] is still held to the module's channel
// limit.
constexpr Row kConfigurationStatus{kStartUp, {kChannel}, '$', {text("2")}, bang(9), {}, kValueRange};

}  // namespace

namespace ctlio::slotserial {
// series_call in the shared header gets its buffers through this function, which is how the
// counter members come to use the ones defined here.
const Family& series_family() { return kFamily; }
}  // namespace ctlio::slotserial

CTLIO_API uint16_t AnalogIn_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kAnalogIn, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t AnalogInFsr_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kAnalogInFsr, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t AnalogInHex_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return analog_in_hex(kTwin, kAnalogInHex, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t AnalogInAll_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr) return kParameter;
  const Channels* m = find_code(kInputsAll, params[2]);
  if (m == nullptr) return kCodeUnsupported;
  // Only the low byte counts. As a signed byte, 0x80 to 0xFF turn negative and fail the test
  // below, which leaves 0, 1 and 2.
  const int8_t format = static_cast<int8_t>(params[7] & 0xFF);
  if (format < 0 || format > 2) return kParameter;
  // Formats 0 and 1 write floats, so they need fvalues; format 2 writes to params and accepts a
  // null fvalues.
  if (format < 2 && fvalues == nullptr) return kParameter;
  Call call = series_call(params, sendText, replyText);
  Reply rep = call.exchange(Command('#', static_cast<uint8_t>(params[1])), gt(), kParameter);
  if (rep.status != kOk) return rep.status;
  // The table holds the highest channel number, so 0x42030 with 3 has four channels.
  const size_t channels = m->largest + 1;
  if (format != 2) return all_decimal(rep.data, channels, fvalues);
  // Hex readings are stored only from a whole reply.
  const bool plain = m->code == 0x42056 || m->code == 0x42084 || m->code == 0x64056;
  std::array<uint32_t, 21> v{};
  Readings r = parse_hex_readings(rep.data, plain, channels, v.data());
  // Only a bad reply stops the store; any other status is returned together with the readings.
  if (r.status == kBadReply) return kBadReply;
  // Readings start at params[8], so params must reach word 28 for the 21 channels of 0x42099.
  std::copy_n(v.begin(), r.count, params + 8);
  return r.status;
}

CTLIO_API uint16_t AnalogOut_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  if (uint16_t st = check(kOut, params); st != kOk) return st;
  const float v = fvalues[0];
  const uint32_t code = params[2];
  Command c('#', static_cast<uint8_t>(params[1]));
  std::optional<std::string> text;
  if (code == 0x42067) {
    // This module takes its value through a '$' command, so the '#' head built above is replaced.
    // The value follows "7" and no channel is sent.
    c = Command('$', static_cast<uint8_t>(params[1]));
    c.put('7');
    text = fixed_field(v, 7, 3, true);
  } else if (code == 0x42047) {
    // No channel goes out here either; the value follows the address directly.
    text = truncated_field(v, 2, 3);
  } else if (code == 0x42040) {
    c.digit(params[5]);
    text = fixed_field(v, 6, 3, false);
  } else {
    // After the '+' only a non-negative value makes sense.
    c.digit(params[5]).put('+');
    // A negative value or a NaN fails v >= 0 and ends as kValueRange, because the '+' is already
    // in the command.
    text = v >= 0 ? fixed_field(v, 6, 3, false, code != 0x42086 && code != 0x64086) : std::nullopt;
    if (text && text->size() > 7) text.reset();
  }
  // The test comes before the Call is made, so a value that can't be written as a field sends
  // nothing.
  if (!text) return kValueRange;
  c.put(*text);
  Call call = series_call(params, sendText, replyText);
  // The '$' command of 0x42067 is answered by '!' and the address, three characters; the '#'
  // commands by a lone '>'.
  return call.exchange(c, code == 0x42067 ? bang(3) : gt(1), kValueRange).status;
}

CTLIO_API uint16_t AnalogOutHex_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  if (uint16_t st = check(kOutRaw, params); st != kOk) return st;
  const uint32_t code = params[2], v = params[7];
  Command c = channel_head('#', params);
  if (code == 0x42040) {
    // Twelve bits in exactly three digits and no '+': channel 1 with 0x7FF gives "#AA17FF".
    if (v > 0xFFF) return kValueRange;
    c.hex(v, 3);
  } else if (code == 0x42090) {
    if (v > 0xFFFF) return kValueRange;
    // The width follows the value: 0xFF goes out as "+0FF" and 0x1000 as "+1000".
    c.put('+').hex(v, v > 0xFFF ? 4 : 3);
  } else {
    if (v > 0xFFFF) return kValueRange;
    // The remaining modules, 0x42081 and 0x64090, take four digits whatever the value, so 0xFF
    // goes out as "+00FF".
    c.put('+').hex(v, 4);
  }
  Call call = series_call(params, sendText, replyText);
  return call.exchange(c, gt(1), kValueRange).status;
}

CTLIO_API uint16_t AnalogOutFsr_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  if (uint16_t st = check(kOutRaw, params); st != kOk) return st;
  // The percent value is turned into text before a command is built, so one without a valid field
  // returns kValueRange and nothing is sent.
  auto text = truncated_field(fvalues[0], 3, 2);
  if (!text) return kValueRange;
  Command c = channel_head('#', params);
  c.put('+').put(*text);
  Call call = series_call(params, sendText, replyText);
  return call.exchange(c, gt(1), kValueRange).status;
}

CTLIO_API uint16_t AnalogOutReadBack_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return read_back(kReadBack, params, fvalues, sendText, replyText, -1);
}

CTLIO_API uint16_t AnalogOutReadBackFsr_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  // Ten characters are '!', the address and a seven-character value. The plain read-back above
  // passes -1 instead of a length, as its table covers modules of several forms.
  return read_back(kReadBackRaw, params, fvalues, sendText, replyText, 10);
}

CTLIO_API uint16_t AnalogOutReadBackHex_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  Command c;
  if (uint16_t st = read_back_command(kReadBackRaw, params[2], params, c); st != kOk) return st;
  Call call = series_call(params, sendText, replyText);
  Reply rep = call.exchange(c, bang(), kParameter);
  if (rep.status != kOk) return rep.status;
  // The exchange sets no length, so the size is tested before the three leading characters are cut
  // off. The raw value goes to params[9]; fvalues isn't used.
  auto v = rep.data.size() > 3 ? parse_hex(rep.data.substr(3)) : std::nullopt;
  if (!v) return kBadReply;
  params[9] = *v;
  return kOk;
}

CTLIO_API uint16_t ReadConfigurationStatus_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return read_configuration_status(kTwin, kConfigurationStatus, 7, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetStartUpValue_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kSetStartUp, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadStartUpValue_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(kTwin.dialect, kReadStartUp, params, fvalues, sendText, replyText);
}

// The digital members, shared with the slot twin.
CTLIO_API uint16_t DigitalOut_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  // The digital members pass kTwin, which brings the module table kDigital and the parameter words
  // to use. A new digital module therefore needs a row there and no change in these functions.
  return digital_out(kTwin, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DigitalBitOut_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  // kTwin places the bit number in params[7] and the bit's value in params[8].
  return digital_bit_out(kTwin, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DigitalOutReadBack_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  // Modules with both outputs and inputs answer with both in one reply: for 0x42038 the output
  // digits start at index 1 and the input digits at index 3.
  return digital_out_read_back(kTwin, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DigitalIn_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  // Input-only modules have their digits at index 1 instead, from two for 0x42080 up to eight for
  // 0x42058.
  return digital_in(kTwin, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DigitalInLatch_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return digital_in_latch(kTwin, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t DigitalInCounterRead_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  // The highest counter channel is part of the module's row: 31 for 0x42058, 3 for 0x42070, and -1
  // for modules that have no input field.
  return digital_in_counter_read(kTwin, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ClearDigitalInCounter_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return clear_digital_in_counter(kTwin, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ClearDigitalInLatch_42K(uint32_t* params, float* fvalues, char* sendText, char* replyText) {
  return clear_digital_in_latch(kTwin, params, fvalues, sendText, replyText);
}
