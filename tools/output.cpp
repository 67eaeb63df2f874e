// tools/output.cpp: where the tool's results and messages go, and what the
// status words of the library's families mean.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "ctlio.h"
#include "tools/commands.h"

namespace {
// Stays null until the diversion succeeds; afterwards it writes to the original standard output.
FILE* g_results = nullptr;

FILE* results() { return g_results ? g_results : stdout; }
}  // namespace

// Keeps a private copy of descriptor 1 for results, then points 1 at standard error, so whatever
// the library prints on stdout lands there. A repeated call returns early, since a second copy
// would be of the diverted descriptor. If a step before the switch fails, descriptor 1 is left
// alone and results still use stdout.
void divert_library_output() {
  if (g_results) return;
  // Text still buffered would otherwise come out on standard error after the switch.
  std::fflush(stdout);
  // The minimum of 3 keeps the copy off the standard descriptors, and close-on-exec keeps it out
  // of programs started with exec.
  int keep = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (keep < 0) return;
  g_results = ::fdopen(keep, "w");
  if (!g_results) {
    ::close(keep);
    return;
  }
  ::dup2(2, 1);
  std::atexit([] { std::fflush(g_results); });
}

void outf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(results(), format, ap);
  va_end(ap);
  std::fflush(results());  // each line as it is known (scan, polls)
}

// Adds the prefix but no newline, so the format must end with its own.
void errf(const char* format, ...) {
  std::fflush(stdout);  // the library's lines first
  std::fputs("ctlio: ", stderr);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
}

std::string json_text(const std::string& s) {
  std::string j = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') j += '\\', j += static_cast<char>(c);
    else if (c < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      j += u;
    } else j += static_cast<char>(c);
  }
  return j + "\"";
}

// Only 19 and 20 mark the reading; any other status prints as normal.
void print_reading(bool json, long long channel, float value, unsigned status) {
  const char* range = status == 19 ? "under" : status == 20 ? "over" : "normal";
  if (json)
    outf("{\"ai\":%lld,\"value\":%.4f,\"range\":\"%s\"}\n", channel, static_cast<double>(value), range);
  else
    outf("ai %lld = %.4f%s\n", channel, static_cast<double>(value),
         status == 19 ? " (under range)" : status == 20 ? " (over range)" : "");
}

// The array index is the channel number. With n of 0, JSON output is still a valid empty array,
// while text output is empty.
void print_readings(bool json, const float* values, int n) {
  if (json) outf("[");
  for (int i = 0; i < n; ++i) {
    if (json) outf("%s{\"ai\":%d,\"value\":%.4f}", i ? "," : "", i, static_cast<double>(values[i]));
    else outf("ai %d = %.4f\n", i, static_cast<double>(values[i]));
  }
  if (json) outf("]\n");
}

const char* protocol_status_text(unsigned status) {
  switch (status) {
    case 0: return "success";
    case 1: return "exchange failed (write or read error, or wrong reply checksum)";
    case 2: return "port not open or its device cannot be opened";
    case 3: return "baud rate not supported";
    case 4: return "value out of range for the command";
    case 12: return "unexpected reply";
    case 13: return "parameter error";
    case 15: return "no reply within the time-out";
    case 17: return "module code not supported by this function";
    case 18: return "channel out of range";
    case 19: return "under range";
    case 20: return "over range";
    case 21: return "counter number or reading mode out of range";
    case 22: return "counter value out of range";
    case 23: return "gate mode out of range";
    case 24: return "digital-input counter channel out of range";
    case 100: return "the enable exchange failed";
    default: return "unknown status";
  }
}

// Kept apart from protocol_status_text because the same number can differ: 1 is a failed exchange
// there, an unsupported line format here.
const char* open_com_status_text(unsigned status) {
  switch (status) {
    case 0: return "opened";
    case 1: return "data bits, parity or stop bits not supported";
    case 2: return "no such port, or its device cannot be opened";
    case 3: return "baud rate not supported";
    default: return "unknown status";
  }
}

// Turns a library status into an exit status, printing only on failure. Status 15, for example,
// ends the message with "status 15 (no reply within the time-out)".
int report_status(const char* what, unsigned status) {
  if (status == 0) return kOk;
  errf("%s failed: status %u (%s)\n", what, status, protocol_status_text(status));
  return kFailed;
}

// Anything but "odd" and "even" gives 0; line_format_options restricts the words beforehand.
int parity_code(const std::string& parity) { return parity == "odd" ? 1 : parity == "even" ? 2 : 0; }

bool open_slot_or_say(int slot) {
  if (Open_Slot(slot) == 0) return true;
  errf("cannot open /dev/slot%d\n", slot);
  return false;
}

// Data bits are fixed at 8. On false the message has already been printed.
bool open_com_or_say(int port, uint32_t baud, int parity, int stop) {
  uint16_t rc = Open_Com(static_cast<uint8_t>(port), baud, 8, static_cast<uint8_t>(parity),
                         static_cast<uint8_t>(stop == 2 ? 2 : 0));  // the codes: 0 one, 2 two stop bits
  if (rc == 0) return true;
  errf("cannot open COM%d at %u baud: status %u (%s)\n", port, baud, rc, open_com_status_text(rc));
  return false;
}

// CLI11 keeps references to the fields of f, so f must outlive parsing, and its defaults must be
// set before this call to appear in the help. The baud rate isn't checked here; Open_Com answers
// an unsupported one with status 3.
void line_format_options(CLI::App* c, LineFormat& f) {
  c->add_option("--baud", f.baud, "Baud rate (1200 to 115200)")->capture_default_str();
  c->add_option("--parity", f.parity, "Parity: none, odd or even")
      ->check(CLI::IsMember({"none", "odd", "even"}))
      ->capture_default_str();
  c->add_option("--stop", f.stop, "Stop bits: 1 or 2")->check(CLI::IsMember({1, 2}))->capture_default_str();
}
