// tools/cmd_fifo_ai.cpp: ctlio scan-ai, a hardware-paced scan of a FIFO
// analog input module written as CSV.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ctlio.h"
#include "tools/commands.h"

namespace {

struct ScanOptions {
  int slot = 0, range = 0;
  std::string rate, channels;
  long long count = 0;
  bool raw = false, json = false;
};

// "0,3,9" or "0-3,8": the inputs, in order, each once.
bool parse_channels(const std::string& text, int top, std::vector<int>& out) {
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    const auto dash = item.find('-', 1);
    const auto first = parse_number(item.substr(0, dash));
    const auto last = dash == std::string::npos ? first : parse_number(item.substr(dash + 1));
    if (!first || !last || *first < 0 || *last > top || *first > *last) return false;
    for (long long c = *first; c <= *last; ++c) {
      for (int seen : out)
        if (seen == c) return false;
      out.push_back(static_cast<int>(c));
    }
  }
  return !out.empty();
}

void print_rows(const ScanOptions& o, const char* module, float actual, const std::vector<int>& channels,
                const std::vector<std::vector<double>>& rows, double seconds_per_row) {
  if (o.json) {
    outf("{\"slot\":%d,\"module\":\"%s\",\"rate\":%.4f,\"channels\":[", o.slot, module, static_cast<double>(actual));
    for (size_t i = 0; i < channels.size(); ++i) outf("%s%d", i ? "," : "", channels[i]);
    outf("],\"samples\":[");
    for (size_t r = 0; r < rows.size(); ++r) {
      outf("%s[", r ? "," : "");
      for (size_t i = 0; i < rows[r].size(); ++i) outf(o.raw ? "%s%.0f" : "%s%.5f", i ? "," : "", rows[r][i]);
      outf("]");
    }
    outf("]}\n");
    return;
  }
  outf("scan,seconds");
  for (int c : channels) outf(",in%d", c);
  outf("\n");
  for (size_t r = 0; r < rows.size(); ++r) {
    outf("%zu,%.6f", r, static_cast<double>(r) * seconds_per_row);
    for (double v : rows[r]) outf(o.raw ? ",%.0f" : ",%.5f", v);
    outf("\n");
  }
}

int scan_5085(const ScanOptions& o, float rate, const std::vector<int>& channels) {
  const int n = static_cast<int>(channels.size());
  if (n > 16) {
    errf("the q5085W scans at most 16 entries\n");
    return kUsage;
  }
  std::vector<uint8_t> ch(channels.begin(), channels.end()), ranges(channels.size(), static_cast<uint8_t>(o.range));
  float actual = 0;
  if (int r = q5085W_ConfigZelvo(o.slot, ch.data(), ranges.data(), n, rate, 0, 0, 0, &actual); r != 0) {
    errf("slot %d: scan not accepted (%d)\n", o.slot, r);
    return r == -3 || r == -4 ? kUsage : kFailed;
  }
  const long long total = o.count * n;
  std::vector<uint8_t> buf(static_cast<size_t>(2 * total));
  int got = 0;
  int r = q5085W_StartZelvo(o.slot);
  if (r == 0) r = q5085W_ReadFIFO_BlockMode(o.slot, buf.data(), static_cast<int>(total), &got);
  q5085W_StopZelvo(o.slot);
  if (r != 0) {
    errf("slot %d: scan failed after %d samples (%d%s)\n", o.slot, got, r,
         r == -6 ? ": FIFO overflow" : r == -5 ? ": no data" : "");
    return kFailed;
  }
  std::vector<std::vector<double>> rows(static_cast<size_t>(o.count), std::vector<double>(channels.size()));
  for (long long k = 0; k < total; ++k) {
    const auto raw = static_cast<int16_t>(buf[2 * k] | buf[2 * k + 1] << 8);
    float v = raw;
    if (!o.raw) q5085W_CalibrateData(o.slot, o.range, raw, &v);
    rows[static_cast<size_t>(k / n)][static_cast<size_t>(k % n)] = v;
  }
  print_rows(o, "q5085W", actual, channels, rows, n / static_cast<double>(actual));
  return kOk;
}

int scan_5020(const ScanOptions& o, float rate, const std::vector<int>& channels) {
  if (o.range > 1) {
    errf("the q5020W has ranges 0 (+-5 V) and 1 (+-10 V)\n");
    return kUsage;
  }
  int width = 0;
  for (int c : channels) width = std::max(width, c + 1);
  if (width > 8) {
    errf("the q5020W has inputs 0 to 7\n");
    return kUsage;
  }
  float actual = 0;
  if (int r = q5020W_ConfigZelvo(o.slot, o.range, width, 0, rate, &actual); r != 0) {
    errf("slot %d: scan not accepted (%d)\n", o.slot, r);
    return kFailed;
  }
  // The module samples inputs 0 to width - 1 on every tick.
  const long long total = o.count * width;
  std::vector<int16_t> buf(static_cast<size_t>(total));
  int got = 0;
  int r = q5020W_StartZelvo(o.slot);
  if (r == 0) r = q5020W_Read_FIFO_Block(o.slot, buf.data(), static_cast<int>(total), &got);
  q5020W_StopZelvo(o.slot);
  if (r != 0) {
    errf("slot %d: scan failed after %d samples (%d%s)\n", o.slot, got, r,
         r == -2 ? ": FIFO overflow" : r == -5 ? ": no data" : "");
    return kFailed;
  }
  std::vector<std::vector<double>> rows(static_cast<size_t>(o.count));
  for (long long t = 0; t < o.count; ++t)
    for (int c : channels) {
      const int16_t raw = buf[static_cast<size_t>(t * width + c)];
      float v = raw;
      if (!o.raw) q5020W_CalibrationFloat(o.slot, c, o.range, raw, &v);
      rows[static_cast<size_t>(t)].push_back(v);
    }
  print_rows(o, "q5020W", actual, channels, rows, 1.0 / static_cast<double>(actual));
  return kOk;
}

int cmd_scan_ai(const ScanOptions& o) {
  const auto rate = parse_decimal(o.rate);
  if (!rate || !(*rate > 0.0f)) {
    errf("--rate must be a rate above 0 Hz, not '%s'\n", o.rate.c_str());
    return kUsage;
  }
  std::vector<int> channels;
  if (!parse_channels(o.channels, 15, channels)) {
    errf("--channels must list inputs 0 to 15 once each (\"0,3,9\" or \"0-3\"), not '%s'\n", o.channels.c_str());
    return kUsage;
  }
  if (Open_SlotAll() != 0 && Open_Slot(o.slot) != 0) {
    errf("cannot open /dev/slot%d\n", o.slot);
    return kFailed;
  }
  if (q5085W_Init(o.slot) == 0) return scan_5085(o, *rate, channels);
  if (q5020W_Init(o.slot) == 0) return scan_5020(o, *rate, channels);
  errf("slot %d holds no FIFO analog input module\n", o.slot);
  return kFailed;
}

}  // namespace

void add_fifo_ai_commands(CLI::App& app, CommandActions& actions) {
  static ScanOptions o;
  auto* c = app.add_subcommand("scan-ai",
                               "FIFO analog input module (q5085W, q5020W): a paced scan, written as CSV "
                               "(one row per pass through the channels; volts, mA on range 4)");
  c->add_option("SLOT", o.slot, "Slot number (1 to 8)")->required()->check(CLI::Range(1, 8));
  c->add_option("--rate", o.rate,
                "Pacer rate in Hz: samples per second on the q5085W, passes per second on the q5020W")
      ->required();
  c->add_option("--channels", o.channels, "Inputs, as \"0,3,9\" or \"0-3\"")->required();
  c->add_option("--count", o.count, "Passes to take (1 to 100000)")->required()->check(CLI::Range(1, 100000));
  c->add_option("--range", o.range,
                "q5085W: 0 +-10 V, 1 +-5 V, 2 +-2.5 V, 3 +-1.25 V, 4 +-20 mA; q5020W: 0 +-5 V, 1 +-10 V")
      ->check(CLI::Range(0, 4))
      ->capture_default_str();
  c->add_flag("--raw", o.raw, "Converter codes instead of calibrated values");
  c->add_flag("--json", o.json, "One JSON object");
  actions.push_back([c] { return c->parsed() ? cmd_scan_ai(o) : -1; });
}
