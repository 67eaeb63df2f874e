// serial/remote/analog.cpp: analog input and output members of the
// remote-module family.
#include <algorithm>
#include <string>

#include "ctlio/remote.h"
#include "serial/remote/family.h"
#include "serial/remote/read_back.h"
#include "serial/remote/readings.h"

using namespace ctlio::serial::remote;

namespace {

// ---- input modules: command form and channels.
struct InputModule {
  uint16_t code;
  // Also the exclusive bound for a channel number and the most values an all-channel reply may
  // hold: 0x3056 has six, so channel 6 is refused.
  int channels;      // values the module reports
  bool addressed;    // the main command carries a channel digit
};
// Both the single-channel and the all-channel reads look codes up here; a module missing from it
// is refused with kCodeUnsupported.
constexpr InputModule kInputs[] = {
    {0x3083, 8, true}, {0x1099, 8, true}, {0x1046, 8, true}, {0x3099, 8, true}, {0x3046, 8, true},
    {0x3084, 8, true}, {0x3056, 6, true}, {0x3075, 3, true}, {0x3007, 1, false}, {0x3020, 1, false},
    {0x3030, 1, false}, {0x3085, 1, false}, {0x3067, 1, false},
};
// The modules AnalogIn8 accepts. Each must also stand in kInputs, because read_all looks there
// first.
constexpr uint16_t kEightChannel[] = {0x3083, 0x1099, 0x1046, 0x3099, 0x3046, 0x3084};

const InputModule* input_module(uint16_t code) {
  for (const auto& m : kInputs)
    if (m.code == code) return &m;
  return nullptr;
}

// The open-thermocouple flag of 0x3007.
constexpr table::Code k3007[] = {{0x3007}};
// The digit after "!AA" is put in params[5].
constexpr table::Row kThermocoupleOpen{k3007, {}, '$', {table::text("B")}, bang(4), table::digits_to(5, 3)};

// Tells input_command whether to ask a 0x3067 for its version first. Without asking, the short
// form of the channel pre-command is used.
enum class Version { Ask, Skip };

// The main command of the single-channel reads, after the code and channel
// checks; for 0x3067 the optional pre-command selecting the channel.
uint16_t input_command(Call& call, const uint16_t* params, float* fvalues, Version version, Command& main,
                       Command& pre, bool& with_pre) {
  const Link& l = call.link();
  const InputModule* m = input_module(l.code);
  if (m == nullptr) return kCodeUnsupported;
  uint16_t channel = params[5];
  main = Command('#', l.address);
  with_pre = false;
  if (m->addressed) {
    // The channel travels as one digit behind the address, "#013" for channel 3 of module 1, so it
    // is checked before it is added.
    if (channel >= m->channels) return kChannelRange;
    main.digit(channel);
  }
  if (l.code != 0x3067) return kOk;
  // 0x3067 carries no channel in its main command; params[8] = 1 asks for a separate command that
  // selects it. The per-module check above did not run for this code, so the channel is limited
  // here to what one digit can hold.
  with_pre = params[8] == 1;
  if (with_pre && channel > 9) return kChannelRange;
  bool long_form = false;
  if (version == Version::Ask) {
    Command query('$', l.address);
    query.put('F');
    // The last argument keeps this query and its reply out of the caller's sendText and replyText,
    // which are meant for the main exchange.
    Reply r = call.exchange(query, bang(), kParameter, false);
    // The version follows "!AA" and one more character; nothing else counts.
    std::optional<double> v;
    if (r.status == kOk && r.data.size() > 4) v = parse_decimal(part(r.data, 4, 9));
    // Needs a caller's array of at least eleven elements. A version that could not be read is
    // reported as 0.
    if (fvalues != nullptr) fvalues[10] = v ? static_cast<float>(*v) : 0.0f;
    // An unknown version matters just when the pre-command will be sent, since its form depends on
    // it. Otherwise the read goes on.
    if (with_pre && !v) return r.status != kOk ? r.status : kBadReply;
    long_form = v && *v >= 1.3;
  }
  pre = Command('$', l.address);
  // From version 1.3 on, channel 2 of module 1 is selected by "$01332", before that by "$0132". If
  // no pre-command is wanted, a channel above 9 merely marks this command as bad, and it is not
  // sent.
  pre.put(long_form ? "33" : "3").digit(channel);
  return kOk;
}

enum class RangeTexts { Engineering, Percent };

// Under- and over-range texts of a single reading, judged on the data
// without the checksum characters.
uint16_t classify(std::string_view data, RangeTexts texts) {
  size_t n = data.size();
  if (n != 6 && n != 8) return kOk;
  // Under-range is the bare six-character text. With eight characters the same start belongs to an
  // ordinary small reading such as ">-0000.5".
  if (data.starts_with(">-0000") && n != 8) return kUnderRange;
  if (data.starts_with(">+9999")) return kOverRange;
  std::string_view head = part(data, 0, 8);
  if (head == ">+999.99" || (texts == RangeTexts::Engineering && head == ">+9999.9")) return kOverRange;
  return kOk;
}

// The main reply of a single-channel read, after the checks and, for
// 0x3067, the channel pre-command. fvalues (null for the raw reading) gets
// the version in [10] and its reading cleared before the main exchange.
Reply input_reply(const uint16_t* params, float* fvalues, char* sendText, char* replyText, Version version) {
  Call call = call_of(params, sendText, replyText);
  Command main, pre;
  bool with_pre = false;
  Reply r;
  r.status = input_command(call, params, fvalues, version, main, pre, with_pre);
  if (r.status != kOk) return r;
  // Shows the caller the main command even if the pre-command fails, because the pre-command's own
  // exchange is not echoed. It also empties replyText, so an old reply cannot be taken for this
  // one.
  call.echo_command(main);
  if (with_pre) {
    r = call.exchange(pre, any_lead(), kChannelRange, false);
    if (r.status != kOk) return r;
  }
  // Cleared just before the main exchange, so a failed read leaves 0 here. Errors found earlier
  // leave the caller's value alone.
  if (fvalues != nullptr) fvalues[0] = 0.0f;
  return call.exchange(main, gt(), kChannelRange);
}

uint16_t read_single(uint16_t* params, float* fvalues, char* sendText, char* replyText, Version version,
                     RangeTexts texts) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  Reply r = input_reply(params, fvalues, sendText, replyText, version);
  if (r.status != kOk) return r.status;
  auto v = parse_decimal_exact(part(r.data, 1));  // the whole reply is the reading
  if (!v) return kBadReply;
  // Stored before the range texts are judged, so an out-of-range status still comes with a number:
  // ">+9999" leaves 9999 and returns kOverRange.
  fvalues[0] = static_cast<float>(*v);
  return classify(r.data, texts);
}

// ---- all channels in one reply.
uint16_t read_all_float(std::string_view data, int channels, float* out) {
  uint16_t status = kOk;
  // A sign starts a new value anywhere; a blank does so just on the seven-character grid, at
  // positions 1, 8, 15 and so on, so that other blanks stay inside their value. ">+025.12+020.45"
  // splits at 1 and 8.
  auto starts_value = [&](size_t p) {
    return p == 1 || data[p] == '+' || data[p] == '-' || (data[p] == ' ' && (p - 1) % 7 == 0);
  };
  int i = 0;
  size_t p = 1;
  while (p < data.size()) {
    // Starts one past the value's own first character, which would otherwise end it at once.
    size_t end = p + 1;
    while (end < data.size() && !starts_value(end)) ++end;
    // Stops a reply with too many values before it writes past the module's channels. Values
    // already stored stay in out.
    if (i >= channels) return kBadReply;
    std::string_view value = part(data, p, end - p);
    std::optional<double> v;
    if (value.starts_with("-0000") && data.size() != 8) {
      // An under-range channel is stored as -9999, while an over-range one keeps the number in its
      // text. The status is that of the last such channel: under-range followed by over-range
      // returns kOverRange.
      v = -9999.0;
      status = kUnderRange;
    } else {
      if (value.starts_with("+9999") || part(value, 0, 7) == "+9999.9" || part(value, 0, 7) == "+999.99")
        status = kOverRange;
      v = parse_decimal_exact(value);
    }
    if (!v) return kBadReply;
    out[i++] = static_cast<float>(*v);
    p = end;
  }
  // Fewer values than channels are accepted, none at all is a bad reply.
  return i == 0 ? kBadReply : status;
}

uint16_t read_all(uint16_t* params, float* fvalues, char* sendText, char* replyText, bool eight_only) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  const InputModule* m = input_module(call.link().code);
  if (m == nullptr || (eight_only && std::find(std::begin(kEightChannel), std::end(kEightChannel), m->code) ==
                                         std::end(kEightChannel)))
    return kCodeUnsupported;
  Command c('#', call.link().address);
  std::fill_n(fvalues, std::min(m->channels, 7), 0.0f);
  Reply r = call.exchange(c, gt(), kParameter);
  if (r.status != kOk) return r.status;
  // Only the low byte of params[7] selects the form. Form 2 puts hex readings in params from [8]
  // on, so eight channels need sixteen words; forms 0, 1 and 3 put floats in fvalues, which then
  // needs room for eight.
  int8_t form = static_cast<int8_t>(params[7]);
  if (form == 2) {
    // Partial readings stay where they were read.
    const bool plain = m->code == 0x3056 || m->code == 0x3084;
    return parse_hex_readings(r.data, plain, static_cast<size_t>(m->channels), params + 8).status;
  }
  if (form == 0 || form == 1 || form == 3) return read_all_float(r.data, m->channels, fvalues);
  // With any other form the exchange is done but nothing is parsed: fvalues keeps the zeros.
  return kOk;
}

// ---- output modules.
// Read-backs: every output module, and the modules with raw and percent values.
constexpr ReadBackModule kReadBack[] = {{0x3067, ReadBackForm::SetValue},
                                        {0x3047, ReadBackForm::NoChannel},
                                        {0x3040, ReadBackForm::Channel, 2},
                                        {0x3086, ReadBackForm::Channel, 3}};
constexpr ReadBackModule kReadBackRaw[] = {{0x3047, ReadBackForm::NoChannel}, {0x3040, ReadBackForm::Channel, 2}};

// A negative length accepts a reply of any size. The percent read-back passes 10, which is "!AA"
// and a seven-character value.
uint16_t read_back(uint16_t* params, float* fvalues, char* sendText, char* replyText, int length) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  Command c;
  if (uint16_t st = read_back_command(kReadBack, call.link().code, params, c); st != kOk) return st;
  fvalues[0] = 0.0f;
  Reply r = call.exchange(c, bang(), kParameter);
  if (r.status != kOk) return r.status;
  auto v = parse_decimal_exact(part(r.data, 3));
  if (!v) return kBadReply;
  // Stored before the length test, so a reply of the wrong length returns kBadReply with its value
  // already here.
  fvalues[0] = static_cast<float>(*v);
  if (length >= 0 && r.data.size() != static_cast<size_t>(length)) return kBadReply;
  return kOk;
}

}  // namespace

CTLIO_API uint16_t AnalogIn(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return read_single(params, fvalues, sendText, replyText, Version::Ask, RangeTexts::Engineering);
}

CTLIO_API uint16_t AnalogInFsr(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return read_single(params, fvalues, sendText, replyText, Version::Skip, RangeTexts::Percent);
}

CTLIO_API uint16_t AnalogInHex(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  // The null stands for "no float result": input_reply then skips its clearing, and Version::Skip
  // avoids the version query.
  Reply r = input_reply(params, nullptr, sendText, replyText, Version::Skip);
  if (r.status != kOk) return r.status;
  std::string_view d = r.data;
  if (d.size() < 5 || d.size() > 8) return kBadReply;
  // The two decimal range texts are handled before the hex parse, which could not read their
  // signs. Each sets a substitute reading, 0 or 0x7FFF.
  if (d.starts_with(">-0000")) {
    params[7] = 0;
    return kUnderRange;
  }
  if (d.starts_with(">+9999")) {
    params[7] = 0x7FFF;
    return kOverRange;
  }
  auto v = parse_hex(part(d, 1, 4));
  if (!v) return kBadReply;
  params[7] = static_cast<uint16_t>(*v);
  // A hex reading of 7FFF is full scale and also counts as over-range; the value is stored all the
  // same.
  return d.starts_with(">7FFF") ? kOverRange : kOk;
}

CTLIO_API uint16_t AnalogInAll(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return read_all(params, fvalues, sendText, replyText, false);
}

CTLIO_API uint16_t AnalogIn8(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return read_all(params, fvalues, sendText, replyText, true);
}

CTLIO_API uint16_t In8_3099(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  constexpr float kFullScale[] = {10.0f, 5.0f, 1.0f, 500.0f, 150.0f, 20.0f};  // range codes 8 to 13
  // Here params[2], elsewhere the module code, holds the range code. No module code is checked, so
  // the caller must know that it addresses a 0x3099.
  uint16_t range = params[2];
  if (range < 8 || range > 13) return kCodeUnsupported;
  float full = kFullScale[range - 8];
  Call call = call_of(params, sendText, replyText);
  Command c('$', call.link().address);
  c.put('A');
  std::fill_n(fvalues, 7, 0.0f);
  // '>' and eight readings of four hex digits make 33 characters.
  Reply r = call.exchange(c, gt(33), kParameter);
  if (r.status != kOk) return r.status;
  // Collected here first, so one unreadable channel leaves fvalues with its zeros instead of a
  // mix.
  float out[8];
  for (int i = 0; i < 8; ++i) {
    auto raw = parse_hex(part(r.data, 1 + 4 * static_cast<size_t>(i), 4));
    if (!raw) return kBadReply;
    // Negative readings are mirrored around 65535: on range 8, 0x7FFF is 10, 0x8000 is 65535 -
    // 32768 = 32767 steps and so -10, and 0xFFFF is zero.
    out[i] = *raw < 32768 ? static_cast<float>(*raw) / 32767.0f * full
                          : -(static_cast<float>(65535 - *raw) / 32767.0f * full);
  }
  std::copy(std::begin(out), std::end(out), fvalues);
  return kOk;
}

CTLIO_API uint16_t NetworkAnalogIn(uint16_t port, uint16_t count, uint16_t timeout, uint16_t* addresses, uint16_t* codes, uint16_t* ranges, uint16_t* checksums, float* values) {
  if (count == 0) return kOk;
  if (!addresses || !codes || !ranges || !checksums || !values) return kExchangeFailed;
  for (size_t i = 0; i < count; ++i) {
    uint16_t params[16] = {port, addresses[i], codes[i], checksums[i], timeout, 0, 0};
    // Eleven elements because AnalogIn may write the version to [10].
    float v[11] = {};
    uint16_t st;
    int n = 8;
    if (one_of(codes[i], {0x3007, 0x3020, 0x3030, 0x3085})) {
      st = AnalogIn(params, v, nullptr, nullptr);
      n = 1;
    } else if (codes[i] == 0x3099) {
      // In8_3099 expects the range where the module code was.
      params[2] = ranges[i];
      st = In8_3099(params, v, nullptr, nullptr);
    } else if (one_of(codes[i], {0x3046, 0x3084})) {
      params[7] = 0;
      st = AnalogIn8(params, v, nullptr, nullptr);
    } else {
      return kCodeUnsupported;
    }
    // Any status but kOk ends the poll, over- and under-range included, and its detail is lost.
    // Modules read before this one keep their results in values.
    if (st != kOk) return kExchangeFailed;
    // Each module owns eight slots, so values needs 8 * count elements and module 2 starts at 16.
    // A single-channel module fills its first slot and leaves the other seven untouched.
    std::copy_n(v, n, values + 8 * i);
  }
  return kOk;
}

CTLIO_API uint16_t AnalogOut(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  uint16_t code = call.link().code, channel = params[5];
  float v = fvalues[0];
  Command c;
  std::optional<std::string> text;
  Expect expect = gt(1);
  switch (code) {
    case 0x3067:
      c = Command('$', call.link().address);
      c.put('7');
      text = fixed_field(v, 7, 3, true);
      expect = bang(3);
      break;
    case 0x3047:
      c = Command('#', call.link().address);
      text = truncated_field(v, 2, 3);  // two integer digits, three decimals
      break;
    case 0x3040:
    case 0x3086:
      if (channel > (code == 0x3040 ? 2 : 3)) return kChannelRange;
      c = Command('#', call.link().address);
      c.digit(channel);
      // 0x3040 takes six characters without a sign, 0x3086 seven with one: 12.5 becomes "12.500"
      // or "+12.500".
      text = code == 0x3040 ? fixed_field(v, 6, 3, false) : fixed_field(v, 7, 3, true);
      break;
    default:
      return kCodeUnsupported;
  }
  if (!text) return kValueRange;
  c.put(*text);
  return call.exchange(c, expect, kValueRange).status;
}

CTLIO_API uint16_t AnalogOutHex(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  uint16_t code = call.link().code;
  Command c('#', call.link().address);
  if (code == 0x3040) {
    // Uses the low byte of the channel as an offset from '0', so 10 is sent as ':'. Past 78 there
    // is no printable character left and the command is marked bad.
    c.zero_plus(params[5] & 0xFF);
    if (!c.ok()) return kChannelRange;
  } else if (code != 0x3047) {
    return kCodeUnsupported;
  }
  // The value goes out as three hex digits, so 0xFFF is the largest.
  if (params[7] > 0xFFF) return kValueRange;
  c.hex(params[7], 3);
  return call.exchange(c, gt(1), kValueRange).status;
}

CTLIO_API uint16_t AnalogOutFsr(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr || fvalues == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  uint16_t code = call.link().code;
  Command c('#', call.link().address);
  if (code == 0x3040) {
    if (params[5] > 9) return kChannelRange;
    c.digit(params[5]);
  } else if (code != 0x3047) {
    return kCodeUnsupported;
  }
  // The field is an explicit '+' and six characters: 0 to 999.99.
  auto text = fvalues[0] >= 0.0f ? fixed_field(fvalues[0], 6, 2, false) : std::nullopt;
  // NaN ends here as well, since it fails the test for zero or more.
  if (!text) return kValueRange;
  c.put('+').put(*text);
  return call.exchange(c, gt(1), kValueRange).status;
}

CTLIO_API uint16_t AnalogOutReadBack(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return read_back(params, fvalues, sendText, replyText, -1);
}

CTLIO_API uint16_t AnalogOutReadBackFsr(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  if (params == nullptr) return kParameter;
  // Checked here because read_back uses the wider kReadBack table, which also holds 0x3067 and
  // 0x3086.
  if (table::find_code(kReadBackRaw, params[2]) == nullptr) return kCodeUnsupported;
  return read_back(params, fvalues, sendText, replyText, 10);
}

CTLIO_API uint16_t AnalogOutReadBackHex(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  (void)fvalues;
  if (params == nullptr) return kParameter;
  Call call = call_of(params, sendText, replyText);
  Command c;
  if (uint16_t st = read_back_command(kReadBackRaw, call.link().code, params, c); st != kOk) return st;
  Reply r = call.exchange(c, bang(), kParameter);
  if (r.status != kOk) return r.status;
  std::string_view d = r.data.size() > 3 ? part(r.data, 3) : std::string_view{};
  // One reply may carry up to four hex digits: "!017FF" puts 2047 in params[9].
  auto v = d.size() <= 4 ? parse_hex(d) : std::nullopt;
  if (!v) return kBadReply;
  params[9] = static_cast<uint16_t>(*v);
  return kOk;
}

CTLIO_API uint16_t ThermocoupleOpen_3007(uint16_t* params, float* fvalues, char* sendText, char* replyText) {
  return table::run(dialect(), kThermocoupleOpen, params, fvalues, sendText, replyText);
}
