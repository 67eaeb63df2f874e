// serial/remote/command_table.cpp: the fields and results of table rows.
#include "serial/remote/command_table.h"

namespace ctlio::serial::remote::table::detail {

// Returns false only when a Fixed value has no text of the asked form, and build() then fails the
// command. The other kinds leave a misfit to Command, which marks itself bad, so true here does
// not mean that the field fitted.
bool put(Command& c, const Field& f, uint32_t word, const float* fvalues, uint32_t given) {
  switch (f.kind) {
    case Put::End: return true;
    case Put::Text: c.put(f.text); return true;
    case Put::Digit: c.digit(word); return true;
    case Put::ZeroPlus: c.zero_plus(word & f.mask); return true;
    case Put::Hex: c.hex(word, f.width); return true;
    case Put::Choice: c.put(word != 0 ? f.set : f.clear); return true;
    case Put::Given:
      if (f.decimal) c.dec(given, f.width);
      else c.hex(given, f.width);
      return true;
    case Put::Fixed: {
      auto text = fixed_field(fvalues[f.word], f.width, f.decimals, f.plus);
      if (!text) return false;
      c.put(*text);
      return true;
    }
  }
  return false;
}

// Results come back in Parsed instead of going straight to the caller, so a reply that fails
// halfway leaves the caller's later words unwritten.
std::optional<Parsed> parse(const Output& result, std::string_view data) {
  Parsed p;
  if (result.count > p.words.size()) return std::nullopt;
  // Turns a position beyond the reply into NUL, so a short reply is never read out of bounds.
  auto at = [&](size_t i) { return i < data.size() ? data[i] : '\0'; };
  switch (result.kind) {
    case Take::None: return p;
    case Take::Digit:
      for (size_t i = 0; i < result.count; ++i) {
        int d = from_digit(at(result.at + i));
        if (d < 0) return std::nullopt;
        p.words[i] = static_cast<uint32_t>(d);
      }
      return p;
    case Take::HexDigit: {
      int d = from_hex_digit(at(result.at));
      if (d < 0) return std::nullopt;
      p.words[0] = static_cast<uint32_t>(d);
      return p;
    }
    case Take::Hex:
      for (size_t i = 0; i < result.count; ++i) {
        size_t pos = result.at + i * result.width;
        // Must come before substr(), which throws for a start beyond the end and shortens a field
        // that runs over it.
        if (pos + result.width > data.size()) return std::nullopt;
        auto v = parse_hex(data.substr(pos, result.width));
        if (!v) return std::nullopt;
        p.words[i] = *v & result.mask;
      }
      return p;
    case Take::Count16: {
      auto v = parse_digits(part(data, result.at, result.width));
      // Five digits can exceed a 16-bit word: "65535" passes, "65536" is refused.
      if (!v || *v > 0xFFFF) return std::nullopt;
      p.words[0] = *v;
      return p;
    }
    case Take::Decimal: {
      std::optional<double> v;
      // Width 0 needs at least one character after the start; a set width must be wholly present.
      if (result.width == 0 ? data.size() > result.at : data.size() >= size_t{result.at} + result.width)
        v = parse_decimal_exact(part(data, result.at, result.width == 0 ? std::string_view::npos : result.width));
      if (!v) return std::nullopt;
      p.value = static_cast<float>(*v);
      return p;
    }
    case Take::Ranged: {
      auto v = parse_decimal_exact(part(data, 1));
      if (!v) return std::nullopt;
      p.value = static_cast<float>(*v);
      // The number is parsed before this test, so run_row() stores it even when it returns 19 or
      // 20.
      if (data == ">-0000") p.status = kUnderRange;
      if (data == ">+9999") p.status = kOverRange;
      return p;
    }
  }
  return std::nullopt;
}

}  // namespace ctlio::serial::remote::table::detail
