// tools/cmd_slot.cpp: ctlio slots, reg and dio.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <string>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// Lists the modules in the slots and gives raw access to registers and digital I/O. The slots, reg
// and dio subcommands each queue an action of their own, which returns -1 if its subcommand was
// not parsed. A slot is opened before it is accessed and closed again on the way out. identify
// turns the ID byte and type code into an Identity, which the listing prints and may_write uses to
// refuse writes to slots without a suitable module.
constexpr int kEmptyId = 0xFF;  // an empty slot's bus floats high

// What the ID byte says about the slot's module.
struct Identity {
  int id;
  int type;         // 0: not in the model table
  std::string model;  // "empty", "unknown 0xNN" or the model name
  bool known() const { return type != 0; }
};

// The slot must be open, as the ID is read from its offset 0. The ID of an empty slot is tested
// before the type, so whatever type was looked up for it is dropped.
Identity identify(int slot) {
  Identity m{inb(slot, 0), GetModuleType(slot), {}};
  if (m.id == kEmptyId) {
    m.model = "empty";
    // Forces known() to false, so callers cannot take an empty slot for a module.
    m.type = 0;
  } else if (!m.known()) {
    // Sixteen bytes are enough: "unknown 0x3F" is 12 characters plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "unknown 0x%02X", m.id);
    m.model = text;
  } else {
    char name[18] = {0};
    GetExactlyNameOfModule(slot, name);
    m.model = name;
  }
  return m;
}

// Digital output modules carry type codes 0xC0 to 0xDF (0xBx are input
// modules, 0xAx analog); the 5091 (ID 0x64) drives outputs under type 0x80.
bool has_digital_outputs(const Identity& m) {
  // The high four bits select the family: type 0xC4 gives 0xC and passes. Type 0x80 gives 8 and
  // would fail, so the 5091 is accepted by its ID instead.
  int family = m.type >> 4;
  return family == 0xC || family == 0xD || m.id == 0x64;
}

int cmd_slots(bool json) {
  if (json) outf("[");
  else outf("%-4s %-4s %-18s %s\n", "slot", "id", "model", "type");
  int shown = 0;
  for (int slot = 1; slot <= 8; ++slot) {
    if (Open_Slot(slot) != 0) {
      // Slots that cannot be opened still print an object, so a comma before every slot but the
      // first keeps the array valid.
      if (json) outf("%s{\"slot\":%d,\"present\":false}", slot > 1 ? "," : "", slot);
      else outf("%-4d %-4s %-18s %s\n", slot, "-", "(no device)", "-");
      continue;
    }
    Identity m = identify(slot);
    if (json)
      outf("%s{\"slot\":%d,\"present\":true,\"id\":%d,\"model\":%s,\"type\":%d,\"empty\":%s,\"known\":%s}",
           slot > 1 ? "," : "", slot, m.id, json_text(m.model).c_str(), m.type, m.id == kEmptyId ? "true" : "false",
           m.known() ? "true" : "false");
    else if (m.known()) outf("%-4d 0x%02X %-18s 0x%02X\n", slot, m.id, m.model.c_str(), m.type);
    else outf("%-4d 0x%02X %-18s %s\n", slot, m.id, m.model.c_str(), "-");
    // Closing here is fine for the data already gathered, as Identity holds its own copies. Slots
    // that failed to open skip this through continue.
    Close_Slot(slot);
    ++shown;
  }
  if (json) outf("]\n");
  // The count covers every slot that opened, empty ones included, so a backplane without modules
  // still succeeds.
  if (shown == 0) errf("no slot device could be opened\n");
  return shown > 0 ? kOk : kFailed;
}

// Writes go only where a module answers, unless forced.
bool may_write(int slot, bool force, bool outputs_only) {
  // Comes first, so a forced write does not even read the ID and also reaches slots 0 and 9.
  if (force) return true;
  if (slot == 0 || slot == 9) {
    errf("slot %d is the %s, not a module; use --force to write it\n", slot,
         slot == 0 ? "backplane controller" : "system register space");
    return false;
  }
  Identity m = identify(slot);
  if (m.id == kEmptyId) {
    errf("slot %d is empty; nothing written (use --force to write anyway)\n", slot);
    return false;
  }
  if (!m.known()) {
    errf("slot %d holds an unidentified module (ID 0x%02X); nothing written (use --force to write anyway)\n",
         slot, m.id);
    return false;
  }
  if (outputs_only && !has_digital_outputs(m)) {
    errf("slot %d holds a %s (type 0x%02X), which has no digital outputs; nothing written "
         "(use --force to write anyway)\n", slot, m.model.c_str(), m.type);
    return false;
  }
  return true;
}

int cmd_reg(int slot, unsigned offset, const std::string& value, bool word, bool force, bool json) {
  // Base 0 takes decimal, 0x hex and octal with a leading 0. Without --word, 256 is refused here
  // rather than cut to 0 by the cast to uint8_t further down. The option's check has already
  // vetted the text for stoul.
  if (!value.empty() && !word && std::stoul(value, nullptr, 0) > 0xFF) {
    errf("%s is not a byte value (use --word for 16 bits)\n", value.c_str());
    return kUsage;
  }
  // A 16-bit access covers two byte offsets, so at 0xFFFF the second would be 0x10000.
  if (word && offset == 0xFFFF) {
    errf("a word at 0xFFFF runs past the register space\n");
    return kUsage;
  }
  if (!open_slot_or_say(slot)) return kFailed;
  // From here on the branches set rc instead of returning, so that the slot is closed on every
  // path.
  int rc = kOk;
  if (value.empty()) {
    // A value of 0 can be a true reading or a failure, and only errno tells them apart. Without
    // this reset an old error code would turn a genuine 0 into a failure.
    errno = 0;
    int v = word ? inw(slot, offset) : inb(slot, offset);
    if (v == 0 && errno != 0) {  // the library gives 0 for a failed request
      errf("read of slot %d offset 0x%X failed: %s\n", slot, offset, std::strerror(errno));
      rc = kFailed;
    } else if (json) {
      outf("{\"slot\":%d,\"offset\":%u,\"width\":%d,\"value\":%d}\n", slot, offset, word ? 16 : 8, v);
    } else {
      outf(word ? "0x%04X\n" : "0x%02X\n", v);
    }
  } else if (!may_write(slot, force, false)) {
    rc = kFailed;
  } else {
    unsigned long v = std::stoul(value, nullptr, 0);
    int r = word ? outw(slot, offset, static_cast<uint16_t>(v)) : outb(slot, offset, static_cast<uint8_t>(v));
    if (r != 0) {
      errf("write to slot %d offset 0x%X failed\n", slot, offset);
      rc = kFailed;
    } else if (json) {
      outf("{\"slot\":%d,\"offset\":%u,\"width\":%d,\"written\":%lu}\n", slot, offset, word ? 16 : 8, v);
    }
  }
  Close_Slot(slot);
  return rc;
}

int cmd_dio(int slot, const std::string& value, bool force, bool json) {
  if (!open_slot_or_say(slot)) return kFailed;
  int rc = kOk;
  if (!value.empty()) {
    // Passing true also demands digital outputs, a condition that reg does not impose.
    if (!may_write(slot, force, true)) rc = kFailed;
    else if (DO_32(slot, static_cast<uint32_t>(std::stoul(value, nullptr, 0))) != 0) {
      errf("output write to slot %d failed\n", slot);
      rc = kFailed;
    }
  }
  // Reached after a plain read or a successful write; a refused or failed write prints no values.
  // After a write, the outputs shown are read back from the module.
  if (rc == kOk) {
    uint32_t in = ReadDI(slot), out = DO_32_RB(slot);
    if (json) outf("{\"slot\":%d,\"inputs\":%u,\"outputs\":%u}\n", slot, in, out);
    else if (value.empty()) outf("inputs  0x%08X\noutputs 0x%08X\n", in, out);
    else outf("outputs 0x%08X\n", out);
  }
  Close_Slot(slot);
  return rc;
}

}  // namespace

void add_slot_commands(CLI::App& app, CommandActions& actions) {
  auto* slots = app.add_subcommand("slots", "List the module in each slot: ID byte, model, type code");
  static bool slots_json = false;
  slots->add_flag("--json", slots_json, "JSON output");

  auto* reg = app.add_subcommand("reg", "Read or write a module register");
  static int slot = 0;
  // Kept as text: an empty value means read, which a number could not express since 0 is a valid
  // value to write.
  static std::string offset, value;
  static bool word = false, reg_force = false, reg_json = false;
  // Slots 0 and 9 are accepted for reading; may_write guards them against unforced writes. dio
  // below takes only 1 to 8.
  reg->add_option("SLOT", slot, "Slot number (0 to 9)")->required()->check(CLI::Range(0, 9));
  reg->add_option("OFFSET", offset, "Register offset (0 to 0xFFFF)")->required()->check([](const std::string& s) {
    return number_check(s, 0xFFFFul);
  });
  reg->add_option("VALUE", value, "Value to write; omit to read")->check([](const std::string& s) {
    return number_check(s, 0xFFFFul);
  });
  reg->add_flag("-w,--word", word, "16-bit access instead of 8-bit")->trigger_on_parse();
  reg->add_flag("--force", reg_force, "Write even when the slot holds no identified module");
  reg->add_flag("--json", reg_json, "JSON output");

  auto* dio = app.add_subcommand("dio", "Read the digital inputs and outputs, or write the outputs");
  static int dio_slot = 0;
  static std::string dio_value;
  static bool dio_force = false, dio_json = false;
  dio->add_option("SLOT", dio_slot, "Slot number (1 to 8)")->required()->check(CLI::Range(1, 8));
  dio->add_option("VALUE", dio_value, "32-bit output value; omit to read")->check([](const std::string& s) {
    return number_check(s, 0xFFFFFFFFul);
  });
  dio->add_flag("--force", dio_force, "Write even when the slot holds no digital output module");
  dio->add_flag("--json", dio_json, "JSON output");

  actions.push_back([=] { return slots->parsed() ? cmd_slots(slots_json) : -1; });
  // The offset is converted only when the action runs, after its check has passed. Like the other
  // variables it is static, so the lambda reads the parsed value rather than a copy taken now.
  actions.push_back([=] {
    return reg->parsed()
               ? cmd_reg(slot, static_cast<unsigned>(std::stoul(offset, nullptr, 0)), value, word, reg_force, reg_json)
               : -1;
  });
  actions.push_back([=] { return dio->parsed() ? cmd_dio(dio_slot, dio_value, dio_force, dio_json) : -1; });
}
