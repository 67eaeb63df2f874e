// serial/remote/status.cpp: host watchdog, safe and power-on values, reset
// status and configuration of the remote modules.
#include <cstring>
#include <string>

#include "ctlio/remote.h"
#include "ctlio/serial.h"
#include "serial/remote/digital.h"
#include "serial/remote/family.h"

using namespace ctlio::serial::remote;
using namespace ctlio::serial::remote::table;

namespace {

// ---- the command table.
constexpr Code k3085[] = {{0x3085}};
// The 3 is the largest channel for this code, which kCodeLargest refers to in the row below. It
// has to agree with the four channels of 0x3086 in kAnalogOutputs.
constexpr Code kAoPowerOn[] = {{0x3086, 3}};
constexpr Code kSafeDoModules[] = {{0x3007}, {0x3020}, {0x3085}};
// With params[5] = 1 and params[7] = 100 the command is "~AA3164": the enable digit, then the time
// as two hex digits. The limit of 0xFF keeps the time within those two digits.
constexpr Row kSetupWatchdog{{}, {Limit{7, 0xFF, kValueRange}}, '~', {text("3"), zero_plus(5), hex(7, 2)}, bang(3)};
constexpr Row kWatchdogStatus{{}, {}, '~', {text("0")}, bang(5), digits_to(5, 4)};
constexpr Row kResetWatchdogStatus{{}, {}, '~', {text("1")}, bang(3)};
// 0x3085 is asked with "R", other modules with "5". The specific row stands ahead of the one that
// names no code.
constexpr Row kResetStatus[] = {
    {k3085, {}, '$', {text("R")}, bang(4), digits_to(5, 3)},
    {{}, {}, '$', {text("5")}, bang(4), digits_to(5, 3)},
};
constexpr Row kConfigStatus{{}, {}, '$', {text("2")}, bang(9), hex_to(7, 1, 2, 4)};
// The value text is seven characters from position 3, the same place and width ReadSafeValueForAo
// uses for 0x3086, hence the reply length of 10.
constexpr Row kAoPowerOnValue{kAoPowerOn, {Limit{5, kCodeLargest, kChannelRange}}, '$', {text("7"), digit(5)},
                              bang(10), decimal_to(0, 3, 7)};
// Both values have two bits and travel as one digit each after a '0': 2 and 1 give "~AA50201".
constexpr Row kPowerOnSafe{kSafeDoModules, {Limit{5, 3, kValueRange}, Limit{7, 3, kValueRange}}, '~',
                           {text("50"), digit(5), text("0"), digit(7)}, bang(3), {}, kValueRange};

uint16_t acknowledge(Call& call, const Command& c, uint16_t bad) { return call.exchange(c, bang(3), bad).status; }

// A two-step setter: the output command, then the store command. The
// output's status ends the call when it fails; else the store's.
uint16_t output_then_store(Call& call, const Command& output, const Command& store, uint16_t bad) {
  // The store command carries no value of its own, so the output command must succeed first. If it
  // fails, nothing is stored. The two steps also differ in their reply: '>' for the output, '!'
  // for the store. A setter built on this therefore writes the live outputs too.
  if (Reply r = call.exchange(output, gt(1), bad); r.status != kOk) return r.status;
  return acknowledge(call, store, bad);
}

uint16_t set_do_value(uint16_t* params, char* sendText, char* replyText, char which) {
  if (params == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  const OutputForm* f = output_form(call.link().code);
  if (f == nullptr) return kCodeUnsupported;
  // Refused here, not masked as in DigitalOut, so a value with surplus bits is never stored in a
  // shortened form.
  if (params[5] > f->mask) return kValueRange;
  Command out('@', call.link().address);
  out.hex(params[5], f->digits);
  Command store('~', call.link().address);
  store.put('5').put(which);
  return output_then_store(call, out, store, kValueRange);
}

// `which` is "S" for the safe value or "P" for the power-on value, the same letters set_do_value
// stores under. The digits start at character 3, and one-digit output forms are still read as two
// digits.
uint16_t read_do_value(uint16_t* params, char* sendText, char* replyText, std::string_view which) {
  if (params == nullptr) return kParameter;
  const OutputForm* f = output_form(params[2]);
  if (f == nullptr) return kCodeUnsupported;
  // The reply's first character is not checked.
  const Row row{{}, {}, '~', {text("4"), text(which)}, any_lead(7), hex_to(5, 3, f->digits == 4 ? 4 : 2)};
  return run(dialect(), row, params, nullptr, sendText, replyText);
}

// Analog output modules: channels and the value text of the output command.
struct AnalogOutput {
  uint16_t code;
  int channels;
};
// The channel count does two jobs: it bounds params[5], and a count of 1 means the commands carry
// no channel digit at all.
constexpr AnalogOutput kAnalogOutputs[] = {{0x3047, 1}, {0x3040, 3}, {0x3086, 4}};

const AnalogOutput* analog_output(uint16_t code) {
  for (const auto& a : kAnalogOutputs)
    if (a.code == code) return &a;
  return nullptr;
}

// Each module has its own text for a value. 5.0 becomes "+05.000" for 0x3086, with a sign even
// when positive, and "05.000" for 0x3040. Null means the value has no such text.
std::optional<std::string> ao_text(uint16_t code, float v) {
  if (code == 0x3086) return fixed_field(v, 7, 3, true);
  if (code == 0x3040) return fixed_field(v, 6, 3, false);
  // Written as a negated comparison so that NaN is refused together with negative values.
  if (!(v >= 0.0f)) return std::nullopt;
  // Cutting means 3.9999 becomes "03.999" and is not raised to 4. Values of 100 and above have a
  // third integer digit and are refused.
  auto f = to_fixed(v, 3, true);  // 0x3047: two integer digits, cut
  if (!f || f->integer.size() > 2) return std::nullopt;
  return (f->integer.size() == 1 ? "0" + f->integer : f->integer) + "." + f->fraction;
}

uint16_t set_ao_value(uint16_t* params, float* fvalues, char* sendText, char* replyText, bool safe) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  const AnalogOutput* a = analog_output(call.link().code);
  if (a == nullptr) return kCodeUnsupported;
  uint16_t channel = params[5];
  if (channel >= a->channels) return kChannelRange;
  // The text is made before anything is sent, so a value that cannot be written causes no traffic
  // and leaves the output as it was.
  auto text = ao_text(a->code, fvalues[0]);
  if (!text) return kValueRange;
  Command out('#', call.link().address);
  if (a->channels > 1) out.digit(channel);
  out.put(*text);
  // For channel 2 of 0x3040 and 5.0 the output command is "#AA205.000", followed by "~AA52" for
  // the safe value or "$AA42" for the power-on value.
  Command store(safe ? '~' : '$', call.link().address);
  store.put(safe ? '5' : '4');
  if (a->channels > 1) store.digit(channel);
  return output_then_store(call, out, store, kValueRange);
}

}  // namespace

CTLIO_API uint16_t HostIsOK(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  Link l = link_of(params);
  // The command goes straight to Send_Cmd and not through a Call, so the echo is filled in here.
  // This happens before the send, so the caller sees the text even when sending fails. sendText
  // needs room for four bytes.
  if (l.echo) {
    if (sendText) std::strcpy(sendText, "~**");
    if (replyText) replyText[0] = '\0';
  }
  return Send_Cmd(l.port, "~**", l.checksum);
}

CTLIO_API uint16_t ToSetupHostWatchdog(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kSetupWatchdog, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ToReadHostWatchdog(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  Command c('~', call.link().address);
  c.put('2');
  Reply r = call.exchange(c, bang(6), kParameter);
  if (r.status != kOk) return r.status;
  // Character 3 is the enable digit and characters 4 and 5 are the time in hex: '1' and "64" give
  // 1 and 100. Both are checked before either is stored, so a bad reply leaves params unchanged.
  int enable = from_digit(r.at(3));
  auto time = parse_hex(part(r.data, 4, 2));
  if (enable < 0 || !time) return kBadReply;
  params[5] = static_cast<uint16_t>(enable);
  params[7] = static_cast<uint16_t>(*time);
  return kOk;
}

CTLIO_API uint16_t ReadModuleHostWatchdogStatus(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kWatchdogStatus, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ResetModuleHostWatchdogStatus(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kResetWatchdogStatus, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadModuleResetStatus(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kResetStatus, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t ReadConfigStatus(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kConfigStatus, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetSafeValueForDo(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return set_do_value(params, sendText, replyText, 'S');
}

CTLIO_API uint16_t SetPowerOnValueForDo(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return set_do_value(params, sendText, replyText, 'P');
}

CTLIO_API uint16_t ReadSafeValueForDo(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return read_do_value(params, sendText, replyText, "S");
}

CTLIO_API uint16_t ReadPowerOnValueForDo(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  return read_do_value(params, sendText, replyText, "P");
}

CTLIO_API uint16_t SetSafeValueForAo(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return set_ao_value(params, fvalues, sendText, replyText, true);
}

CTLIO_API uint16_t SetPowerOnValueForAo(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return set_ao_value(params, fvalues, sendText, replyText, false);
}

CTLIO_API uint16_t ReadSafeValueForAo(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  const AnalogOutput* a = analog_output(call.link().code);
  if (a == nullptr) return kCodeUnsupported;
  if (params[5] >= a->channels) return kChannelRange;
  Command c('~', call.link().address);
  c.put('4');
  if (a->channels > 1) c.digit(params[5]);
  // No length is given here because it depends on the module; it is tested below, once the field
  // width is known.
  Reply r = call.exchange(c, bang(), kParameter);
  if (r.status != kOk) return r.status;
  // The widths match what ao_text writes: seven characters with the sign for 0x3086, six for the
  // others.
  size_t width = a->code == 0x3086 ? 7 : 6;
  if (r.data.size() < 3 + width) return kBadReply;
  auto v = parse_decimal_exact(part(r.data, 3, width));
  if (!v) return kBadReply;
  // Narrowing cannot overflow, since parse_decimal_exact refuses magnitudes above FLT_MAX.
  fvalues[0] = static_cast<float>(*v);
  return kOk;
}

CTLIO_API uint16_t ReadPowerOnValueForAo(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kAoPowerOnValue, params, fvalues, sendText, replyText);
}

CTLIO_API uint16_t SetPowerOnSafeValue(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return run(dialect(), kPowerOnSafe, params, fvalues, sendText, replyText);
}
