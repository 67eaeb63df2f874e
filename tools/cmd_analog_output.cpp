// tools/cmd_analog_output.cpp: ctlio ao, one output of the analog output
// module.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// The value stays text until cmd_ao, because its limits depend on --current.
struct AoArgs {
  int slot = 0, channel = 0;
  std::string value;
  bool current = false, json = false;
};

int cmd_ao(const AoArgs& a) {
  const auto parsed = parse_decimal(a.value);
  const float low = a.current ? 0.0f : -10.0f, high = a.current ? 20.0f : 10.0f;
  const char* unit = a.current ? "mA" : "V";
  if (!parsed || !(*parsed >= low && *parsed <= high)) {
    errf("VALUE must be %g to %g %s, not '%s'\n", low, high, unit, a.value.c_str());
    return kUsage;
  }
  if (!open_slot_or_say(a.slot)) return kFailed;
  if (int r = Q5086_Initial(a.slot); r != 0) {
    errf("slot %d holds no analog output module (%d)\n", a.slot, r);
    return kFailed;
  }
  const int r = a.current ? Q5086_CurrentOut(a.slot, a.channel, *parsed) : Q5086_VoltageOut(a.slot, a.channel, *parsed);
  if (r != 0) {
    errf("output failed (%d)\n", r);
    return kFailed;
  }
  int32_t top = 0, bottom = 0;
  const int cal = a.current ? Q5086_ReadCurrentGain(a.slot, a.channel, &top, &bottom)
                            : Q5086_ReadVoltageGain(a.slot, a.channel, &top, &bottom);
  if (cal != 0) {
    errf("calibration read-back failed (%d)\n", cal);
    return kFailed;
  }
  const float back = a.current ? Q5086_CurrentOut_Readback(a.slot, a.channel) : Q5086_VoltageOut_Readback(a.slot, a.channel);
  if (a.json)
    outf("{\"slot\":%d,\"channel\":%d,\"value\":%.4f,\"unit\":\"%s\",\"calibration\":[%d,%d]}\n", a.slot, a.channel,
         static_cast<double>(back), unit, top, bottom);
  else
    outf("slot %d channel %d %.4f %s (calibration codes %d to %d)\n", a.slot, a.channel, static_cast<double>(back), unit,
         bottom, top);
  return kOk;
}

}  // namespace

void add_analog_output_commands(CLI::App& app, CommandActions& actions) {
  auto* ao = app.add_subcommand("ao",
                                "Analog output module: set one channel in volts (-10 to 10) or milliamperes (0 to 20). "
                                "The module is initialised first, which sets every channel to 0 V.");
  // Has to outlive this function: the options are bound to its members by reference.
  static AoArgs a;
  ao->add_option("SLOT", a.slot, "Slot number (1 to 8)")->required()->check(CLI::Range(1, 8));
  ao->add_option("CH", a.channel, "Channel (0 to 3)")->required()->check(CLI::Range(0, 3));
  ao->add_option("VALUE", a.value, "Volts, or milliamperes with --current")->required();
  ao->add_flag("--current", a.current, "VALUE is milliamperes on the current output");
  ao->add_flag("--json", a.json, "JSON output");
  // The copy capture takes the pointer ao alone; the static a is not captured, so the action sees
  // the values as parsed.
  actions.push_back([=] { return ao->parsed() ? cmd_ao(a) : -1; });
}
