// sim/rack.cpp: rack description files (the keywords are described in
// sim/racks/README.md).
//
// A rack is read whole before anything runs on it: the first error ends the
// load with "LINE: message". Every slot, COM port, module address and
// setting is described once; a second line for the same thing is an error,
// not a silent replacement.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "sim/backplane.h"
#include "sim/board_services.h"
#include "sim/models/analog_input.h"
#include "sim/models/analog_output.h"
#include "sim/models/di_interrupt.h"
#include "sim/models/digital.h"
#include "sim/models/fifo_ai_5020.h"
#include "sim/models/fifo_ai_5085.h"
#include "sim/models/microwire_eeprom.h"
#include "sim/models/multifunction.h"
#include "sim/motion/driver.h"
#include "sim/serial/analog_module.h"
#include "sim/serial/digital_module.h"
#include "sim/serial/pty_link.h"
#include "sim/serial/serial_counter.h"
#include "sim/serial/series42k.h"
#include "sim/serial/slot_serial.h"
#include "sim/serial/remote_module.h"
#include "sim/serial/serial_line.h"
#include "sim/sim.h"
#include "sim/serial/can_gateway.h"
#include "sim/serial/hart_gateway.h"
#include "sim/models/vexbus_master.h"
#include "sim/serial/vexbus_gateway.h"

namespace ctlio::sim {
namespace {

// Reads a whole word as a decimal or 0x-prefixed hexadecimal integer. The word counts only if
// from_chars consumes all of it, so "12ab" fails, and a value too large for long long fails too. v
// can already hold the leading digits when false is returned, so callers must not use it then.
bool parse_number(const std::string& s, long long& v) {
  std::string_view d = s;
  int base = 10;
  // More than two characters are required before the prefix is dropped. A bare "0x" therefore
  // stays in base 10, where parsing stops at the x and the word is refused.
  if (d.size() > 2 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X')) {
    d.remove_prefix(2);
    base = 16;
  }
  auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), v, base);
  return ec == std::errc{} && p == d.data() + d.size() && !d.empty();
}

// Reads a whole word as a finite floating-point number. Trailing text fails the end-of-stream
// test, so "5V" is refused.
bool parse_value(const std::string& s, double& v) {
  if (s.empty()) return false;
  std::istringstream in(s);
  // The classic locale fixes the decimal separator as a point, so a rack file reads the same
  // whatever global locale the host program has set.
  in.imbue(std::locale::classic());
  in >> v;
  return in && in.peek() == std::char_traits<char>::eof() && std::isfinite(v);
}

// What a COM port leads to: one echoing module, or modules at addresses.
enum class LineUse { Echo, Addressed, Outside };

// A module on a line whose inputs rack lines can set.
struct LineTarget {
  // An entry whose four pointers are all null still has a meaning: a module is present at that
  // address, but it has no inputs that ai or di lines can set. The pointers share ownership with
  // the line the module is attached to.
  std::shared_ptr<AnalogRemote> analog;
  std::shared_ptr<DigitalRemote> digital;
  std::shared_ptr<SlotSerialModule> slot_serial;
  std::shared_ptr<Series42kModule> series;
};

}  // namespace

// Returns an empty string on success. Errors from the text get the path in front, giving
// "path:LINE: message", while failures to read the file have no line number.
std::string World::load_rack_file(const std::string& path) {
  std::error_code ec;
  // Directories are tested for first because some platforms let a stream open one and fail only on
  // reading. The error_code overload does not throw, and a path that does not exist falls through
  // to the open check below.
  if (std::filesystem::is_directory(path, ec)) return path + ": is a directory, not a rack file";
  std::ifstream in(path);
  if (!in) return path + ": cannot read the rack file";
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return path + ": cannot read the rack file";
  std::string err = load_rack_text(s.str());
  return err.empty() ? err : path + ":" + err;
}

// Returns an empty string on success, or "LINE: message" for the first error. Each line takes
// effect as it is read, so the lines before an error stay applied, and a line that refers to a
// module must come after the one that describes it.
std::string World::load_rack_text(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  // Captures number by reference, so the message carries the line being read at the time of the
  // call.
  auto error = [&](const std::string& what) { return std::to_string(number) + ": " + what; };
  // What earlier lines described, and on which line.
  std::map<std::string, int> described;
  // Claims a thing for the current line. The phrase is both the lookup key and the start of the
  // error message, so branches that describe the same thing must build exactly the same phrase.
  // For example, slot, motion and can all claim "slot 3", which keeps two of them from filling one
  // slot.
  auto once = [&](const std::string& what) -> std::string {
    auto [it, fresh] = described.emplace(what, number);
    if (fresh) return {};
    return error(what + " is already described on line " + std::to_string(it->second));
  };
  std::map<int, std::pair<LineUse, int>> lines;  // COM port -> use, line
  auto use_line = [&](int port, LineUse use) -> std::string {
    auto [it, fresh] = lines.emplace(port, std::make_pair(use, number));
    if (fresh || (use == LineUse::Addressed && it->second.first == LineUse::Addressed)) return {};
    return error("COM port " + std::to_string(port) + " is already described on line " +
                 std::to_string(it->second.second) + " as " +
                 (it->second.first == LineUse::Echo      ? "an echo line"
                  : it->second.first == LineUse::Outside ? "a pseudo-terminal"
                                                          : "a line with addressed modules"));
  };
  // Filled by the lines that describe addressed modules and searched by ai and di. HART gateways
  // are not entered here; they have their own map, which hartai searches.
  std::map<std::pair<int, int>, LineTarget> targets;  // (COM port, address)
  std::map<int, std::shared_ptr<CanGateway>> can_gateways;   // by slot
  std::map<int, std::shared_ptr<HartGateway>> hart_gateways; // by COM port

  while (std::getline(in, line)) {
    ++number;
    // A # starts a comment anywhere in the line, even inside a word, so no argument can contain
    // one.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    // Splitting on whitespace also drops the carriage return that a file with Windows line ends
    // leaves at the end of each line.
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Blank and comment-only lines are skipped after number was advanced, so reported line numbers
    // match the file.
    if (w.empty()) continue;
    const std::string& key = w[0];
    // Checks the number of words after the keyword. arg() does no bounds check, so each branch
    // must test its word count, here or by hand, before it reads an argument.
    auto arity = [&](size_t n, const char* form) -> std::string {
      if (w.size() - 1 == n) return {};
      return error(key + " takes " + form);
    };
    auto arg = [&](size_t i) -> const std::string& { return w[i]; };
    // Scratch number for the branch that runs, usually the slot or COM port. It starts from 0
    // again on every line.
    long long n = 0;
    std::string err;
    auto port_of = [&](const std::string& s, long long& port) -> std::string {
      if (!parse_number(s, port) || port < 1 || port > 37) return error("COM port must be 1 to 37, not '" + s + "'");
      return {};
    };
    // Slot 0 cannot be named in a rack file; the rotary branch below looks there for the
    // backplane.
    auto slot_of = [&](const std::string& s, long long& slot) -> std::string {
      if (!parse_number(s, slot) || slot < 1 || slot > 8) return error("slot number must be 1 to 8");
      return {};
    };
    auto address_of = [&](const std::string& s, long long& address) -> std::string {
      if (!parse_number(s, address) || address < 0 || address > 255)
        return error("address must be 0 to 255, not '" + s + "'");
      return {};
    };

    if (key == "board") {
      if (!(err = arity(1, "a platform code")).empty()) return err;
      if (!parse_number(arg(1), n)) return error("board takes a platform code");
      if (!((n >= 1 && n <= 5) || n == 100)) return error("platform code must be 1 to 5 or 100");
      // The claim comes after the value checks, so a malformed second line is reported for its own
      // mistake before it is reported as a duplicate.
      if (!(err = once("the board")).empty()) return err;
      board_.set_platform(static_cast<int>(n));
    } else if (key == "clock") {
      if (!(err = arity(1, "real or virtual")).empty()) return err;
      if (arg(1) != "real" && arg(1) != "virtual") return error("clock is real or virtual");
      if (!(err = once("the clock")).empty()) return err;
      clock_.set_mode(arg(1) == "real" ? Clock::Mode::Real : Clock::Mode::Virtual);
    } else if (key == "slot") {
      if (!(err = arity(2, "a slot number and a module")).empty()) return err;
      if (!(err = slot_of(arg(1), n)).empty()) return err;
      const std::string& b = arg(2);
      std::shared_ptr<Device> model;
      // The two special words short-circuit the condition, so make_model is called only for real
      // module names and a null result means that the name is unknown.
      if (b != "empty" && b != "missing" && !(model = make_model(b))) return error("unknown module '" + b + "'");
      if (!(err = once("slot " + std::to_string(n))).empty()) return err;
      Slot& s = slots_[n];
      // "empty" and "missing" are different states of the slot, set by different calls, so they
      // must not be merged into one case.
      if (b == "empty") s.empty();
      else if (b == "missing") s.remove();
      else s.insert(std::move(model));
    } else if (key == "motion") {
      long long card = 0;
      // The variant is optional, so the word count is tested by hand: three words with the
      // keyword, or four with the variant.
      if (w.size() != 3 && w.size() != 4) return error("motion takes a card number, a slot number and optionally 5012 or 5012F");
      if (!parse_number(arg(1), card) || card < 0 || card > 7) return error("motion card number must be 0 to 7");
      if (!(err = slot_of(arg(2), n)).empty()) return err;
      const std::string variant = w.size() == 4 ? arg(3) : "5012";
      if (variant != "5012" && variant != "5012F") return error("motion card is 5012 or 5012F, not '" + variant + "'");
      if (!(err = once("motion card " + arg(1))).empty()) return err;
      // A motion line claims both its card number and its slot. The slot phrase is the one the
      // slot keyword uses, so a slot line for the same slot conflicts with it.
      if (!(err = once("slot " + std::to_string(n))).empty()) return err;
      slots_[n].insert(make_model(variant));
      // The card is registered in two places: the model sits in the slot, and the motion driver
      // learns the card number and type. The type must follow from the same variant as the model.
      motion::driver().add_card(static_cast<int>(card), variant == "5012F" ? motion::kTypeVexbus : motion::kTypePlain);
    } else if (key == "eeprom") {
      long long address = 0, value = 0;
      if (!(err = arity(3, "a slot number, a word address and a 16-bit value")).empty()) return err;
      if (!(err = slot_of(arg(1), n)).empty()) return err;
      // The cast asks whether the module derives from the EEPROM carrier class, not for one
      // particular model. It gives null for other devices and for a null device pointer, and both
      // end in the error below.
      auto* carrier = dynamic_cast<MicrowireEepromCarrier*>(slots_[n].device());
      if (!carrier) return error("slot " + arg(1) + " holds no module with a serial EEPROM (describe it on an earlier line)");
      auto& memory = carrier->eeprom().memory();
      // The limit comes from the size of the carrier's own memory, so the same check serves
      // EEPROMs of different sizes.
      if (!parse_number(arg(2), address) || address < 0 || address >= static_cast<long long>(memory.size()))
        return error("EEPROM word address out of range");
      if (!parse_number(arg(3), value) || value < 0 || value > 0xFFFF) return error("eeprom takes a 16-bit value");
      if (!(err = once("EEPROM word " + arg(2) + " of slot " + arg(1))).empty()) return err;
      memory[static_cast<size_t>(address)] = static_cast<uint16_t>(value);
    } else if (key == "volts" || key == "milliamps") {
      long long channel = 0;
      double value = 0;
      if (!(err = arity(3, "a slot number, an input and a value")).empty()) return err;
      if (!(err = slot_of(arg(1), n)).empty()) return err;
      auto* a = slots_[n].model<AnalogInputModule>();
      auto* f = slots_[n].model<MultiFunctionModule>();
      // Both keywords serve two kinds of module. At least one pointer is non-null after this
      // check, which the final else cases below rely on when they use f without testing it.
      if (!a && !f) return error("slot " + arg(1) + " holds no analog input module (describe it on an earlier line)");
      // The input count depends on the model found, and the check below must pass before the
      // channel is narrowed for the set calls.
      const long long inputs = a ? 16 : MultiFunctionModule::kInputs;
      if (!parse_number(arg(2), channel) || channel < 0 || channel >= inputs)
        return error("input must be 0 to " + std::to_string(inputs - 1));
      if (!parse_value(arg(3), value)) return error("'" + arg(3) + "' is not a value");
      if (!(err = once("analog input " + arg(2) + " of slot " + arg(1))).empty()) return err;
      const bool volts = key == "volts";
      if (a && volts) a->set_input(static_cast<unsigned>(channel), value);
      else if (a) a->set_current(static_cast<unsigned>(channel), value);
      else if (volts) f->set_input(static_cast<int>(channel), value);
      else f->set_current(static_cast<int>(channel), value);
    } else if (key == "wire") {
      long long channel = 0, ai_slot = 0, input = 0;
      if (!(err = arity(4, "an output slot and channel, and an input slot and input")).empty()) return err;
      if (!(err = slot_of(arg(1), n)).empty()) return err;
      auto* out = slots_[n].model<AnalogOutputModule>();
      if (!out) return error("slot " + arg(1) + " holds no analog output module (describe it on an earlier line)");
      if (!parse_number(arg(2), channel) || channel < 0 || channel > 3) return error("output channel must be 0 to 3");
      if (!(err = slot_of(arg(3), ai_slot)).empty()) return err;
      // Within this branch, in is the input module and hides the text stream that the loop reads
      // from.
      auto* in = slots_[ai_slot].model<AnalogInputModule>();
      if (!in) return error("slot " + arg(3) + " holds no analog input module (describe it on an earlier line)");
      if (!parse_number(arg(4), input) || input < 0 || input > 15) return error("input must be 0 to 15");
      // Uses the same phrase as volts and milliamps, so an input is either wired to an output or
      // given a fixed value. With both, one source would silently replace the other.
      if (!(err = once("analog input " + arg(4) + " of slot " + arg(3))).empty()) return err;
      // The models live as long as the rack that made them.
      in->wire(static_cast<unsigned>(input), [out, ch = static_cast<unsigned>(channel)] { return out->volts(ch); });
    } else if (key == "input") {
      long long v = 0;
      if (!(err = arity(2, "a slot number and the input levels")).empty()) return err;
      if (!(err = slot_of(arg(1), n)).empty()) return err;
      auto* d = slots_[n].model<DigitalModule>();
      auto* u = slots_[n].model<UniversalDio>();
      auto* e = slots_[n].model<DiInterruptModule>();
      auto* f = slots_[n].model<MultiFunctionModule>();
      const char* const two_inputs = "the multi-function module has 2 digital inputs (levels 0 to 3)";
      // This check admits the full 32 bits; the tests below narrow the range to the module found.
      // The multi-function module gets its own wording here so that its user is told the same
      // range for every bad value.
      if (!parse_number(arg(2), v) || v < 0 || v > 0xFFFFFFFFLL)
        return error(f ? two_inputs : "input takes a 32-bit value");
      if (!d && !u && !e && !f) return error("slot " + arg(1) + " holds no digital module (describe it on an earlier line)");
      // These limits come before the narrowing casts. Without them an input value of 0x10001 for
      // the universal module would be cut to 0x0001 without a word.
      if (u && v > 0xFFFF) return error("the universal module has 16 inputs");
      if (e && v > 0xFF) return error("the DI interrupt module has 8 inputs");
      if (f && v > 3) return error(two_inputs);
      if (!(err = once("the inputs of slot " + std::to_string(n))).empty()) return err;
      if (d) d->set_inputs(static_cast<uint32_t>(v));
      else if (u) u->set_inputs(static_cast<uint16_t>(v));
      else if (e) e->set_inputs(static_cast<uint8_t>(v));
      else f->set_inputs(static_cast<uint8_t>(v));
    } else if (key == "toggle") {
      long long channel = 0, ms = 0;
      if (!(err = arity(3, "a slot number, an input and a period in milliseconds")).empty()) return err;
      if (!(err = slot_of(arg(1), n)).empty()) return err;
      auto* e = slots_[n].model<DiInterruptModule>();
      if (!e) return error("slot " + arg(1) + " holds no DI interrupt module (describe it on an earlier line)");
      if (!parse_number(arg(2), channel) || channel < 0 || channel > 7) return error("input must be 0 to 7");
      // The upper limit is one hour. Zero is refused, so the module is never asked to toggle with
      // no time between changes.
      if (!parse_number(arg(3), ms) || ms < 1 || ms > 3600000) return error("the period is 1 to 3600000 milliseconds");
      if (!(err = once("the toggling of input " + arg(2) + " of slot " + arg(1))).empty()) return err;
      e->toggle_every(static_cast<unsigned>(channel), std::chrono::milliseconds(ms));
    } else if (key == "line") {
      if (!(err = arity(2, "a COM port and 'echo'")).empty()) return err;
      if (!(err = port_of(arg(1), n)).empty()) return err;
      if (arg(2) != "echo") return error("unknown line module '" + arg(2) + "'");
      if (!(err = use_line(static_cast<int>(n), LineUse::Echo)).empty()) return err;
      // The echo module is attached without an address, which is why use_line lets nothing else be
      // described on this port.
      serial_line(*this, com_device(static_cast<int>(n)))->attach_any(echo_module());
    } else if (key == "pty") {
      if (!(err = arity(2, "a COM port and the path to link its pseudo-terminal at")).empty()) return err;
      if (!(err = port_of(arg(1), n)).empty()) return err;
      // The link path is claimed as well as the port, because two ports cannot have their
      // pseudo-terminals linked at one path.
      if (!(err = once("the link " + arg(2))).empty()) return err;
      if (!(err = use_line(static_cast<int>(n), LineUse::Outside)).empty()) return err;
      // expose_com_port reports failure as text; error() adds the line number so that it looks
      // like the other load errors.
      if (std::string e = expose_com_port(*this, static_cast<int>(n), arg(2)); !e.empty()) return error(e);
    } else if (key == "remote") {
      long long address = 0, code = 0;
      if (!(err = arity(3, "a COM port, an address and a module code")).empty()) return err;
      if (!(err = port_of(arg(1), n)).empty()) return err;
      if (!(err = address_of(arg(2), address)).empty()) return err;
      // The code is range-checked before the cast to 16 bits, so 0x15017 cannot pass for 0x5017. A
      // bad number and a code that make_remote_module does not know both leave module null and
      // share one error.
      auto module = parse_number(arg(3), code) && code >= 0 && code <= 0xFFFF
                        ? make_remote_module(static_cast<uint16_t>(code), static_cast<int>(address)) : nullptr;
      if (!module) return error("unknown remote module code '" + arg(3) + "'");
      if (!(err = use_line(static_cast<int>(n), LineUse::Addressed)).empty()) return err;
      // The phrase is built from the parsed numbers, not from the words in the file, so addresses
      // written as 0x10 and 16 count as the same one.
      if (!(err = once("address " + std::to_string(address) + " on COM port " + std::to_string(n))).empty()) return err;
      // The casts record which kinds of input the module offers; one that does not apply stays
      // null. This has to happen before the module is moved into the bus, since module is empty
      // afterwards.
      LineTarget& t = targets[{static_cast<int>(n), static_cast<int>(address)}];
      t.analog = std::dynamic_pointer_cast<AnalogRemote>(module);
      t.digital = std::dynamic_pointer_cast<DigitalRemote>(module);
      remote_bus(*this, com_device(static_cast<int>(n)))->add(std::move(module));
    } else if (key == "slotserial" || key == "series42k") {
      const bool in_slot = key == "slotserial";
      long long address = 0, slot = 0, code = 0;
      if (!(err = in_slot ? arity(4, "a COM port, an address, a slot and a module code")
                          : arity(3, "a COM port, an address and a module code")).empty())
        return err;
      // The module code is the last argument, and its position depends on whether a slot was
      // given. The arity check above makes either index valid.
      const std::string& code_text = in_slot ? arg(4) : arg(3);
      if (!(err = port_of(arg(1), n)).empty()) return err;
      if (!(err = address_of(arg(2), address)).empty()) return err;
      if (in_slot && !(err = slot_of(arg(3), slot)).empty()) return err;
      if (!parse_number(code_text, code) || code < 0 || code > 0xFFFFF) return error("unknown module code '" + code_text + "'");
      std::shared_ptr<LineModule> module;
      LineTarget target;
      const auto u = static_cast<uint32_t>(code);
      // The keyword and the code together choose the model. The counter modules leave target
      // blank, so their address is known but ai and di lines for it are refused. The other two
      // kinds keep a typed pointer in target as well as the general one that is attached to the
      // line.
      if (in_slot && u == 0x5033) module = std::make_shared<SerialCounterModule>(u, static_cast<int>(slot));
      else if (in_slot && SlotSerialModule::plays(u))
        module = target.slot_serial = std::make_shared<SlotSerialModule>(u, static_cast<int>(slot));
      else if (!in_slot && (u == 0x42063 || u == 0x42028)) module = std::make_shared<SerialCounterModule>(u);
      else if (!in_slot && Series42kModule::plays(u)) module = target.series = std::make_shared<Series42kModule>(u);
      if (!module) return error("unknown module code '" + code_text + "'");
      if (!(err = use_line(static_cast<int>(n), LineUse::Addressed)).empty()) return err;
      if (!(err = once("address " + std::to_string(address) + " on COM port " + std::to_string(n))).empty()) return err;
      // Stored even when target is blank, so that a later ai or di line can tell a module without
      // inputs from an address with no module.
      targets[{static_cast<int>(n), static_cast<int>(address)}] = target;
      serial_line(*this, com_device(static_cast<int>(n)))->attach(static_cast<int>(address), std::move(module));
    } else if (key == "ai" || key == "di") {
      long long address = 0, channel = 0, levels = 0;
      double value = 0;
      const bool analog = key == "ai";
      if (!(err = analog ? arity(4, "a COM port, an address, a channel and a value")
                         : arity(3, "a COM port, an address and the input levels")).empty())
        return err;
      if (!(err = port_of(arg(1), n)).empty()) return err;
      if (!(err = address_of(arg(2), address)).empty()) return err;
      auto t = targets.find({static_cast<int>(n), static_cast<int>(address)});
      if (t == targets.end())
        return error("no module at address " + arg(2) + " on COM port " + arg(1) + " (describe it on an earlier line)");
      if (analog) {
        // The upper bound of 20 is only a general limit; the module's own count is checked below,
        // directly for a remote module and through an exception for the others.
        if (!parse_number(arg(3), channel) || channel < 0 || channel > 20) return error("channel must be 0 to 20");
        if (!parse_value(arg(4), value)) return error("'" + arg(4) + "' is not a value");
        if (!(err = once("analog input " + std::to_string(channel) + " at address " + std::to_string(address) +
                         " on COM port " + std::to_string(n))).empty())
          return err;
        const LineTarget& m = t->second;
        if (m.analog) {
          if (channel >= m.analog->inputs()) return error("the module has " + std::to_string(m.analog->inputs()) + " analog inputs");
          m.analog->set_input(static_cast<int>(channel), value);
        } else if (m.slot_serial || m.series) {
          // Values from 99.9995 up would round to 100.000 and no longer fit two digits before the
          // point. 99.9994 still prints as +99.999.
          if (std::fabs(value) >= 99.9995) return error("a reading is -99.999 to +99.999");
          char text[16];
          // The readings are passed as fixed-width text: a sign, two digits, a point and three
          // decimals, padded with zeros to seven characters. For example, 5.25 becomes +05.250 and
          // -0.5 becomes -00.500.
          std::snprintf(text, sizeof text, "%+07.3f", value);
          // These modules check the channel themselves and throw for one they do not have.
          // Catching it here turns it into a normal load error instead of letting it leave the
          // loader.
          try {
            if (m.slot_serial) m.slot_serial->set_reading(static_cast<int>(channel), text);
            else m.series->set_reading(static_cast<int>(channel), text);
          } catch (const std::out_of_range&) {
            return error("the module has no analog input " + arg(3));
          }
        } else {
          return error("the module at address " + arg(2) + " has no analog inputs");
        }
      } else {
        if (!parse_number(arg(3), levels) || levels < 0 || levels > 0xFFFFFFFFLL) return error("di takes a 32-bit value");
        if (!(err = once("the digital inputs at address " + std::to_string(address) + " on COM port " +
                         std::to_string(n))).empty())
          return err;
        const LineTarget& m = t->second;
        const auto v = static_cast<uint32_t>(levels);
        // The first pointer that is set receives the levels. A blank target, as left by a counter
        // module or a Vexbus gateway, reaches the final error.
        if (m.digital) m.digital->set_inputs(v);
        else if (m.slot_serial) m.slot_serial->set_inputs(v);
        else if (m.series) m.series->set_inputs(v);
        else return error("the module at address " + arg(2) + " has no digital inputs");
      }
    } else if (key == "dip") {
      if (!(err = arity(1, "the switch value (0 to 0xFF)")).empty()) return err;
      if (!parse_number(arg(1), n) || n < 0 || n > 0xFF) return error("the DIP switch value is 0 to 0xFF");
      if (!(err = once("the DIP switch")).empty()) return err;
      system_space().reg(SystemSpace::kDipSwitch) = static_cast<uint8_t>(n);
    } else if (key == "rotary") {
      if (!(err = arity(1, "the switch position (0 to 15)")).empty()) return err;
      if (!parse_number(arg(1), n) || n < 0 || n > 15) return error("the rotary switch position is 0 to 15");
      if (!(err = once("the rotary switch")).empty()) return err;
      // Each board reads the switch its own way.
      system_space().set_rotary(static_cast<int>(n));
      // The position is stored for every way of reading it, without asking which board is set. A
      // new way of reading the switch must be added here too, or it would not see the rack's
      // position.
      services().ports.rotary = static_cast<int>(n);
      // The backplane copy is written only when slot 0 holds that model; otherwise the two copies
      // above are enough.
      if (auto* b = slots_[0].model<Backplane>()) {
        b->rotary = static_cast<uint32_t>(n);
        b->reg(0) = static_cast<uint8_t>(n);
      }
    } else if (key == "battery") {
      if (!(err = arity(1, "good or low")).empty()) return err;
      if (arg(1) != "good" && arg(1) != "low") return error("battery is good or low");
      if (!(err = once("the battery")).empty()) return err;
      const bool good = arg(1) == "good";
      services().ports.battery_good = good;
      uint8_t& r = system_space().reg(SystemSpace::kBattery);
      // Changes bit 5 alone and keeps the other bits of the register: with 0xFF, low gives 0xDF.
      // The flag in the ports is set from the same value so that both views agree.
      r = static_cast<uint8_t>(good ? (r | 0x20) : (r & ~0x20));
    } else if (key == "can") {
      if (!(err = arity(1, "a slot number")).empty()) return err;
      if (!(err = slot_of(arg(1), n)).empty()) return err;
      if (!(err = once("slot " + std::to_string(n))).empty()) return err;
      // A CAN gateway uses COM port 1 whatever its slot. Claiming the port as addressed lets
      // several gateways and addressed modules share it, but an echo line or a pseudo-terminal on
      // port 1 is refused.
      if (!(err = use_line(1, LineUse::Addressed)).empty()) return err;
      slots_[n].empty();
      can_gateways[static_cast<int>(n)] = add_can_gateway(*this, static_cast<int>(n));
    } else if (key == "canframe") {
      long long id = 0;
      // There is no once() in this branch: a rack may list many frames for one gateway, even
      // identical ones, and they are injected in file order.
      if (w.size() != 4 && w.size() != 5) return error("canframe takes a slot, std or ext, an identifier and optional data bytes in hex");
      if (!(err = slot_of(arg(1), n)).empty()) return err;
      auto g = can_gateways.find(static_cast<int>(n));
      if (g == can_gateways.end()) return error("slot " + arg(1) + " holds no CAN gateway (describe it on an earlier line)");
      if (arg(2) != "std" && arg(2) != "ext") return error("a CAN frame is std or ext");
      CanGateway::Frame f;
      f.extended = arg(2) == "ext";
      // An extended identifier has 29 bits and a standard one 11, so the limit depends on the word
      // checked just above.
      if (!parse_number(arg(3), id) || id < 0 || id > (f.extended ? 0x1FFFFFFF : 0x7FF))
        return error(std::string("the identifier must be 0 to ") + (f.extended ? "0x1FFFFFFF" : "0x7FF"));
      f.id = static_cast<uint32_t>(id);
      const std::string hex = w.size() == 5 ? arg(4) : "";
      if (hex.size() % 2 != 0 || hex.size() > 16) return error("data are 0 to 8 bytes as hex digits");
      // Two digits make one byte, and the length check above keeps i / 2 below 8. Thus 12AB gives
      // the bytes 0x12 and 0xAB and a length of 2; without data the loop does not run and the
      // length is 0.
      for (size_t i = 0; i < hex.size(); i += 2) {
        long long b = 0;
        if (!parse_number("0x" + hex.substr(i, 2), b)) return error("'" + hex + "' is not hex data");
        f.data[i / 2] = static_cast<uint8_t>(b);
      }
      f.length = static_cast<uint8_t>(hex.size() / 2);
      g->second->inject(f);
    } else if (key == "hart") {
      if (!(err = arity(1, "a COM port")).empty()) return err;
      if (!(err = port_of(arg(1), n)).empty()) return err;
      if (!(err = use_line(static_cast<int>(n), LineUse::Addressed)).empty()) return err;
      // The gateway is attached at address 0, so it claims that address with the same phrase as
      // the other addressed modules. They can share its port at other addresses.
      if (!(err = once("address 0 on COM port " + std::to_string(n))).empty()) return err;
      auto g = std::make_shared<HartGateway>();
      hart_gateways[static_cast<int>(n)] = g;
      serial_line(*this, com_device(static_cast<int>(n)))->attach(0, g);
    } else if (key == "hartai") {
      long long channel = 0;
      double value = 0;
      if (!(err = arity(3, "a COM port, a channel and a current in mA")).empty()) return err;
      if (!(err = port_of(arg(1), n)).empty()) return err;
      auto g = hart_gateways.find(static_cast<int>(n));
      if (g == hart_gateways.end()) return error("COM port " + arg(1) + " has no HART gateway (describe it on an earlier line)");
      if (!parse_number(arg(2), channel) || channel < 0 || channel >= HartGateway::kChannels) return error("channel must be 0 to 7");
      if (!parse_value(arg(3), value) || value < 0 || value > 99.999) return error("a current is 0 to 99.999 mA");
      if (!(err = once("HART channel " + arg(2) + " on COM port " + arg(1))).empty()) return err;
      // The same current goes to the module's reading and to the channel's primary value, so the
      // two ways of asking for it agree.
      g->second->set_reading(static_cast<int>(channel), value);
      g->second->set_primary(static_cast<int>(channel), static_cast<float>(value));
    } else if (key == "vexbus") {
      long long address = 0;
      if (!(err = arity(2, "a COM port and an address")).empty()) return err;
      if (!(err = port_of(arg(1), n)).empty()) return err;
      if (!(err = address_of(arg(2), address)).empty()) return err;
      if (!(err = use_line(static_cast<int>(n), LineUse::Addressed)).empty()) return err;
      if (!(err = once("address " + std::to_string(address) + " on COM port " + std::to_string(n))).empty()) return err;
      // A blank target marks the address as occupied by a module without settable inputs, so ai
      // and di lines report that instead of an unknown address.
      targets[{static_cast<int>(n), static_cast<int>(address)}] = {};
      serial_line(*this, com_device(static_cast<int>(n)))->attach(static_cast<int>(address), std::make_shared<VexbusGateway>());
    } else if (key == "vexbus-di" || key == "vexbus-ai") {
      // A remote module on a port and group of the Vexbus master in a slot.
      const bool analog = key == "vexbus-ai";
      long long port = 0, group = 0, v = 0, resolution = 0;
      // The counts include the keyword. The analog form has five fixed words and 1 to 16 codes,
      // hence 6 to 21; the digital form has exactly five words.
      if (analog ? w.size() < 6 || w.size() > 21 : w.size() != 5)
        return error(key + (analog ? " takes a slot, a port, a group, a resolution (12 or 16) and 1 to 16 codes"
                                   : " takes a slot, a port, a group and the input levels"));
      if (!(err = slot_of(arg(1), n)).empty()) return err;
      auto* m = slots_[n].model<VexbusMaster>();
      if (!m) return error("slot " + arg(1) + " holds no Vexbus master module (describe it on an earlier line)");
      if (!parse_number(arg(2), port) || port < 0 || port > 3) return error("port must be 0 to 3");
      if (!parse_number(arg(3), group) || group < 0 || group > 7) return error("group must be 0 to 7");
      // The group is claimed with one phrase for both keywords, so it is either digital or analog,
      // never both.
      if (!(err = once("group " + arg(3) + " of port " + arg(2) + " of slot " + arg(1))).empty()) return err;
      const int p = static_cast<int>(port), g = static_cast<int>(group);
      if (analog) {
        if (!parse_number(arg(4), resolution) || (resolution != 12 && resolution != 16))
          return error("resolution must be 12 or 16");
        // The channel count is not written in the file but follows from the number of codes: nine
        // words mean four channels.
        const int channels = static_cast<int>(w.size() - 5);
        if (resolution == 16 && channels != 1) return error("a 16-bit module has one channel");
        for (int c = 0; c < channels; ++c) {
          const long long limit = resolution == 16 ? 0xFFFF : 0xFFF;
          if (!parse_number(arg(5 + static_cast<size_t>(c)), v) || v < 0 || v > limit)
            return error("'" + arg(5 + static_cast<size_t>(c)) + "' is not a " + arg(4) + "-bit code");
          m->set_code(p, g, c, static_cast<uint16_t>(v));
        }
        m->set_analog(p, g, static_cast<int>(resolution), channels);
      } else {
        if (!parse_number(arg(4), v) || v < 0 || v > 0xFFFF) return error("the input levels are 16 bits");
        m->set_inputs(p, g, static_cast<uint16_t>(v));
      }
      // For ports 0 and 1, the byte in register 2 or 4 is passed on with this group's bit added,
      // so the bits of groups described earlier are kept. Group 3 on port 1 adds 0x08 to the value
      // of register 4.
      if (p < 2) m->set_online(p, static_cast<uint8_t>(m->reg(2u << p) | 1u << g));
    } else if (key == "wave") {
      // The FIFO analog input modules' inputs: a level or a periodic wave.
      long long input = 0;
      double amplitude = 0, hz = 0;
      if (w.size() != 5 && w.size() != 6) return error("wave takes a slot, an input, a kind, an amplitude and a frequency");
      if (!(err = slot_of(arg(1), n)).empty()) return err;
      auto* a85 = slots_[n].model<FifoAi5085>();
      auto* a20 = slots_[n].model<FifoAi5020>();
      if (!a85 && !a20) return error("slot " + arg(1) + " holds no FIFO analog input module (describe it on an earlier line)");
      // The input count depends on which of the two models is in the slot. One of the pointers is
      // non-null here, and the last lines of the branch rely on that.
      const long long inputs = a85 ? 16 : 8;
      if (!parse_number(arg(2), input) || input < 0 || input >= inputs)
        return error("input must be 0 to " + std::to_string(inputs - 1));
      const std::string& kind = arg(3);
      if (kind != "dc" && kind != "sine" && kind != "triangle" && kind != "square")
        return error("wave kind is dc, sine, triangle or square");
      if (!parse_value(arg(4), amplitude)) return error("'" + arg(4) + "' is not a value");
      // The frequency is optional at this point. The next check demands it for every kind except
      // dc, where a given frequency must still be valid but has no effect.
      if (w.size() == 6 && (!parse_value(arg(5), hz) || hz < 0)) return error("'" + arg(5) + "' is not a frequency");
      if (kind != "dc" && w.size() != 6) return error("a " + kind + " wave takes a frequency");
      if (!(err = once("wave of input " + arg(2) + " of slot " + arg(1))).empty()) return err;
      std::function<double(double)> wave;
      // The waves capture their numbers by value because the module keeps calling them after this
      // line's variables are gone. Each maps a time in seconds to a level that swings between
      // minus and plus the amplitude.
      if (kind == "dc") wave = [amplitude](double) { return amplitude; };
      else if (kind == "sine") wave = [amplitude, hz](double t) { return amplitude * std::sin(2 * M_PI * hz * t); };
      else if (kind == "triangle")
        wave = [amplitude, hz](double t) {
          // p is the position within the period, from 0 up to 1. The wave starts at minus the
          // amplitude, crosses zero at a quarter, peaks at half and falls back. With amplitude 2
          // and 10 Hz, t = 0.025 gives p = 0.25 and 0, and t = 0.05 gives p = 0.5 and +2.
          const double p = std::fmod(t * hz, 1.0);
          return amplitude * (p < 0.5 ? 4 * p - 1 : 3 - 4 * p);
        };
      else wave = [amplitude, hz](double t) { return std::fmod(t * hz, 1.0) < 0.5 ? amplitude : -amplitude; };
      if (a85) a85->set_waveform(static_cast<unsigned>(input), wave);
      else a20->set_waveform(static_cast<unsigned>(input), wave);
    } else {
      // A misspelled keyword stops the load, so a line cannot be ignored by accident.
      return error("unknown keyword '" + key + "'");
    }
  }
  // Reached when every line was accepted; an empty text also ends here and counts as a valid rack.
  return {};
}

}  // namespace ctlio::sim
