// tools/cmd_analog.cpp: ctlio ai, a calibrated reading of the analog input
// module.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

// Filled by the parser; an option left out keeps the value given here.
struct AiOptions {
  int slot = 0, channel = 0, range = 0;
  unsigned count = 1;
  bool json = false;
};

// Indexed by the --range code, which the parser holds to 0 to 4.
const char* const kUnits[5] = {"V", "V", "V", "V", "mA"};

int cmd_ai(const AiOptions& o) {
  if (!open_slot_or_say(o.slot)) return kFailed;
  const int init = Q5099_Init(o.slot);
  if (init == -1 || init == -15) {
    errf("slot %d: no analog input module answers (%d)\n", o.slot, init);
    return kFailed;
  }
  // -7 and -8: the module's defaults stand in for its calibration.
  if (init < 0) errf("slot %d: stored calibration unusable (%d), defaults applied\n", o.slot, init);
  int16_t hex = 0;
  int r = Q5099_ReadAIHex_AVG(o.slot, o.channel, o.range, static_cast<uint16_t>(o.count), &hex);
  if (r != 0) {
    errf("reading slot %d channel %d failed (%d%s)\n", o.slot, o.channel, r,
         r == -9 ? ": converter time-out" : "");
    return kFailed;
  }
  const float value = _16HexToFloat(hex, o.slot, o.range);
  if (o.json)
    outf("{\"slot\":%d,\"channel\":%d,\"range\":%d,\"value\":%.5f,\"unit\":\"%s\",\"calibrated\":%d}\n", o.slot,
         o.channel, o.range, static_cast<double>(value), kUnits[o.range], hex);
  else
    outf("slot %d channel %d: %.5f %s (calibrated 0x%04X)\n", o.slot, o.channel, static_cast<double>(value),
         kUnits[o.range], static_cast<uint16_t>(hex));
  return kOk;
}

}  // namespace

void add_analog_commands(CLI::App& app, CommandActions& actions) {
  // Static because the parser writes into it and the action reads it after this function has
  // returned.
  static AiOptions ai;
  auto* c = app.add_subcommand("ai", "Analog input module: a calibrated reading of one channel");
  c->add_option("SLOT", ai.slot, "Slot number (1 to 8)")->required()->check(CLI::Range(1, 8));
  c->add_option("CH", ai.channel, "Channel (0 to 15)")->required()->check(CLI::Range(0, 15));
  c->add_option("--range", ai.range, "0 +-10 V, 1 +-5 V, 2 +-2.5 V, 3 +-1.25 V, 4 +-20 mA")
      ->check(CLI::Range(0, 4))
      ->capture_default_str();
  // The upper bound keeps the cast to uint16_t in cmd_ai from losing bits.
  c->add_option("--count", ai.count, "Conversions averaged (1 to 65535)")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  c->add_flag("--json", ai.json, "One JSON object");
  // -1 says that this subcommand was not given; otherwise the result is the command's exit status.
  actions.push_back([c] { return c->parsed() ? cmd_ai(ai) : -1; });
}
