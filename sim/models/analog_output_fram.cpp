// sim/models/analog_output_fram.cpp: the analog output module with FRAM,
// its converters, its controller and its module watchdog.
#include "sim/models/analog_output_fram.h"

#include "sim/system_space.h"

namespace ctlio::sim {
namespace {
constexpr uint32_t kFrameLow = 1, kFrameHigh = 2, kFrameCommand = 3, kVariant = 4, kAddress = 5, kPage = 6, kData = 7,
                   kStatus = 11, kWdtCode = 15, kWdtInterrupt = 17, kWdtRefresh = 18, kFirmware = 19;
// One unit of the time-out code in register 15: code 10 allows 4.32 s between refreshes.
constexpr std::chrono::microseconds kStep{432000};
std::chrono::microseconds time_now() { return World::get().clock().now(); }
}  // namespace

// Any channel count other than 4 becomes 8, and the variant register follows from it.
AnalogOutputFramModule::AnalogOutputFramModule(int channels, uint8_t firmware)
    : RegisterDevice(kId, 32), channels_(channels == 4 ? 4 : 8) {
  reg(kVariant) = channels_ == 4 ? 0xC0 : 0x80;
  reg(kFirmware) = firmware;
  // Page 0 is left at zero: its byte 0 then selects no replay page, and its byte 2 keeps the
  // watchdog off.
  for (int p = 1; p < kPages; ++p) fram_[p].fill(0xFF);
  calibrate();
  fram(0, 254) = 0x60;
  fram(0, 255) = channels_ == 4 ? 0x86 : 0x90;

  // Every access first lets the watchdog catch up with the clock.
  for (uint32_t r = 0; r < 32; ++r) {
    // These three get their own read handlers below.
    if (r == kStatus || r == kData || r == kPage) continue;
    on_read(r, [this](uint32_t o) {
      poll();
      return reg(o);
    });
  }
  on_read(kPage, [this](uint32_t) {
    poll();
    return uint8_t{0x5A};  // read once by the driver, meaningless
  });
  on_read(kStatus, [this](uint32_t) {
    poll();
    uint8_t s = static_cast<uint8_t>(state_ << 2);
    // Busy is counted in reads of this register, not in time, so each poll of the status uses one
    // up.
    if (busy_left_ > 0) {
      --busy_left_;
      s |= 0x02;
    }
    return s;
  });
  on_read(kData, [this](uint32_t) {
    poll();
    return state_ == 3 ? fram(reg(kPage), reg(kAddress)) : uint8_t{0xFF};
  });
  // A write in state 0 or 2 is dropped without any sign to the bus.
  on_write(kData, [this](uint32_t, uint8_t v) {
    poll();
    if (state_ & 1) fram(reg(kPage), reg(kAddress)) = v;
  });
  // Registers 3 and 2 must be written first, since this write sends whatever they hold.
  on_write(kFrameLow, [this](uint32_t, uint8_t v) {
    poll();
    reg(kFrameLow) = v;
    send({reg(kFrameCommand), reg(kFrameHigh), v});
  });
  on_write(kWdtCode, [this](uint32_t, uint8_t v) {
    // Polling before the change lets a time-out already due under the old code still expire.
    poll();
    reg(kWdtCode) = v;
    armed_ = v != 0;
    expired_ = false;
    last_kick_ = time_now();
  });
  on_write(kWdtRefresh, [this](uint32_t, uint8_t v) {
    poll();
    // A refresh that comes too late finds the expiry already done by poll(), and it does not clear
    // expired_; a new code write does.
    if (v == 0x55) last_kick_ = time_now();
  });
  for (uint32_t r : {kFrameHigh, kFrameCommand, kAddress, kPage, kWdtInterrupt})
    on_write(r, [this](uint32_t o, uint8_t v) {
      poll();
      reg(o) = v;
    });
  power_cycle();
}

// Words are stored high byte first, the 48 gains from byte 0 and the 48 offsets from byte 128: k =
// 47 uses bytes 94 and 95, then 222 and 223.
void AnalogOutputFramModule::calibrate(uint16_t gain, uint16_t offset) {
  for (int page : {5, 6})
    for (int k = 0; k < 48; ++k) {
      fram(page, k * 2) = static_cast<uint8_t>(gain >> 8);
      fram(page, k * 2 + 1) = static_cast<uint8_t>(gain);
      fram(page, (k + 64) * 2) = static_cast<uint8_t>(offset >> 8);
      fram(page, (k + 64) * 2 + 1) = static_cast<uint8_t>(offset);
    }
}

double AnalogOutputFramModule::output(int channel) const {
  const Converter& c = conv_[channel & 7];
  if (!c.enabled || channel >= channels_) return 0;
  // Bipolar ranges have their zero at code 0x8000: on range 3, code 0xC000 gives 16384 * 10 /
  // 32768 = 5 V.
  const double offset_binary = static_cast<double>(c.code) - 32768.0;
  switch (c.range) {
    case 0: return c.code * 5.0 / 65536.0;
    case 1: return c.code * 10.0 / 65536.0;
    case 2: return offset_binary * 5.0 / 32768.0;
    case 3: return offset_binary * 10.0 / 32768.0;
    case 5: return 4.0 + c.code * 16.0 / 65536.0;
    default: return 0;
  }
}

// Frames from the bus pass here; replayed ones go straight to apply(), so they are not recorded in
// sent and change neither the state nor the busy count.
void AnalogOutputFramModule::send(const Frame& f) {
  sent.push_back(f);
  busy_left_ = busy_reads;
  // The controller hands the FRAM to the bus once a frame shows the bus is
  // talking to it.
  if (state_ != 3 && !never_grant) state_ = 3;
  apply(f);
}

void AnalogOutputFramModule::apply(const Frame& f) {
  if (f.command == 0xFF) return;  // the dummy frame
  // Command 0x21 gives 1 + 4 = channel 5, which a four-channel module ignores.
  const int ch = (f.command & 3) + ((f.command & 0x20) ? 4 : 0);
  if (ch >= channels_) return;
  Converter& c = conv_[ch];
  if ((f.command & 0x1C) == 0x1C) {
    if (f.high == 0x40) c.range = f.low & 0x0F;
    // Both bits of 0x50 must be set; a frame with one of them or neither disables the output.
    if (f.high == 0x41) c.enabled = (f.low & 0x50) == 0x50;
    if (f.high == 0x60) powered_[(f.command & 0x20) ? 1 : 0] = true;
  } else if ((f.command & 0x1C) == 0) {
    c.code = static_cast<uint16_t>(f.high << 8 | f.low);
  }
}

void AnalogOutputFramModule::replay(int page) {
  auto frame_at = [&](int a) {
    // In an erased page the marker byte also reads 0xFF, but so does the command, and apply()
    // drops that as a dummy frame.
    if (fram(page, a + 3) == 0xFF) apply({fram(page, a), fram(page, a + 1), fram(page, a + 2)});
  };
  frame_at(0);
  frame_at(4);
  for (int ch = 0; ch < channels_; ++ch)
    for (int k = 0; k < 3; ++k) frame_at(8 + 12 * ch + 4 * k);
}

// The FRAM and the sent list survive, while the watchdog code is cleared and must be written again
// to arm it.
void AnalogOutputFramModule::power_cycle() {
  conv_ = {};
  powered_ = {};
  armed_ = expired_ = false;
  busy_left_ = 0;
  reg(kWdtCode) = 0;
  reg(kWdtInterrupt) = 0;
  switch (fram(0, 0)) {
    case 0x11: replay(1); state_ = 1; break;
    case 0x22: replay(3); state_ = 1; break;
    case 0x62: replay(4); state_ = 1; break;
    default: state_ = 0; break;
  }
}

void AnalogOutputFramModule::poll() {
  // Page 0 byte 2 only gates the check. Setting it does not restart the time, so an armed code
  // whose time has already run out expires at the next poll.
  if (!armed_ || expired_ || fram(0, 2) == 0) return;
  if (time_now() - last_kick_ < kStep * reg(kWdtCode)) return;
  expire();
}

void AnalogOutputFramModule::expire() {
  // Set first, so that a register access made while the interrupt is delivered does not expire the
  // watchdog again.
  expired_ = true;
  replay(2);
  // State 2 closes the FRAM to reads and writes until the next frame is sent.
  state_ = 2;
  if (reg(kWdtInterrupt) != 2) return;
  const int slot = World::get().slot_of(this);
  if (slot < 0 || slot > 8) return;
  // The slot driver passes the module's interrupt on while the slot is
  // unmasked in the controller's master mask (slot 8 has no bit there).
  auto* sys = World::get().slot(9).model<SystemSpace>();
  if (slot == 8 || (sys && (sys->reg(SystemSpace::kMasterMask) >> slot) & 1u)) World::get().fire_interrupt(slot);
}

namespace {
const ModelRegistrar registrar("5090U", [](std::string_view) { return std::make_shared<AnalogOutputFramModule>(); });
const ModelRegistrar registrar4("5086U", [](std::string_view) { return std::make_shared<AnalogOutputFramModule>(4); });
}  // namespace

}  // namespace ctlio::sim
