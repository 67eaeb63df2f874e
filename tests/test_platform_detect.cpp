// Board detection from the processor's model name and the PCI device list.
#include <gtest/gtest.h>

#include "ctlio.h"
#include "tests/sim_fixture.h"

namespace ctlio::test {
namespace {

// Gives a simulated board its processor text and PCI entries, then checks the code GetPlatform
// derives from them. A recognised code is cached until the world is reset, so tests that try
// several boards reset between them. Other tests change the board without a reset to show which
// results are kept and which are probed again.
class PlatformTest : public SimTest {
 protected:
  // Replaces the whole simulated file, so call it after set_platform to have this text probed.
  void cpuinfo(const std::string& model_name) {
    world().board().files["/proc/cpuinfo"] =
        "processor\t: 0\nmodel name\t: " + model_name + "\nflags\t\t: fpu\n\n";
  }
};

TEST_F(PlatformTest, EveryBoardIsDetected) {
  for (int code : {1, 2, 3, 4, 5, 100}) {
    SCOPED_TRACE(code);
    // Without the reset, the first recognised code would be returned for every later board.
    world().reset();
    world().board().set_platform(code);
    EXPECT_EQ(GetPlatform(), static_cast<uint32_t>(code));
  }
}

// Fields are the whitespace-separated words of the whole line, so "model", "name" and ":" are 1 to
// 3 and the processor text starts at field 4. In "Intel(R) Atom(TM) CPU Z520", Z520 is therefore
// field 7. Repeated spaces count as one separator.
struct TextCase {
  const char* name;
  const char* model_name;
  bool pci_e159;
  uint32_t code;
};

// The original probes compare fixed fields of the first matching line.
constexpr TextCase kTexts[] = {
    {"Geode in field 4", "Geode(TM) Integrated Processor by AMD PCS", false, 1},
    {"Geode without (TM)", "Geode Integrated Processor", false, 100},
    {"Geode in another field", "AMD Geode(TM) Processor", false, 100},
    {"Z520 in field 7", "Intel(R) Atom(TM) CPU Z520 @ 1.33GHz", false, 2},
    {"Z520PT in field 7", "Intel(R) Atom(TM) CPU Z520PT @ 1.33GHz", false, 2},
    {"Z520 in field 6", "Intel(R) Atom(TM) Z520 @ 1.33GHz", false, 100},
    {"E3845 in field 7", "Intel(R) Atom(TM) CPU  E3845  @ 1.91GHz", false, 4},
    {"E3827 in field 7", "Intel(R) Atom(TM) CPU E3827 @ 1.75GHz", false, 4},
    {"R3600 with vendor e159", "SoC R3600 rev 2", true, 3},
    {"R3600 without it", "SoC R3600 rev 2", false, 5},
    {"R3600 in field 4", "R3600 SoC", false, 100},
    {"R3600 is tested before E38", "SoC R3600 E38 E38 E38", false, 5},
    {"nothing", "Generic x86 processor", false, 100},
};

TEST_F(PlatformTest, ProbesLookAtTheSameFieldsAsTheBoardShellProbes) {
  for (const auto& c : kTexts) {
    SCOPED_TRACE(c.name);
    world().reset();
    // Boards 3 and 5 serve here for their PCI lists, with and without e159; the processor text is
    // replaced next.
    world().board().set_platform(c.pci_e159 ? 3 : 5);
    cpuinfo(c.model_name);
    EXPECT_EQ(GetPlatform(), c.code);
  }
}

TEST_F(PlatformTest, VendorE159MayAlsoAppearAsDeviceId) {
  world().board().set_platform(5);
  world().board().files["/sys/bus/pci/devices/0000:00:05.0/vendor"] = "0x17f3\n";
  // Board 5 alone would give 5; this entry turns the answer into 3 although its vendor is another
  // one.
  world().board().files["/sys/bus/pci/devices/0000:00:05.0/device"] = "0xe159\n";
  EXPECT_EQ(GetPlatform(), 3u);
}

TEST_F(PlatformTest, RecognisedBoardIsProbedOnce) {
  world().board().set_platform(5);
  EXPECT_EQ(GetPlatform(), 5u);
  // Even if the board changed under it, the cached code stays.
  world().board().set_platform(1);
  EXPECT_EQ(GetPlatform(), 5u);
  EXPECT_EQ(GetPlatform(), 5u);
  EXPECT_EQ(world().board().cpuinfo_reads, 1);
}

TEST_F(PlatformTest, UnrecognisedBoardIsProbedOnEveryCall) {
  world().board().set_platform(100);
  EXPECT_EQ(GetPlatform(), 100u);
  EXPECT_EQ(GetPlatform(), 100u);
  // Code 100 is not cached, so each call reads again and a board recognised later is found without
  // a reset.
  EXPECT_EQ(world().board().cpuinfo_reads, 2);
  world().board().set_platform(2);
  EXPECT_EQ(GetPlatform(), 2u);
}

TEST_F(PlatformTest, UnreadableCpuinfoPrintsAndIsNotCached) {
  world().board().fail_cpuinfo = true;
  testing::internal::CaptureStdout();
  EXPECT_EQ(GetPlatform(), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "popen() error!\n");
  world().board().fail_cpuinfo = false;
  // Nothing was cached by the failure, so the default board is now detected.
  EXPECT_EQ(GetPlatform(), 1u);
}

TEST_F(PlatformTest, DetectionRunsNoCommand) {
  // Board 3 needs both the processor text and the PCI list, so both lookups are covered.
  world().board().set_platform(3);
  EXPECT_EQ(GetPlatform(), 3u);
  EXPECT_TRUE(world().board().commands.empty());
}

}  // namespace
}  // namespace ctlio::test
