// sim/rack.cpp: rack description files.
//
//   # comment
//   board 4              platform code: 1 to 5, or 100
//   clock real           real (sleeps sleep) or virtual
//   slot 1 5057          a catalogued model, "udio16", or "id:0x25"
//   slot 7 empty         node present, nothing plugged in
//   slot 8 missing       no node: the open fails
//   input 1 0x00FF       input pin levels of a digital module
//   eeprom 6 62 0x5028   a word of the Microwire EEPROM of the module in slot 6
//   line 2 echo          COM port 2's far end repeats every command
//   remote 2 0x01 0x3099 COM port 2 has a remote module: address, module code
//   slotserial 2 0x10 5 0x5099  a serial module in slot 5, reached over COM
//                        port 2 at address 0x10 (0x5033: the counter module)
//   series42k 2 0x11 0x42090    a 42000-series module (or counter 0x42063,
//                        0x42028) on COM port 2 at address 0x11
#include <charconv>
#include <fstream>
#include <sstream>

#include "sim/models/digital.h"
#include "sim/models/microwire_eeprom.h"
#include "sim/serial/serial_counter.h"
#include "sim/serial/series42k.h"
#include "sim/serial/slot_serial.h"
#include "sim/serial/remote_module.h"
#include "sim/serial/serial_line.h"
#include "sim/sim.h"

namespace ctlio::sim {
namespace {

bool parse_number(const std::string& s, long long& v) {
  std::string_view d = s;
  int base = 10;
  if (d.size() > 2 && d[0] == '0' && (d[1] == 'x' || d[1] == 'X')) {
    d.remove_prefix(2);
    base = 16;
  }
  auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), v, base);
  return ec == std::errc{} && p == d.data() + d.size() && !d.empty();
}

}  // namespace

std::string World::load_rack_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return "cannot read the rack file";
  std::ostringstream s;
  s << in.rdbuf();
  return load_rack_text(s.str());
}

std::string World::load_rack_text(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  auto error = [&](const std::string& what) { return "line " + std::to_string(number) + ": " + what; };
  while (std::getline(in, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string key, a, b, c, d, extra;
    if (!(words >> key)) continue;
    words >> a >> b;
    if (key == "remote" || key == "slotserial" || key == "series42k" || key == "eeprom") words >> c;
    if (key == "slotserial") words >> d;
    if (words >> extra) return error("too many words");
    long long n = 0;
    if (key == "board") {
      if (!parse_number(a, n) || !b.empty()) return error("board takes a platform code");
      if (!((n >= 1 && n <= 5) || n == 100)) return error("platform code must be 1 to 5 or 100");
      board_.set_platform(static_cast<int>(n));
    } else if (key == "clock") {
      if (a == "real") clock_.set_mode(Clock::Mode::Real);
      else if (a == "virtual") clock_.set_mode(Clock::Mode::Virtual);
      else return error("clock is real or virtual");
    } else if (key == "slot") {
      if (!parse_number(a, n) || n < 1 || n > 8) return error("slot number must be 1 to 8");
      Slot& s = slots_[n];
      if (b == "empty") s.empty();
      else if (b == "missing") s.remove();
      else if (auto model = make_model(b)) s.insert(std::move(model));
      else return error("unknown module '" + b + "'");
    } else if (key == "input") {
      long long v = 0;
      if (!parse_number(a, n) || n < 1 || n > 8) return error("slot number must be 1 to 8");
      if (!parse_number(b, v) || v < 0 || v > 0xFFFFFFFFLL) return error("input takes a 32-bit value");
      if (auto* d = slots_[n].model<DigitalModule>()) d->set_inputs(static_cast<uint32_t>(v));
      else if (auto* u = slots_[n].model<UniversalDio>()) u->set_inputs(static_cast<uint16_t>(v));
      else return error("slot " + a + " holds no digital module");
    } else if (key == "eeprom") {
      long long address = 0, value = 0;
      if (!parse_number(a, n) || n < 1 || n > 8) return error("slot number must be 1 to 8");
      auto* carrier = dynamic_cast<MicrowireEepromCarrier*>(slots_[n].device());
      if (!carrier) return error("slot " + a + " holds no module with a serial EEPROM");
      auto& memory = carrier->eeprom().memory();
      if (!parse_number(b, address) || address < 0 || address >= static_cast<long long>(memory.size()))
        return error("EEPROM word address out of range");
      if (!parse_number(c, value) || value < 0 || value > 0xFFFF) return error("eeprom takes a 16-bit value");
      memory[static_cast<size_t>(address)] = static_cast<uint16_t>(value);
    } else if (key == "line") {
      if (!parse_number(a, n) || n < 1 || n > 37) return error("COM port must be 1 to 37");
      if (b != "echo") return error("unknown line module '" + b + "'");
      serial_line(*this, com_device(static_cast<int>(n)))->attach_any(echo_module());
    } else if (key == "remote") {
      long long address = 0, code = 0;
      if (!parse_number(a, n) || n < 1 || n > 37) return error("COM port must be 1 to 37");
      if (!parse_number(b, address) || address < 0 || address > 255) return error("address must be 0 to 255");
      auto module = parse_number(c, code) && code >= 0 && code <= 0xFFFF
                        ? make_remote_module(static_cast<uint16_t>(code), static_cast<int>(address)) : nullptr;
      if (!module) return error("unknown remote module code '" + c + "'");
      remote_bus(*this, com_device(static_cast<int>(n)))->add(std::move(module));
    } else if (key == "slotserial" || key == "series42k") {
      long long address = 0, slot = 0, code = 0;
      const std::string& code_text = key == "slotserial" ? d : c;
      if (!parse_number(a, n) || n < 1 || n > 37) return error("COM port must be 1 to 37");
      if (!parse_number(b, address) || address < 0 || address > 255) return error("address must be 0 to 255");
      if (key == "slotserial" && (!parse_number(c, slot) || slot < 1 || slot > 8)) return error("slot number must be 1 to 8");
      if (!parse_number(code_text, code) || code < 0 || code > 0xFFFFF) return error("unknown module code '" + code_text + "'");
      std::shared_ptr<LineModule> module;
      const auto u = static_cast<uint32_t>(code);
      if (key == "slotserial" && u == 0x5033) module = std::make_shared<SerialCounterModule>(u, static_cast<int>(slot));
      else if (key == "slotserial" && SlotSerialModule::plays(u)) module = std::make_shared<SlotSerialModule>(u, static_cast<int>(slot));
      else if (key == "series42k" && (u == 0x42063 || u == 0x42028)) module = std::make_shared<SerialCounterModule>(u);
      else if (key == "series42k" && Series42kModule::plays(u)) module = std::make_shared<Series42kModule>(u);
      if (!module) return error("unknown module code '" + code_text + "'");
      serial_line(*this, com_device(static_cast<int>(n)))->attach(static_cast<int>(address), std::move(module));
    } else {
      return error("unknown keyword '" + key + "'");
    }
  }
  return {};
}

}  // namespace ctlio::sim
