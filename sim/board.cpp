// sim/board.cpp: the CPU boards as detection sees them.
#include <cstdio>

#include "sim/sim.h"

namespace ctlio::sim {
namespace {

struct BoardText {
  int code;
  const char* model_name;  // the "model name" line of /proc/cpuinfo
  bool pci_e159;           // a PCI function of vendor e159 on the board
};

constexpr BoardText kBoards[] = {
    {1, "Geode(TM) Integrated Processor by AMD PCS", false},
    {2, "Intel(R) Atom(TM) CPU Z520   @ 1.33GHz", false},
    {3, "SoC R3600 rev 2", true},
    {4, "Intel(R) Atom(TM) CPU  E3845  @ 1.91GHz", false},
    {5, "SoC R3600 rev 2", false},
    {100, "Generic x86 processor", false},
};

std::string cpuinfo_for(const BoardText& b, int cpus) {
  std::string out;
  for (int i = 0; i < cpus; ++i) {
    char head[64];
    std::snprintf(head, sizeof head, "processor\t: %d\nvendor_id\t: SimVendor\n", i);
    out += head;
    out += "model name\t: ";
    out += b.model_name;
    out += "\nflags\t\t: fpu tsc\n\n";
  }
  return out;
}

}  // namespace

void Board::set_platform(int code) {
  const BoardText* b = &kBoards[5];
  for (const BoardText& t : kBoards)
    if (t.code == code) b = &t;
  platform_ = b->code;

  // Drop the previous board's /proc and PCI files, keep everything else.
  for (auto it = files.begin(); it != files.end();) {
    if (it->first == "/proc/cpuinfo" || it->first.rfind("/sys/bus/pci/", 0) == 0) it = files.erase(it);
    else ++it;
  }
  files["/proc/cpuinfo"] = cpuinfo_for(*b, code == 4 ? 4 : 1);
  auto add_pci = [&](const char* addr, const char* vendor, const char* device) {
    std::string dir = std::string("/sys/bus/pci/devices/") + addr;
    files[dir + "/vendor"] = std::string(vendor) + "\n";
    files[dir + "/device"] = std::string(device) + "\n";
  };
  add_pci("0000:00:00.0", "0x8086", "0x0f00");
  add_pci("0000:00:1f.0", "0x8086", "0x0f1c");
  if (b->pci_e159) add_pci("0000:00:0d.0", "0xe159", "0x0001");
}

}  // namespace ctlio::sim
