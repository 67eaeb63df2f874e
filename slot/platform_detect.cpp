// slot/platform_detect.cpp: tells the boards apart from the processor's
// model name. /proc/cpuinfo and the PCI device list are read directly; the
// field and prefix tests are those of the board's original shell probes
// ("grep X | head -1 | awk '{printf $N}'"), so the same codes come out.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ctlio/slot.h"
#include "platform/platform.h"
#include "platform/state_hooks.h"

namespace ctlio {
namespace {

int32_t Platform_val = -1;

std::vector<std::string_view> lines_containing(std::string_view text, std::string_view needle) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.find(needle) != std::string_view::npos) out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// awk's default field splitting: runs of blanks, leading blanks ignored.
std::string_view field(std::string_view line, int n) {
  int index = 0;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (++index == n) return line.substr(start, i - start);
  }
  return {};
}

// What the original probe read back: at most 9 characters of its output.
std::string probe(std::string_view cpuinfo, std::string_view needle, int n, bool first_only) {
  std::string out;
  for (std::string_view line : lines_containing(cpuinfo, needle)) {
    out += field(line, n);
    if (first_only) break;
  }
  return out.substr(0, 9);
}

bool starts_with(const std::string& s, std::string_view prefix) {
  return std::string_view(s).substr(0, prefix.size()) == prefix;
}

bool pci_vendor_e159_present() {
  const std::string root = "/sys/bus/pci/devices";
  std::vector<std::string> devices;
  if (!platform::list_dir(root, devices)) return false;
  for (const std::string& d : devices) {
    for (const char* attr : {"/vendor", "/device"}) {
      std::string id;
      if (platform::read_text(root + "/" + d + attr, id) && id.find("e159") != std::string::npos)
        return true;
    }
  }
  return false;
}

uint32_t detect() {
  std::string cpuinfo;
  if (!platform::read_text("/proc/cpuinfo", cpuinfo)) {
    std::puts("popen() error!");
    return 0;
  }
  if (starts_with(probe(cpuinfo, "R3600", 5, true), "R3600"))
    return pci_vendor_e159_present() ? 3 : 5;
  if (starts_with(probe(cpuinfo, "E38", 7, true).substr(0, 3), "E38")) return 4;
  if (starts_with(probe(cpuinfo, "Geode", 4, false), "Geode(TM)")) return 1;
  if (starts_with(probe(cpuinfo, "Z520", 7, true), "Z520")) return 2;
  return 100;
}

}  // namespace

namespace state_hooks {
namespace {
void reset_platform_cache() { Platform_val = -1; }
const Reset registered_platform_cache(Stage::Detection, reset_platform_cache);
}  // namespace
}  // namespace state_hooks

}  // namespace ctlio

extern "C" CTLIO_API uint32_t GetPlatform(void) {
  using ctlio::Platform_val;
  if (Platform_val != -1) return static_cast<uint32_t>(Platform_val);
  uint32_t code = ctlio::detect();
  if (code >= 1 && code <= 5) Platform_val = static_cast<int32_t>(code);
  return code;
}
