// serial/remote/command_table.h: members that are one command and one reply,
// written as rows of a constexpr table and run by one interpreter on top of
// Call, Command and exchange().
//
// A member is a span of rows; the first row whose module codes hold the
// caller's code is the one that runs (an empty code list takes any code),
// so members whose command differs by module are several rows. A row says:
//   - the module codes it accepts, each with its largest channel;
//   - the limits on params words, in the order they are checked, each with
//     its status (a limit of kCodeLargest is the code's largest channel);
//   - the command: lead character, then fields (fixed text, digits of a
//     params word, a choice of two characters, a value given by the caller,
//     a fixed-point text of an fvalues cell);
//   - the reply: first character and data length (without checksum digits);
//   - where the result goes: which params word or fvalues cell, how parsed;
//   - the status of a command that does not fit.
// Every check runs before anything is sent. Members that need more than one
// exchange or parse a reply in their own way stay as code, on select() and
// the same Call helpers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "serial/remote/call.h"
#include "serial/remote/text.h"

namespace ctlio::serial::remote::table {

// A module code and the largest channel its commands take.
struct Code {
  uint32_t code;
  uint32_t largest = 0;
};

// The row of `code` in a table whose rows have a `code` member, or null.
template <class Rows>
constexpr auto find_code(const Rows& rows, uint32_t code) -> decltype(&*std::begin(rows)) {
  for (const auto& r : rows)
    if (r.code == code) return &r;
  return nullptr;
}

inline constexpr uint32_t kCodeLargest = 0xFFFFFFFF;

// params[word] must not exceed `max`; else `status`. Status 0: no limit.
struct Limit {
  uint8_t word = 0;
  uint32_t max = 0;
  uint16_t status = 0;
};

enum class Put : uint8_t {
  End,       // no more fields
  Text,      // fixed text
  Digit,     // '0' + params[word], 0 to 9
  ZeroPlus,  // '0' + (params[word] & mask), any printable character
  Hex,       // params[word] in `width` upper-case hex digits
  Choice,    // `set` when params[word] is nonzero, else `clear`
  Given,     // the caller's value in `width` hex digits (or decimal when `decimal`)
  Fixed,     // fvalues[word] in `width` characters with `decimals`, a '+' when `plus`
};

struct Field {
  Put kind = Put::End;
  uint8_t word = 0;
  uint8_t width = 0;
  uint8_t decimals = 0;
  char set = 0, clear = 0;
  bool decimal = false;
  bool plus = false;
  uint32_t mask = 0xFFFFFFFF;
  std::string_view text{};
};

constexpr Field text(std::string_view s) { return {.kind = Put::Text, .text = s}; }
constexpr Field digit(uint8_t word) { return {.kind = Put::Digit, .word = word}; }
constexpr Field zero_plus(uint8_t word, uint32_t mask = 0xFFFFFFFF) {
  return {.kind = Put::ZeroPlus, .word = word, .mask = mask};
}
constexpr Field hex(uint8_t word, uint8_t width) { return {.kind = Put::Hex, .word = word, .width = width}; }
constexpr Field choice(uint8_t word, char set, char clear) {
  return {.kind = Put::Choice, .word = word, .set = set, .clear = clear};
}
constexpr Field given_hex(uint8_t width) { return {.kind = Put::Given, .width = width}; }
constexpr Field given_dec(uint8_t width) { return {.kind = Put::Given, .width = width, .decimal = true}; }
constexpr Field fixed(uint8_t cell, uint8_t width, uint8_t decimals, bool plus) {
  return {.kind = Put::Fixed, .word = cell, .width = width, .decimals = decimals, .plus = plus};
}

enum class Take : uint8_t {
  None,
  Digit,     // `count` decimal digit characters from `at` into params[to...]
  HexDigit,  // one hex digit character at `at` into params[to]
  Hex,       // `count` hex fields of `width` digits from `at` into params[to...], masked
  Count16,   // `width` decimal digits at `at`, at most 0xFFFF, into params[to]
  Decimal,   // a decimal number filling `width` characters at `at` (0: the rest) into fvalues[to]
  Ranged,    // the decimal after the lead into fvalues[to]; 19 for ">-0000", 20 for ">+9999"
};

struct Output {
  Take kind = Take::None;
  uint8_t at = 0;
  uint8_t width = 0;
  uint8_t count = 1;
  uint8_t to = 0;
  uint32_t mask = 0xFFFFFFFF;
  bool clear_first = false;  // the result is zeroed once the checks pass, kept zero on failure
};

constexpr Output digits_to(uint8_t word, uint8_t at, uint8_t count = 1) {
  return {.kind = Take::Digit, .at = at, .count = count, .to = word};
}
constexpr Output hex_digit_to(uint8_t word, uint8_t at) { return {.kind = Take::HexDigit, .at = at, .to = word}; }
constexpr Output hex_to(uint8_t word, uint8_t at, uint8_t width, uint8_t count = 1, uint32_t mask = 0xFFFFFFFF) {
  return {.kind = Take::Hex, .at = at, .width = width, .count = count, .to = word, .mask = mask};
}
constexpr Output count16_to(uint8_t word, uint8_t at, uint8_t width) {
  return {.kind = Take::Count16, .at = at, .width = width, .to = word};
}
constexpr Output decimal_to(uint8_t cell, uint8_t at, uint8_t width = 0) {
  return {.kind = Take::Decimal, .at = at, .width = width, .to = cell};
}
constexpr Output ranged_to(uint8_t cell) { return {.kind = Take::Ranged, .to = cell, .clear_first = true}; }
// `r` with its result zeroed before the exchange.
constexpr Output cleared(Output r) {
  r.clear_first = true;
  return r;
}

inline constexpr size_t kFields = 12;

struct Row {
  std::span<const Code> codes{};  // empty: any code
  std::array<Limit, 4> limits{};
  char lead = '$';
  std::array<Field, kFields> fields{};
  Expect reply{};
  Output result{};
  uint16_t unfit = kParameter;  // status of a command that does not fit
  bool overflow = false;        // a run-time row outgrew its arrays: never sent (13)
};

using Member = std::span<const Row>;

// Rows made at run time from a module's entry: fields and limits appended
// in order (a row that runs out of room is marked and never sent).
constexpr void append(Row& row, Field f) {
  for (Field& slot : row.fields)
    if (slot.kind == Put::End) {
      slot = f;
      return;
    }
  row.overflow = true;
}
constexpr void append(Row& row, Limit l) {
  for (Limit& slot : row.limits)
    if (slot.status == 0) {
      slot = l;
      return;
    }
  row.overflow = true;
}

// How a family reads the module code word.
struct Dialect {
  const Family& family;
  uint32_t code_mask = 0xFFFFFFFF;
};

// True when the row reads or writes fvalues.
constexpr bool uses_fvalues(const Row& row) {
  for (const Field& f : row.fields)
    if (f.kind == Put::Fixed) return true;
  return row.result.kind == Take::Decimal || row.result.kind == Take::Ranged;
}

namespace detail {

// One field onto the command; false when it does not fit.
bool put(Command& c, const Field& f, uint32_t word, const float* fvalues, uint32_t given);

// The parsed result; nothing when the reply does not hold it.
struct Parsed {
  std::array<uint32_t, 8> words{};
  float value = 0.0f;
  uint16_t status = kOk;  // kOk, or 19/20 for the range texts
};
std::optional<Parsed> parse(const Output& result, std::string_view data);

template <class Word>
Command build(const Row& row, const Word* params, const float* fvalues, uint32_t given) {
  Command c(row.lead, static_cast<uint8_t>(params[1]));
  for (const Field& f : row.fields) {
    if (f.kind == Put::End) break;
    const bool reads_word = f.kind != Put::Text && f.kind != Put::Given && f.kind != Put::Fixed;
    if (!put(c, f, reads_word ? static_cast<uint32_t>(params[f.word]) : 0, fvalues, given)) c.fail();
  }
  return c;
}

}  // namespace detail

// The row for the caller's module code after every limit has passed, or
// null with the status in `status` (13 for null arrays, 17, the limit's).
template <class Word>
const Row* select(const Dialect& d, Member member, const Word* params, const float* fvalues, uint16_t& status) {
  status = kOk;
  if (params == nullptr || (!member.empty() && uses_fvalues(member.front()) && fvalues == nullptr)) {
    status = kParameter;
    return nullptr;
  }
  const uint32_t code = static_cast<uint32_t>(params[2]) & d.code_mask;
  for (const Row& row : member) {
    if (row.overflow) {
      status = kParameter;
      return nullptr;
    }
    const Code* c = row.codes.empty() ? nullptr : find_code(row.codes, code);
    if (!row.codes.empty() && c == nullptr) continue;
    for (const Limit& l : row.limits) {
      if (l.status == 0) continue;
      uint32_t max = l.max == kCodeLargest ? (c ? c->largest : 0) : l.max;
      if (static_cast<uint32_t>(params[l.word]) > max) {
        status = l.status;
        return nullptr;
      }
    }
    return &row;
  }
  status = kCodeUnsupported;
  return nullptr;
}

// The main exchange of a selected row (command, echo copies, reply check),
// for members that read the reply their own way; the row's result is not
// stored.
// `echo` as in Call::exchange(): false for a member's preliminary exchanges.
template <class Word>
Reply exchange_row(const Dialect& d, const Row& row, const Word* params, const float* fvalues, char* send_text,
                   char* reply_text, uint32_t given = 0, bool echo = true) {
  Command c = detail::build(row, params, fvalues, given);
  Call call(d.family, link_of(params), send_text, reply_text);
  return call.exchange(c, row.reply, row.unfit, echo);
}

// Runs a selected row: builds the command, makes the exchange (with the
// echo copies) and stores the result. `given` is the caller's value for a
// Given field.
template <class Word>
uint16_t run_row(const Dialect& d, const Row& row, Word* params, float* fvalues, char* send_text, char* reply_text,
                 uint32_t given = 0) {
  const Output& res = row.result;
  if (res.clear_first) {
    if (res.kind == Take::Decimal || res.kind == Take::Ranged) fvalues[res.to] = 0.0f;
    else params[res.to] = 0;
  }
  Reply r = exchange_row(d, row, params, fvalues, send_text, reply_text, given);
  if (r.status != kOk || res.kind == Take::None) return r.status;
  auto p = detail::parse(res, r.data);
  if (!p) return kBadReply;
  if (res.kind == Take::Decimal || res.kind == Take::Ranged) {
    fvalues[res.to] = p->value;
  } else {
    const size_t n = res.kind == Take::HexDigit || res.kind == Take::Count16 ? 1 : res.count;
    for (size_t i = 0; i < n; ++i) params[res.to + i] = static_cast<Word>(p->words[i]);
  }
  return p->status;
}

// select() and run_row() in one.
template <class Word>
uint16_t run(const Dialect& d, const Row& row, Word* params, float* fvalues, char* send_text, char* reply_text);
template <class Word>
uint16_t run(const Dialect& d, Member member, Word* params, float* fvalues, char* send_text, char* reply_text) {
  uint16_t status;
  const Row* row = select(d, member, params, fvalues, status);
  if (row == nullptr) return status;
  return run_row(d, *row, params, fvalues, send_text, reply_text);
}
template <class Word>
uint16_t run(const Dialect& d, const Row& row, Word* params, float* fvalues, char* send_text, char* reply_text) {
  return run(d, Member(&row, 1), params, fvalues, send_text, reply_text);
}

}  // namespace ctlio::serial::remote::table
