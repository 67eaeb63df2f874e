// The Microwire EEPROM commands of slot/chip/ against the chip model, on
// each way the modules wire the chip to their registers, and the chip model
// itself catching what a careless master does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "ctlio.h"
#include "sim/models/i2c_eeprom.h"
#include "sim/models/microwire_eeprom.h"
#include "sim/sim.h"
#include "slot/chip/i2c_bitbang.h"
#include "slot/chip/microwire.h"

namespace sim = ctlio::sim;
namespace chip = ctlio::slot::chip;
using ctlio::Fault;
using Violation = sim::MicrowireEepromChip::Violation;
using Op = sim::MicrowireEepromChip::Op;

namespace {

constexpr int kSlot = 4;

// Takes the description by value, so the library's own constant stays as it is. Eight address bits
// can name 256 words.
chip::MicrowireLines wide(chip::MicrowireLines l) {
  l.address_bits = 8;
  return l;
}

// A module's wiring as its register table gives it, beside the library's
// line description for it.
struct Layout {
  const char* name;
  chip::MicrowireLines lines;
  sim::MicrowireWiring wiring;
  uint8_t id;
  bool word_shadow;  // the counter module keeps a 32-bit shadow
};

// GoogleTest finds this function through the namespace of Layout, so the two must stay together.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// The register and masks of the wiring are written out rather than taken from the library's lines,
// so a wrong mask in the library makes the tests fail instead of being copied into the model. The
// last row keeps the analog input wiring and changes only the address width.
const Layout kLayouts[] = {
    {"counter_register1", chip::kCounterLines, {1, 0x01, 0x02, 0x04, 0, 0x01}, 0x61, true},
    {"analog_in_register0", chip::kAnalogInLines, {0, 0x02, 0x04, 0x08, 3, 0x40}, 0x03, false},
    {"analog_in_compact", chip::kAnalogInCompactLines, {0, 0x02, 0x04, 0x08, 3, 0x40}, 0x03, false},
    {"analog_out_do_register1", chip::kAnalogOutLines, {0, 0x02, 0x04, 0x08, 1, 0x40}, 0x05, false},
    {"analog_in_8bit_addresses", wide(chip::kAnalogInLines), {0, 0x02, 0x04, 0x08, 3, 0x40}, 0x03, false},
};

// Every TEST_P below runs once for each row of kLayouts. The shadows belong to the fixture and not
// to the bus object, so they can be inspected after a command and carry over when bus() is called
// again.
class MicrowireTest : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    sim::world().reset();
    plug({});
    ASSERT_EQ(Open_Slot(kSlot), 0);
  }
  void TearDown() override { sim::world().reset(); }

  // A module carrying a fresh chip in the slot.
  void plug(sim::MicrowireEepromChip::Config config) {
    // Overrides whatever the caller passed, so that the chip and the library agree on the address
    // length. A mismatch would shift every bit after the address.
    config.address_bits = layout().lines.address_bits;
    module = std::make_shared<sim::RegisterDevice>(layout().id, 16);
    eeprom = std::make_shared<sim::MicrowireEepromChip>(config);
    sim::attach_microwire(*module, eeprom, layout().wiring);
    sim::world().slot(kSlot).insert(module);
  }

  const Layout& layout() const { return GetParam(); }
  // The type of the shadow variable selects the constructor, which is why this is an if with two
  // returns. Both objects refer to the same slot and lines.
  chip::Microwire bus() {
    if (layout().word_shadow) return chip::Microwire(kSlot, layout().lines, shadow_word);
    return chip::Microwire(kSlot, layout().lines, shadow_byte);
  }
  uint32_t shadow() const { return layout().word_shadow ? shadow_word : shadow_byte; }
  std::chrono::microseconds now() { return sim::world().clock().now(); }
  std::vector<uint16_t>& cells() { return eeprom->memory(); }

  // The last value the library wrote to the line register.
  int last_line_write() {
    // Searches from the newest entry backwards and skips writes to other registers. The result -1
    // cannot equal a shadow masked to 0 to 255, so a missing write fails the comparison.
    const auto& log = sim::world().log();
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (it->code == ctlio::SLOT_IOC_WRITE_BYTE && it->in.offset == layout().lines.reg)
        return static_cast<int>(it->in.data);
    return -1;
  }

  std::shared_ptr<sim::RegisterDevice> module;
  std::shared_ptr<sim::MicrowireEepromChip> eeprom;
  uint8_t shadow_byte = 0;
  uint32_t shadow_word = 0;
};

TEST_P(MicrowireTest, ReadsEveryWord) {
  auto mw = bus();
  ASSERT_EQ(mw.words(), static_cast<int>(cells().size()));
  // 0x0493 is odd, so its multiples stay distinct in 16 bits and no two words are equal; a read
  // from a wrong address therefore shows. Word 0 is 0x8001, with both end bits set, and word 1 is
  // 0x8492.
  for (size_t i = 0; i < cells().size(); ++i) cells()[i] = static_cast<uint16_t>(0x8001 ^ (i * 0x0493));
  for (int a = 0; a < mw.words(); ++a) {
    auto r = mw.read(static_cast<unsigned>(a));
    ASSERT_TRUE(r) << a;
    EXPECT_EQ(*r, cells()[a]) << a;
  }
  EXPECT_TRUE(eeprom->violations().empty());
  ASSERT_EQ(eeprom->commands().size(), cells().size());
  EXPECT_EQ(eeprom->commands().back().op, Op::Read);
  EXPECT_EQ(eeprom->commands().back().address, cells().size() - 1);
  // The shadow is what the register got last, with the chip deselected.
  EXPECT_EQ(static_cast<int>(shadow() & 0xFF), last_line_write());
  // CS, SK and DI must all rest low, so that the next command starts from a known state.
  EXPECT_EQ(shadow() & (layout().lines.cs | layout().lines.sk | layout().lines.di), 0u);
}

// One store is three chip commands: enable, write, disable. The lock at the end matters because an
// enabled chip would accept a later stray write.
TEST_P(MicrowireTest, StoreEnablesWritesAndLocksAgain) {
  auto mw = bus();
  cells()[9] = 0x1111;
  ASSERT_TRUE(mw.store(9, 0xBEEF));
  EXPECT_EQ(cells()[9], 0xBEEF);
  EXPECT_FALSE(eeprom->write_enabled());
  ASSERT_EQ(eeprom->commands().size(), 3u);
  EXPECT_EQ(eeprom->commands()[0].op, Op::Enable);
  EXPECT_EQ(eeprom->commands()[1].op, Op::Write);
  EXPECT_EQ(eeprom->commands()[1].address, 9u);
  EXPECT_EQ(eeprom->commands()[1].data, 0xBEEF);
  EXPECT_EQ(eeprom->commands()[2].op, Op::Disable);
  auto back = mw.read(9);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, 0xBEEF);
  // The last address has all its bits set, so a dropped address bit would send this word
  // elsewhere.
  unsigned last = static_cast<unsigned>(mw.words() - 1);
  ASSERT_TRUE(mw.store(last, 0x0001));
  EXPECT_EQ(cells()[last], 0x0001);
  EXPECT_TRUE(eeprom->violations().empty());
}

// keep() compares the stored word with the new one first and writes only if they differ. The count
// of writes goes from 0 to 1 across the two calls, and the chip is locked again afterwards.
TEST_P(MicrowireTest, KeepWritesOnlyAChangedWord) {
  auto mw = bus();
  cells()[5] = 0x4242;
  ASSERT_TRUE(mw.keep(5, 0x4242));
  EXPECT_EQ(eeprom->word_writes(5), 0) << "an unchanged word costs no write cycle";
  ASSERT_TRUE(mw.keep(5, 0x0F0F));
  EXPECT_EQ(cells()[5], 0x0F0F);
  EXPECT_EQ(eeprom->word_writes(5), 1);
  EXPECT_FALSE(eeprom->write_enabled());
  EXPECT_TRUE(eeprom->violations().empty());
}

// The library returns success for a write to a locked chip, because the chip gives no sign of
// refusing. Success from write() or erase() therefore does not prove that a cell changed; the
// caller must enable writes first or use store().
TEST_P(MicrowireTest, LockedChipRefusesTheWrite) {
  auto mw = bus();
  cells()[3] = 0x1234;
  // The chip powers up locked: the write goes out but changes nothing.
  EXPECT_TRUE(mw.write(3, 0xABCD));
  EXPECT_EQ(cells()[3], 0x1234);
  EXPECT_EQ(eeprom->violations(), std::vector<Violation>{Violation::WriteDisabled});
  ASSERT_TRUE(mw.write_enable());
  ASSERT_TRUE(mw.write(3, 0xABCD));
  EXPECT_EQ(cells()[3], 0xABCD);
  ASSERT_TRUE(mw.write_disable());
  EXPECT_TRUE(mw.erase(3));
  EXPECT_EQ(cells()[3], 0xABCD);
  EXPECT_EQ(eeprom->violations().size(), 2u);
  // Of two writes and one erase, only the write made while enabled started a cycle.
  EXPECT_EQ(eeprom->programming_cycles(), 1);
}

TEST_P(MicrowireTest, EraseAndWholeChipCommands) {
  auto mw = bus();
  for (auto& c : cells()) c = 0x0F0F;
  ASSERT_TRUE(mw.write_enable());
  ASSERT_TRUE(mw.erase(7));
  EXPECT_EQ(cells()[7], 0xFFFF);
  EXPECT_EQ(cells()[6], 0x0F0F);
  EXPECT_EQ(cells()[8], 0x0F0F);
  ASSERT_TRUE(mw.write_all(0x5AA5));
  for (uint16_t c : cells()) ASSERT_EQ(c, 0x5AA5);
  ASSERT_TRUE(mw.erase_all());
  for (uint16_t c : cells()) ASSERT_EQ(c, 0xFFFF);
  ASSERT_TRUE(mw.write_disable());
  // Each whole-chip command counts as one cycle however many words it changes, so the erase,
  // write_all and erase_all make three.
  EXPECT_EQ(eeprom->programming_cycles(), 3);
  EXPECT_TRUE(eeprom->violations().empty());
}

// The model can stay busy for a time, for a number of clocks, or for both. Either way write() may
// return only when the chip is ready, since a command sent earlier would be logged as a violation.
TEST_P(MicrowireTest, WaitsUntilTheChipIsReady) {
  struct Busy {
    const char* name;
    std::chrono::microseconds time;
    int clocks;
  };
  const Busy cases[] = {
      {"by time", std::chrono::microseconds(3000), 0},
      {"by clocks", std::chrono::microseconds(0), 40},
      {"both", std::chrono::microseconds(1000), 10},
      {"at once", std::chrono::microseconds(0), 0},
  };
  for (const Busy& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts a fresh chip into the slot while it stays open, so each case starts locked and with no
    // violations recorded.
    plug({.write_time = c.time, .busy_clocks = c.clocks});
    auto mw = bus();
    ASSERT_TRUE(mw.write_enable());
    auto before = now();
    ASSERT_TRUE(mw.write(0x11 % mw.words(), 0x4242));
    EXPECT_GE(now() - before, c.time);
    EXPECT_FALSE(eeprom->busy());
    // Right after the write the chip takes the next command.
    auto r = mw.read(0x11 % mw.words());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0x4242);
    EXPECT_TRUE(eeprom->violations().empty());
  }
}

TEST_P(MicrowireTest, ChipThatNeverGetsReadyTimesOut) {
  plug({.never_ready = true});
  auto mw = bus();
  mw.set_ready_timeout(std::chrono::milliseconds(20));
  ASSERT_TRUE(mw.write_enable());
  // Cleared after the enable command, so that the access count below covers the failing write
  // alone.
  sim::world().clear_log();
  auto before = now();
  auto r = mw.write(1, 0x0102);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.fault(), Fault::Timeout);
  auto waited = now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(20));
  // The upper bound leaves 5 ms for sending the command and for the last pause; both times come
  // from the simulated clock.
  EXPECT_LT(waited, std::chrono::milliseconds(25));
  // The wait sleeps between polls: a few accesses per pause, not a spin.
  auto polls = 20000 / chip::Microwire::kReadyPause.count();
  // Allows four accesses per poll and 200 for the command itself. With a pause of 100
  // microseconds, for example, 20 ms would hold 200 polls and the bound would be 1000.
  EXPECT_LT(sim::world().log().size(), static_cast<size_t>(4 * polls + 200));
  EXPECT_EQ(shadow() & layout().lines.cs, 0u);  // the chip is deselected
  EXPECT_EQ(static_cast<int>(shadow() & 0xFF), last_line_write());
  // The erase waits the same way.
  EXPECT_EQ(mw.erase(2).fault(), Fault::Timeout);
}

// The number of words is the first invalid address. The empty log shows that store() also checks
// it before its enable command goes out, so a bad address cannot leave the chip unlocked.
TEST_P(MicrowireTest, RefusedBeforeTheBus) {
  auto mw = bus();
  sim::world().clear_log();
  unsigned beyond = static_cast<unsigned>(mw.words());
  EXPECT_EQ(mw.read(beyond).fault(), Fault::BadArgument);
  EXPECT_EQ(mw.write(beyond, 1).fault(), Fault::BadArgument);
  EXPECT_EQ(mw.erase(beyond).fault(), Fault::BadArgument);
  EXPECT_EQ(mw.store(beyond, 1).fault(), Fault::BadArgument);
  EXPECT_TRUE(sim::world().log().empty());
}

// Creating the bus object on a closed slot reports nothing; the fault appears with the first
// command.
TEST_P(MicrowireTest, UnopenedSlotIsAnIoFailure) {
  ASSERT_EQ(Close_Slot(kSlot), 0);
  auto mw = bus();
  EXPECT_EQ(mw.read(0).fault(), Fault::Io);
  EXPECT_EQ(mw.write_enable().fault(), Fault::Io);
  EXPECT_EQ(mw.store(0, 1).fault(), Fault::Io);
  EXPECT_TRUE(eeprom->commands().empty());
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, which limits what the name column of kLayouts may hold.
INSTANTIATE_TEST_SUITE_P(Layouts, MicrowireTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MicrowireBits, Reversal) {
  EXPECT_EQ(chip::reverse_bits(0x0003, 16), 0xC000u);
  EXPECT_EQ(chip::reverse_bits(1, 6), 32u);
  // In six bits 13 is 001101, which reversed is 101100, or 44.
  EXPECT_EQ(chip::reverse_bits(13, 6), 44u);
  EXPECT_EQ(chip::reverse_bits(0xFFC0, 6), 0u);  // bits above the width are dropped
}

// The two-wire bus on lines other than register 7: register 15 carries SDA,
// drive enable, SCL and write-control in bits 0 to 3 and reads SDA in bit 0
// beside a firmware version in bits 4 to 7.
class I2cOtherLinesTest : public ::testing::Test {
 protected:
  static constexpr chip::I2cLines kLines{15, 0x01, 0x02, 0x04, 0x08, 15, 0x01};

  // Held by shared pointer and captured by value in the register callbacks, so it stays alive as
  // long as the module can still call them.
  struct Wire {
    std::shared_ptr<sim::I2cEepromChip> eeprom = std::make_shared<sim::I2cEepromChip>();
    bool master_sda = true;
  };

  void SetUp() override {
    sim::world().reset();
    auto module = std::make_shared<sim::RegisterDevice>(0x02, 32);
    module->on_write(15, [w = wire](uint32_t, uint8_t v) {
      // The line is low only when it is driven with data 0: 0x02 gives low, while 0x03 and 0x00
      // both give high.
      bool sda = !(v & 0x02) || (v & 0x01);  // released SDA is pulled up
      w->master_sda = sda;
      w->eeprom->set_wp((v & 0x08) != 0);
      if (v & 0x04) {  // data moves while the clock is low
        w->eeprom->set_sda(sda);
        w->eeprom->set_scl(true);
      } else {
        // The clock falls before the data moves, just as the data is set before the clock rises
        // above. An edge on SDA while SCL is high means start or stop, so the other order would
        // turn ordinary bits into bus conditions.
        w->eeprom->set_scl(false);
        w->eeprom->set_sda(sda);
      }
    });
    module->on_read(15, [w = wire](uint32_t) {
      // SDA reads high only if neither master nor chip pulls it low. The fixed 0x50 fills the
      // version bits, so code that forgets to mask them is noticed.
      return static_cast<uint8_t>(0x50 | (w->master_sda && w->eeprom->sda_out() ? 1 : 0));
    });
    sim::world().slot(kSlot).insert(module);
    ASSERT_EQ(Open_Slot(kSlot), 0);
  }
  void TearDown() override { sim::world().reset(); }

  chip::I2cBitBang bus() { return chip::I2cBitBang(kSlot, kLines, levels, ack); }

  std::shared_ptr<Wire> wire = std::make_shared<Wire>();
  uint8_t levels[4] = {0, 1, 0, 0};
  uint8_t ack = 0;
};

TEST_F(I2cOtherLinesTest, PageWriteAndSequentialReadBack) {
  using B = chip::I2cBitBang;
  auto w = bus();
  // The lowest block bit of the device address becomes address bit 8, so 0xA2 followed by 0x40
  // selects cell 0x140, and the third byte lands in 0x142.
  ASSERT_TRUE(w.poll(0xA2));  // block 1
  w.send(0x40);
  ASSERT_TRUE(w.ack());
  for (uint8_t b : {0x11, 0x22, 0x33}) {
    w.send(b);
    ASSERT_TRUE(w.ack());
  }
  w.stop();
  ASSERT_TRUE(w.finish(true));
  const auto& m = wire->eeprom->memory();
  EXPECT_EQ(m[0x140], 0x11);
  EXPECT_EQ(m[0x142], 0x33);

  // The chip ignores its address while it writes; the polling waits.
  auto r = bus();
  ASSERT_TRUE(r.poll(0xA2));
  EXPECT_GT(r.tries(), 1u);
  // This write carries only the cell address 0x41 and no data; it sets the position from which the
  // read below continues.
  r.send(0x41);
  ASSERT_TRUE(r.ack());
  // SDA is raised before SCL so that start() can then pull it low with the clock high. Raising it
  // after SCL would be a stop.
  r.set(B::kSda, 1);
  r.set(B::kScl, 1);
  r.start();
  r.send(0xA3);
  ASSERT_TRUE(r.ack());
  uint8_t first = r.receive();
  // The acknowledge asks the chip for the following byte; after the second byte none is given and
  // the stop ends the read.
  r.master_ack();
  uint8_t second = r.receive();
  r.stop();
  ASSERT_TRUE(r.finish(true));
  EXPECT_EQ(first, 0x22);
  EXPECT_EQ(second, 0x33);
  EXPECT_EQ(ack, 0);
}

TEST_F(I2cOtherLinesTest, NoAcknowledgeIsATimeOut) {
  auto b = bus();
  auto r = b.poll(0xB0, {.tries = 5});  // nobody answers to this address
  ASSERT_FALSE(r);
  EXPECT_EQ(r.fault(), Fault::Timeout);
  EXPECT_EQ(b.tries(), 5u);
  // The register reads 0x51 here, so 0x01 shows that the version bits were masked off.
  EXPECT_EQ(ack, 0x01);  // the SDA bit as read, not the firmware bits
  ASSERT_EQ(Close_Slot(kSlot), 0);
  // A closed slot has to be told apart from a chip that stays silent, which gives Timeout.
  EXPECT_EQ(bus().poll(0xA0).fault(), Fault::Io);
}

// The chip model against a plain master that sets the pins itself: what the
// library's tests rely on it to notice.
class ChipMaster {
 public:
  explicit ChipMaster(sim::MicrowireEepromChip& c) : chip_(c) {}
  // Changes all three pins in one step. bit() never moves data and clock together, so the faulty
  // cases below call this directly.
  void lines(bool cs, bool sk, bool di) {
    cs_ = cs;
    sk_ = sk;
    di_ = di;
    chip_.set_lines(cs, sk, di);
  }
  void select() { lines(true, false, false); }
  void deselect() { lines(false, false, false); }
  // Data is set while the clock is low, then the clock rises and falls with the data held. CS
  // keeps its last level, so a bit sent without select() clocks a deselected chip.
  void bit(bool b) {
    lines(cs_, false, b);
    lines(cs_, true, b);
    lines(cs_, false, b);
  }
  // Sends the highest of the n bits first: 0b110 goes out as 1, 1, 0.
  void bits(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1u);
  }
  bool sample() { return chip_.do_out(); }

 private:
  sim::MicrowireEepromChip& chip_;
  bool cs_ = false, sk_ = false, di_ = false;
};

TEST(MicrowireChipModel, LogsWhatACarelessMasterDoes) {
  struct Case {
    const char* name;
    std::function<void(ChipMaster&)> drive;
    std::vector<Violation> expected;
  };
  // A nine-bit command is a start bit, two opcode bits and six address bits: 1 01 000001 writes
  // word 1, 1 10 000001 reads it. For opcode 00 the top two address bits pick the command, so 1 00
  // 110011 enables writes.
  const Case cases[] = {
      {"clock with CS low", [](ChipMaster& m) { m.bit(1); }, {Violation::ClockDeselected}},
      {"CS and SK in one write", [](ChipMaster& m) { m.lines(true, true, false); }, {Violation::ClockWithSelect}},
      {"DI with the rising clock",
       [](ChipMaster& m) {
         m.select();
         m.lines(true, true, true);
       },
       {Violation::DataWithClock}},
      {"read cut short in its address",
       [](ChipMaster& m) {
         m.select();
         m.bits(0b110, 3);
         // Only three of the six address bits are sent before CS drops.
         m.bits(0b101, 3);
         m.deselect();
       },
       {Violation::CutShort}},
      {"write cut short in its data",
       [](ChipMaster& m) {
         m.select();
         m.bits(0b100110011, 9);  // EWEN
         m.deselect();
         m.select();
         m.bits(0b101000001, 9);
         // Eight of the sixteen data bits; writes are enabled first so that the short data is the
         // only violation.
         m.bits(0xAB, 8);
         m.deselect();
       },
       {Violation::CutShort}},
      {"a bit too many",
       [](ChipMaster& m) {
         m.select();
         m.bits(0b100110011, 9);
         m.bit(0);
         m.deselect();
       },
       {Violation::ExtraBits}},
      {"write while locked",
       [](ChipMaster& m) {
         m.select();
         m.bits(0b101000001, 9);
         m.bits(0x1234, 16);
         m.deselect();
       },
       {Violation::WriteDisabled}},
      {"command while busy",
       [](ChipMaster& m) {
         m.select();
         m.bits(0b100110011, 9);
         m.deselect();
         m.select();
         m.bits(0b111000001, 9);  // ERASE 1
         // Dropping CS starts the erase. No simulated time passes before the next start bit, so
         // the chip is still busy.
         m.deselect();
         m.select();
         m.bits(0b110000001, 9);  // READ 1 while it programs
         m.deselect();
       },
       {Violation::StartWhileBusy}},
      {"leading zeros and a full read are fine",
       [](ChipMaster& m) {
         m.select();
         m.bits(0, 5);
         m.bits(0b110000010, 9);
         // Twenty clocks run four bits into the next word, which a read permits, whereas a single
         // extra bit after the enable command is a violation.
         m.bits(0, 20);
         m.deselect();
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chip measures its busy time on the world's clock, so the world is reset before the chip
    // is made.
    sim::world().reset();
    sim::MicrowireEepromChip eeprom;
    ChipMaster m(eeprom);
    c.drive(m);
    EXPECT_EQ(eeprom.violations(), c.expected);
    // Every write aimed at word 1 is refused and the one erase leaves ones, so the word is 0xFFFF
    // after each case.
    EXPECT_EQ(eeprom.memory()[1], 0xFFFF);
  }
}

TEST(MicrowireChipModel, ReadShowsDummyZeroThenBitsAndRunsOn) {
  sim::world().reset();
  sim::MicrowireEepromChip eeprom;
  eeprom.memory()[5] = 0xA5C3;
  eeprom.memory()[6] = 0x8000;
  ChipMaster m(eeprom);
  m.select();
  m.bits(0b110000101, 9);
  EXPECT_FALSE(m.sample());  // the dummy 0
  uint32_t v = 0;
  for (int i = 0; i < 17; ++i) {
    m.bit(0);
    // Each bit is sampled after its clock pulse. Seventeen samples hold all of 0xA5C3 and then the
    // top bit of 0x8000, giving 0x14B87.
    v = v << 1 | (m.sample() ? 1 : 0);
  }
  EXPECT_EQ(v, 0xA5C3u << 1 | 1);  // the next word's bit 15 follows
  m.deselect();
  EXPECT_TRUE(m.sample());  // DO floats
  EXPECT_TRUE(eeprom.violations().empty());
}

TEST(MicrowireChipModel, StatusShowsBusyThenReady) {
  sim::world().reset();
  sim::MicrowireEepromChip eeprom({.write_time = std::chrono::milliseconds(4)});
  ChipMaster m(eeprom);
  m.select();
  m.bits(0b100110011, 9);
  m.deselect();
  m.select();
  m.bits(0b111000001, 9);
  m.deselect();
  // Programming is already running, but a deselected chip lets the line float high. This 1 must
  // not be taken for ready; the status shows only once CS is raised again.
  EXPECT_TRUE(m.sample());  // nothing driven while deselected
  m.select();
  EXPECT_FALSE(m.sample());
  sim::world().clock().advance(std::chrono::milliseconds(4));
  // The output turns to ready while CS stays high, with no clock pulse needed.
  EXPECT_TRUE(m.sample());
  m.deselect();
  EXPECT_EQ(eeprom.programming_cycles(), 1);
  EXPECT_TRUE(eeprom.violations().empty());
}

}  // namespace
