// tools/cmd_slotserial.cpp: what ctlio remote and ctlio scan do for serial
// modules in slots (--slot) and for the 42000-series modules (codes above
// 0xFFFF), through the slot-serial, 42000-series and counter families.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// Carries one command to a serial module in a slot or to a 42000-series module, and lists the
// serial modules that answer in one slot. remote_slotserial picks a table of library functions for
// the target and run calls through it, so both families share one body. Parameters and results
// travel in the arrays p and f, which the library calls read and fill in place; where the channel
// and the result sit depends on the family. scan_slot uses neither table: it sends text queries
// and judges a reply by its first character.
int report(const char* what, uint16_t status) { return report_status(what, status); }

using Member = uint16_t (*)(uint32_t*, float*, char*, char*);
// Filled by position, and the eight function members have the same type, so a swapped pair would
// compile and call the wrong function. name is the suffix run appends for error messages, as in
// AnalogIn_42K.
struct Family {
  Member ai, ai_all, ao, ao_back, di, dout, do_back, counter;
  const char* name;
};
constexpr Family kSlot{AnalogIn_5K, AnalogInAll_5K, AnalogOut_5K, AnalogOutReadBack_5K,
                       DigitalIn_5K, DigitalOut_5K, DigitalOutReadBack_5K, DigitalInCounterRead_5K, "_5K"};
constexpr Family kSeries{AnalogIn_42K, AnalogInAll_42K, AnalogOut_42K, AnalogOutReadBack_42K,
                         DigitalIn_42K, DigitalOut_42K, DigitalOutReadBack_42K, DigitalInCounterRead_42K, "_42K"};

int run(const SerialTarget& t, const Family& fam, const std::string& what, const std::vector<std::string>& args) {
  // Words 0 to 4 stay fixed for the whole command; word 5 carries the channel or the digital
  // value, and word 7 the slot. A slot of -1 becomes 0 here, so it can't turn into 0xFFFFFFFF.
  uint32_t p[32] = {static_cast<uint32_t>(t.port), static_cast<uint32_t>(t.address), t.code,
                    t.checksum ? 1u : 0u, static_cast<uint32_t>(t.timeout), 0, 0,
                    static_cast<uint32_t>(t.slot < 0 ? 0 : t.slot)};
  float f[21] = {};
  // Compares addresses, not contents: fam must refer to kSlot itself, as a copy would be taken for
  // the 42000 series.
  const bool slot = &fam == &kSlot;
  auto arg = [&](size_t i) -> std::optional<long long> { return i < args.size() ? parse_number(args[i]) : std::nullopt; };
  const auto first = arg(0);
  // A missing, unreadable or out-of-range channel makes this false, so "ai 256" matches no branch
  // and ends at the usage message.
  const bool has_channel = first && *first >= 0 && *first <= 0xFF;
  const long ch = has_channel ? static_cast<long>(*first) : 0;
  std::string member;
  auto named = [&](const char* base) { return std::string(base) + fam.name; };
  if (what == "ai" && has_channel) {
    p[5] = static_cast<uint32_t>(ch);
    uint16_t st = fam.ai(p, f, nullptr, nullptr);
    // Under range (19) and over range (20) still deliver a reading, so they are printed and count
    // as success.
    if (st == 0 || st == 19 || st == 20) print_reading(t.json, ch, f[0], st);
    return st == 19 || st == 20 ? 0 : report(named("AnalogIn").c_str(), st);
  }
  if (what == "ai-all") {
    p[7] = slot ? p[7] : 0;  // decimal form
    uint16_t st = fam.ai_all(p, f, nullptr, nullptr);
    if (st == 0 || st == 19 || st == 20) {
      // The number of readings depends on the module code, with 8 as the default. The largest, 21,
      // is also the size of f, so a longer module needs a larger array.
      int n = t.code == 0x5030 || t.code == 0x42030 ? 4 : t.code == 0x42099 ? 21 : t.code == 0x42056 ? 7
              : t.code == 0x42067 ? 3 : 8;
      print_readings(t.json, f, n);
      return 0;
    }
    return report(named("AnalogInAll").c_str(), st);
  }
  if (what == "ao" && has_channel) {
    p[5] = static_cast<uint32_t>(ch);
    // Without a value nothing is written and the command is a plain read-back.
    if (args.size() > 1) {
      auto v = parse_decimal(args[1]);
      if (!v) {
        errf("'%s' is not a value\n", args[1].c_str());
        return 2;
      }
      f[0] = *v;
      if (uint16_t st = fam.ao(p, f, nullptr, nullptr); st != 0) return report(named("AnalogOut").c_str(), st);
    }
    // The read-back takes its channel from another word in the 42000 series: for channel 3, the
    // write has p[5] = 3, the read-back p[5] = 0 and p[7] = 3. Slot modules keep the channel in
    // p[5], because p[7] holds their slot.
    if (!slot) {
      p[5] = 0;  // the value set
      p[7] = static_cast<uint32_t>(ch);
    }
    uint16_t st = fam.ao_back(p, f, nullptr, nullptr);
    if (st == 0) outf("ao %ld = %.4f\n", ch, static_cast<double>(f[0]));
    return report(named("AnalogOutReadBack").c_str(), st);
  }
  if (what == "di") {
    uint16_t st = fam.di(p, f, nullptr, nullptr);
    if (st == 0) outf("di = 0x%X\n", p[5]);
    return report(named("DigitalIn").c_str(), st);
  }
  if (what == "do") {
    if (auto v = arg(0)) {
      // Checked before the cast, which would turn -1 into 0xFFFFFFFF and switch on every output
      // bit.
      if (*v < 0 || *v > 0xFFFFFFFFLL) {
        errf("output value must be 0 to 0xFFFFFFFF\n");
        return 2;
      }
      p[5] = static_cast<uint32_t>(*v);
      if (uint16_t st = fam.dout(p, f, nullptr, nullptr); st != 0) return report(named("DigitalOut").c_str(), st);
    } else if (!args.empty()) {
      errf("'%s' is not a value\n", args[0].c_str());
      return 2;
    }
    uint16_t st = fam.do_back(p, f, nullptr, nullptr);
    if (st == 0) outf("do = 0x%X\n", p[5]);
    return report(named("DigitalOutReadBack").c_str(), st);
  }
  if (what == "counter" && has_channel) {
    p[5] = static_cast<uint32_t>(ch);
    // These codes are read through ReadCounter, which leaves the count in p[9]. The family
    // functions leave it in p[8] for slot modules and p[7] for the 42000 series.
    if (t.code == 0x5033 || t.code == 0x42063 || t.code == 0x42028) {
      p[8] = 0;
      uint16_t st = ReadCounter(p, f, nullptr, nullptr);
      if (st == 0) outf("counter %ld = %u\n", ch, p[9]);
      return report("ReadCounter", st);
    }
    uint16_t st = fam.counter(p, f, nullptr, nullptr);
    if (st == 0) outf("counter %ld = %u\n", ch, slot ? p[8] : p[7]);
    return report(named("DigitalInCounterRead").c_str(), st);
  }
  errf("use ai CH, ai-all, ao CH [VALUE], di, do [VALUE] or counter CH\n");
  return 2;
}

}  // namespace

std::optional<int> remote_slotserial(const SerialTarget& t, const std::string& what,
                                     const std::vector<std::string>& args) {
  // Must come first: an empty result tells the caller to treat the target as a plain remote
  // module. A slot of 0 or more selects the slot family whatever the code.
  if (t.slot < 0 && t.code <= 0xFFFF) return std::nullopt;
  if (t.slot > 9) {
    errf("slot must be 0 to 9\n");
    return 2;
  }
  return run(t, t.slot >= 0 ? kSlot : kSeries, what, args);
}

int scan_slot(int port, bool checksum, int timeout, int slot, int first, int last, bool json, bool progress) {
  // One query per kind of module; a module refuses ('?') what it lacks.
  struct Probe {
    const char* format;
    char lead;
    const char* kind;
  };
  // Tried in this order, and the first reply with the right lead character decides the kind. For
  // address 0x1A and slot 2 the first query is "$1AS26".
  constexpr Probe kProbes[] = {{"$%02XS%d6", '!', "digital I/O"},
                               {"#%02XS%d", '>', "analog input"},
                               {"$%02XS%dC06", '!', "analog output"},
                               {"#%02XS%dC0", '>', "counter"}};
  int found = 0;
  if (json) outf("[");
  for (int a = first; a <= last; ++a) {
    if (progress) std::fprintf(stderr, "\rscanning address 0x%02X (%d of %d)", a, a - first + 1, last - first + 1);
    const char* kind = nullptr;
    bool answered = false;
    for (const auto& p : kProbes) {
      char command[16], reply[251] = {};
      std::snprintf(command, sizeof command, p.format, a, slot);
      uint16_t st = Send_Receive_Cmd(static_cast<uint8_t>(port), command, reply, static_cast<uint16_t>(timeout),
                                     checksum ? 1 : 0, nullptr);
      if (st == 15 || st == 2) break;  // nobody at this address and slot
      // Stays set if a later query gets status 15 or 2, so a module that refused one query and
      // then fell silent is still reported as answering.
      answered = true;
      if (st == 0 && reply[0] == p.lead) {
        kind = p.kind;
        break;
      }
    }
    if (progress) std::fprintf(stderr, "\r%40s\r", "");
    if (!answered) continue;
    if (!kind) {
      // A module on the line that is not a serial module in this slot.
      errf("address 0x%02X answers, but to none of the queries for slot %d; not counted\n", a, slot);
      continue;
    }
    // found doubles as the comma test, so it may grow only after an entry is printed.
    if (json) outf("%s{\"address\":%d,\"slot\":%d,\"kind\":%s}", found ? "," : "", a, slot, json_text(kind).c_str());
    else outf("0x%02X  slot %d  %s\n", a, slot, kind);
    ++found;
  }
  if (json) outf("]\n");
  else outf("%d module%s in slot %d on COM%d\n", found, found == 1 ? "" : "s", slot, port);
  return found;
}
