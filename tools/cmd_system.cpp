// tools/cmd_system.cpp: ctlio info, led, wdt and sram.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// Shows board information, sets LEDs, runs the watchdogs and reads or writes SRAM from the command
// line. add_system_commands binds the options to static variables and queues one action per
// subcommand; once the line is parsed, the action of the chosen subcommand calls its cmd_ function
// and the others return -1. The cmd_ functions open slots 0 and 9, use the platform code to decide
// which services to call, and release the slots with Close_SlotAll. Results go through outf,
// messages through errf, and the return value is the exit status.
const char* board_name(uint32_t code) {
  switch (code) {
    case 1: return "AMD Geode";
    case 2: return "Intel Atom Z520";
    case 3: return "R3600 with PCI vendor e159";
    case 4: return "Intel Atom E38xx";
    case 5: return "R3600";
    case 100: return "unrecognised board";
    default: return "detection failed";
  }
}

// The library prints a notice for services a board lacks; the tool asks
// only for what the board has.
bool board_has(std::initializer_list<uint32_t> boards) {
  uint32_t code = GetPlatform();
  for (uint32_t b : boards)
    if (b == code) return true;
  return false;
}

// Slot 0 is required, while a failure to open slot 9 is tolerated and shows up later as unreadable
// values. After true the caller must reach Close_SlotAll.
bool open_system_slots() {
  if (Open_Slot(0) != 0) {
    errf("cannot open /dev/slot0\n");
    return false;
  }
  Open_Slot(9);  // the system registers; their reads report -1 without it
  return true;
}

// One line of the info listing, or one member of its JSON object.
struct Info {
  bool json;
  // Tells whether a comma is due, so both methods must clear it after writing a member.
  bool first = true;
  // A negative value means the read failed and gives null or "(unreadable)". hex affects the text
  // form alone, since JSON has no hex numbers: 26 is listed as 0x1A but written as 26 in JSON.
  void field(const char* key, const char* label, int value, bool hex = false) {
    if (json) {
      if (value < 0) outf("%s\"%s\":null", first ? "" : ",", key);
      else outf("%s\"%s\":%d", first ? "" : ",", key, value);
    } else if (value < 0) {
      outf("%-14s (unreadable)\n", label);
    } else if (hex) {
      outf("%-14s 0x%02X\n", label, value);
    } else {
      outf("%-14s %d\n", label, value);
    }
    first = false;
  }
  void text(const char* key, const char* label, const std::string& value) {
    if (json) outf("%s\"%s\":%s", first ? "" : ",", key, json_text(value).c_str());
    else outf("%-14s %s\n", label, value.c_str());
    first = false;
  }
};

int cmd_info(bool json) {
  uint32_t code = GetPlatform();
  Info info{json};
  if (json) outf("{");
  if (json) {
    info.field("platform", "platform", static_cast<int>(code));
    info.text("board", "board", board_name(code));
  } else {
    outf("platform %u: %s\n", code, board_name(code));
  }
  // The early exits close the JSON object first, so that the output stays parseable even on
  // failure.
  if (code == 0) {
    if (json) outf("}\n");
    errf("the board could not be detected\n");
    return kFailed;
  }
  if (!open_system_slots()) {
    if (json) outf("}\n");
    return kFailed;
  }
  info.text("library", "library", GetSDKversion());
  info.field("backplane_id", "backplane id", GetBackPlaneID(), true);
  // A service the board lacks is left out entirely, whereas one that is present but fails to read
  // appears as null.
  if (board_has({1, 2, 3, 4})) info.field("slots", "slots", GetSlotCount());
  if (board_has({1, 2, 3, 4, 5})) info.field("rotary_switch", "rotary switch", GetRotaryID(0));
  info.field("dip_switch", "dip switch", GetDIPswitch(), true);
  if (board_has({3, 4, 5})) {
    // The monitor sets its status bit (0x20) while the battery holds its voltage.
    int b = BatteryStatus();
    // In JSON the battery is therefore null or a string, not a number.
    if (b < 0) info.field("battery", "battery", b);
    else info.text("battery", "battery", b ? "good (status bit 0x20 set)" : "low (status bit 0x20 clear)");
  }
  info.text("system_watchdog", "sys watchdog",
            board_has({3, 4, 5}) ? "armed and reloaded by programs" : board_has({1, 2}) ? "armable, no reload"
                                                                          : "none");
  // Board memories and the serial number are shown below this line.
  if (json) outf("}\n");
  Close_SlotAll();
  return kOk;
}

// An empty state makes first a mask, otherwise it is an LED number; the action in
// add_system_commands has already checked the range for either meaning. The two forms are
// supported by different boards: code 1 takes a mask but has no single LED control.
int cmd_led(unsigned first, const std::string& state) {
  if (!open_system_slots()) return 1;
  int rc = 0;
  if (state.empty()) {
    if (!board_has({1, 3, 4, 5})) {
      errf("this board has no LED mask\n");
      rc = 1;
    } else if (SetLED(first) < 0) {
      errf("setting the LEDs failed\n");
      rc = 1;
    } else {
      // Mask 8 means all off, so it is shown as 0.
      outf("LED mask %u\n", first == 8 ? 0 : first);
    }
  } else if (!board_has({3, 4, 5})) {
    errf("this board has no single LED control\n");
    rc = 1;
  } else if (SetLED_Single(static_cast<uint8_t>(first), state == "on") < 0) {
    errf("setting LED %u failed\n", first);
    rc = 1;
  } else {
    outf("LED %u %s\n", first, state.c_str());
  }
  Close_SlotAll();
  return rc;
}

// What the system services' results mean.
const char* system_result_text(int result) {
  switch (result) {
    case -1: return "the request failed, I/O privilege was refused, or the watchdog is not armed";
    case 8: return "/dev/watchdog cannot be opened or refuses the time-out";
    case 20: return "time-out out of this board's range";
    default: return result > 0 ? "not supported on this board" : "unknown result";
  }
}

// Takes success separately from the result, for calls where a value other than 0 is good, such as
// an event word or a reload that returns 2. The overload below covers calls where 0 is the one
// good result.
int report(bool ok, int result, const char* what, const std::string& done) {
  if (!ok) {
    errf("%s failed: result %d (%s)\n", what, result, system_result_text(result));
    return kFailed;
  }
  outf("%s\n", done.c_str());
  return kOk;
}
int report(int result, const char* what, const std::string& done) { return report(result == 0, result, what, done); }

// The system watchdog time-outs a board takes, in ms (boards 3 and 5 count
// whole seconds up to 510, board 4 whole seconds from 7 to 1026).
struct Range {
  // Both limits are inclusive.
  uint32_t low, high;
};
Range system_timeout_range(uint32_t board) {
  // The upper limits end in 999 because whole seconds count: 510999 ms still holds 510 seconds,
  // while 511000 ms would be 511. On board 4, 6999 ms is refused because it holds just 6.
  if (board == 3 || board == 5) return {1, 510999};
  if (board == 4) return {7000, 1026999};
  // Boards without a system watchdog also get this wide range, so they pass here and cmd_wdt
  // reports the missing support.
  return {1, 0xFFFFFFFFu};
}

// Checks the command line against the board before anything is sent:
// kOk, or the exit status.
int check_wdt(const std::string& action, uint32_t ms, bool module) {
  if (module && action == "reload") {
    errf("the module watchdog has no reload (only enable, disable, event and clear)\n");
    return kUsage;
  }
  // The other actions don't use ms as a time-out; for clear it is an event mask, where 0 is
  // allowed.
  if (action != "enable") return kOk;
  if (ms == 0) {
    errf("a watchdog time-out of 0 ms is not accepted\n");
    return kUsage;
  }
  // The board ranges belong to the system watchdog, so a module time-out goes to EnableWDT as
  // given.
  if (module) return kOk;
  uint32_t board = GetPlatform();
  Range r = system_timeout_range(board);
  if (ms < r.low || ms > r.high) {
    errf("time-out %u ms is outside this board's range (%u to %u ms)\n", ms, r.low, r.high);
    return kUsage;
  }
  return kOk;
}

int cmd_wdt(const std::string& action, uint32_t ms, bool module) {
  // Runs before the slots are opened, so a usage error returns without anything to close.
  if (int rc = check_wdt(action, ms, module); rc != kOk) return rc;
  if (!open_system_slots()) return kFailed;
  int rc = kOk;
  bool sys_supported = board_has({1, 2, 3, 4, 5});
  bool reloadable = board_has({3, 4, 5});
  // The order of the branches matters. event and clear act on the software events with or without
  // --module, and the module branch comes before the system watchdog test, so a board without a
  // system watchdog can still use the module one.
  if (action == "event") {
    int32_t e = WatchDogSWEven();
    char text[64];
    std::snprintf(text, sizeof text, "software events 0x%08X (%s)", static_cast<unsigned>(e),
                  e == 0 ? "none recorded" : "events recorded");
    rc = report(e >= 0, e, "reading the software events", text);
  } else if (action == "clear") {
    // Here ms is the mask of events to clear.
    rc = report(ClearWDTSWEven(ms), "clearing the software events", "software events cleared");
  } else if (module) {
    if (action == "enable")
      rc = report(EnableWDT(ms), "arming the module watchdog", "module watchdog armed: time-out " + std::to_string(ms));
    else rc = report(DisableWDT(), "stopping the module watchdog", "module watchdog stopped");
  } else if (!sys_supported || (action == "reload" && !reloadable)) {
    errf("this board has no system watchdog %s\n", action.c_str());
    rc = kFailed;
  } else if (action == "enable") {
    int r = EnableSysWDT(ms);
    // The library can still refuse a time-out that check_wdt let through; this is a usage error
    // (2), not a failure (1).
    if (r == 20) {
      errf("time-out %u ms is out of this board's range\n", ms);
      rc = kUsage;
    } else {
      rc = report(r, "arming the system watchdog", "system watchdog armed: " + std::to_string(ms) + " ms");
      if (rc == kOk && !reloadable)
        errf("warning: this board cannot reload the system watchdog; it resets the controller after %u ms "
             "unless it is disabled (ctlio wdt disable)\n", ms);
      if (rc == kOk && GetPlatform() == 4)
        errf("note: the watchdog device closes when ctlio exits; the timer keeps running\n");
    }
  } else if (GetPlatform() == 4) {
    // The device belongs to the process that opened it; it is not ours.
    errf("on this board only the program that armed the watchdog can %s it\n", action.c_str());
    rc = kFailed;
  } else if (action == "reload") {
    int r = ReloadSysWDT();  // the port back end answers 2
    // Both 0 and 2 count as success, so the result can't go through the shorter report, which
    // would call 2 "not supported on this board".
    rc = report(r == 0 || r == 2, r, "reloading the system watchdog", "system watchdog reloaded");
  } else {
    rc = report(DisableSysWDT(), "stopping the system watchdog", "system watchdog stopped");
  }
  Close_SlotAll();
  return rc;
}

// Reads count bytes or writes values one by one from address upwards, stopping at the first
// failure. Bytes written before a failure stay written, and the message gives the address that
// failed.
int cmd_sram(const std::string& action, uint32_t address, const std::vector<std::string>& values,
             unsigned count) {
  if (!open_system_slots()) return 1;
  int rc = 0;
  if (action == "read") {
    for (unsigned i = 0; i < count; ++i) {
      int v = Read_SRAM(address + i);
      // The line break ends a row that may be half printed, before the error message follows.
      if (v < 0) {
        outf("\n");
        errf("SRAM read at 0x%X failed\n", address + i);
        rc = 1;
        break;
      }
      // Rows are counted from the start address and not aligned to 16: a read from 0x0105 heads
      // its rows 0x0105, 0x0115 and so on.
      if (i % 16 == 0) outf("%s0x%04X:", i ? "\n" : "", address + i);  // as ctlio eeprom read
      outf(" %02X", v);
    }
    outf("\n");
  } else if (values.empty()) {
    errf("sram write needs at least one byte\n");
    rc = 2;
  } else {
    for (size_t i = 0; i < values.size(); ++i) {
      // Base 0 accepts decimal, 0x-hex and 0-octal, so "010" writes 8. The check on BYTES has
      // limited the value to 0xFF, so the cast loses nothing.
      if (Write_SRAM(address + static_cast<uint32_t>(i), static_cast<uint8_t>(std::stoul(values[i], nullptr, 0))) != 0) {
        errf("SRAM write at 0x%X failed\n", address + static_cast<unsigned>(i));
        rc = 1;
        break;
      }
    }
    if (rc == 0) outf("%zu byte(s) written at 0x%X\n", values.size(), address);
  }
  Close_SlotAll();
  return rc;
}

}  // namespace

void add_system_commands(CLI::App& app, CommandActions& actions) {
  auto* info = app.add_subcommand("info", "Show the board, its switches, slot count and battery");
  // The option variables are static because CLI11 keeps references to them and fills them during
  // parsing, after this function has returned. The actions read them then too; [=] copies the
  // subcommand pointers but not the statics.
  static bool info_json = false;
  info->add_flag("--json", info_json, "JSON output");

  auto* led = app.add_subcommand("led", "Set the status LEDs: a mask 1 to 7 (8 all off), or LED 0-2 on|off");
  static unsigned led_first = 0;
  static std::string led_state;
  led->add_option("MASK_OR_LED", led_first, "LED mask, or the LED number when a state follows")
      ->required()
      ->check(CLI::Range(0u, 255u));
  led->add_option("STATE", led_state, "on or off")->check(CLI::IsMember({"on", "off"}));

  auto* wdt = app.add_subcommand("wdt", "Arm, reload or stop the system or module watchdog");
  static std::string wdt_action;
  // Kept as text so that hex and octal can be entered; the action converts it after number_check
  // has passed it.
  static std::string wdt_value = "0";
  static bool wdt_module = false;
  wdt->add_option("ACTION", wdt_action, "enable, reload, disable, event (read software events), clear")
      ->required()
      ->check(CLI::IsMember({"enable", "reload", "disable", "event", "clear"}));
  wdt->add_option("VALUE", wdt_value, "time-out in ms for enable; event mask for clear")
      ->check([](const std::string& s) { return number_check(s, 0xFFFFFFFFul); });
  wdt->add_flag("-m,--module", wdt_module, "the backplane's module watchdog instead of the system one");

  auto* sram = app.add_subcommand("sram", "Read or write the battery-backed SRAM");
  static std::string sram_action, sram_address;
  static std::vector<std::string> sram_values;
  static unsigned sram_count = 16;
  sram->add_option("ACTION", sram_action, "read or write")->required()->check(CLI::IsMember({"read", "write"}));
  sram->add_option("ADDRESS", sram_address, "first address")->required()->check([](const std::string& s) {
    return number_check(s, 0xFFFFFFFFul);
  });
  sram->add_option("BYTES", sram_values, "bytes to write")->check([](const std::string& s) {
    return number_check(s, 0xFFul);
  });
  sram->add_option("-n,--count", sram_count, "bytes to read")->check(CLI::Range(1u, 65536u));

  actions.push_back([=] { return info->parsed() ? cmd_info(info_json) : -1; });
  actions.push_back([=] {
    if (!led->parsed()) return -1;
    // 0 is refused as a mask but is a valid LED number, so the two forms need separate tests.
    if (led_state.empty() && (led_first < 1 || led_first > 8)) {
      errf("an LED mask is 1 to 7, or 8 for all off\n");
      return kUsage;
    }
    if (!led_state.empty() && led_first > 2) {
      errf("LED must be 0, 1 or 2\n");
      return kUsage;
    }
    return cmd_led(led_first, led_state);
  });
  actions.push_back([=] {
    if (!wdt->parsed()) return -1;
    // Counts occurrences because the default "0" would hide a missing value; an explicit 0 goes on
    // to check_wdt, which has its own message.
    if (wdt_action == "enable" && wdt->count("VALUE") == 0) {
      errf("wdt enable needs the time-out in ms\n");
      return 2;
    }
    return cmd_wdt(wdt_action, static_cast<uint32_t>(std::stoul(wdt_value, nullptr, 0)), wdt_module);
  });
  actions.push_back([=] {
    if (!sram->parsed()) return -1;
    // Refused so that a read with stray bytes isn't mistaken for a write. A write without bytes is
    // caught later, in cmd_sram.
    if (sram_action == "read" && !sram_values.empty()) {
      errf("sram read takes no bytes (use --count)\n");
      return 2;
    }
    return cmd_sram(sram_action, static_cast<uint32_t>(std::stoul(sram_address, nullptr, 0)), sram_values,
                    sram_count);
  });
}
