// sim/models/spi_memory.cpp: the SPI memory, byte by byte as it is clocked.
#include "sim/models/spi_memory.h"

#include <cerrno>
#include <linux/spi/spidev.h>

namespace ctlio::sim {
namespace {
// Puts a memory chip behind a device node: SpidevNode hands each ioctl to SpiMemory, either as a
// setting or as a message. A message is one chip selection, in which clock() exchanges one byte at
// a time and deselect() then finishes the command. Write enable, sleep and busy time carry over
// from one message to the next, and all nodes opened on the path share them.
int fail(int e) {
  errno = e;
  return -1;
}
std::chrono::microseconds time_now() { return World::get().clock().now(); }
}  // namespace

class SpidevNode : public Node {
 public:
  explicit SpidevNode(std::shared_ptr<SpiMemory> m) : m_(std::move(m)) { ++m_->open_nodes; }
  ~SpidevNode() override { --m_->open_nodes; }
  int ioctl(unsigned long request, void* arg) override {
    // A message request has the size of its transfer array encoded in its number, so it is matched
    // by type, number and direction rather than by a constant.
    if (_IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 && _IOC_DIR(request) == _IOC_WRITE)
      return m_->message(request, arg);
    return m_->setting(request, arg);
  }

 private:
  std::shared_ptr<SpiMemory> m_;
};

// A size of 0 becomes 1 because addresses are reduced modulo the size. Flash starts at 0xFF, since
// programming can only clear bits.
SpiMemory::SpiMemory(Config c) : cfg_(c), mem_(c.size ? c.size : 1, c.nor ? 0xFF : 0x00) {}

std::shared_ptr<SpiMemory> SpiMemory::install(const std::string& path) { return install(path, Config{}); }

std::shared_ptr<SpiMemory> SpiMemory::install(const std::string& path, Config c) {
  auto m = std::make_shared<SpiMemory>(c);
  World::get().add_node(path, [m](const std::string&, int) {
    Opened o;
    o.node = std::make_unique<SpidevNode>(m);
    return o;
  });
  return m;
}

bool SpiMemory::busy() const { return time_now() < busy_until_; }

uint8_t SpiMemory::status() const {
  return static_cast<uint8_t>((status_bits_ & 0xFC) | (wel_ ? 0x02 : 0) | (busy() ? 0x01 : 0));
}

int SpiMemory::setting(unsigned long request, void* arg) {
  if (!arg) return fail(EFAULT);
  // The injected failure comes before the switch, so the setting keeps its old value.
  if (fail_request != 0 && request == fail_request) return fail(EIO);
  switch (request) {
    case SPI_IOC_WR_MODE: mode = *static_cast<uint8_t*>(arg); return 0;
    case SPI_IOC_RD_MODE: *static_cast<uint8_t*>(arg) = mode; return 0;
    case SPI_IOC_WR_BITS_PER_WORD: bits_per_word = *static_cast<uint8_t*>(arg); return 0;
    case SPI_IOC_RD_BITS_PER_WORD: *static_cast<uint8_t*>(arg) = bits_per_word; return 0;
    case SPI_IOC_WR_MAX_SPEED_HZ: max_speed_hz = *static_cast<uint32_t*>(arg); return 0;
    case SPI_IOC_RD_MAX_SPEED_HZ: *static_cast<uint32_t*>(arg) = max_speed_hz; return 0;
    default: return fail(ENOTTY);
  }
}

int SpiMemory::message(unsigned long request, void* arg) {
  size_t size = _IOC_SIZE(request);
  if (size == 0 || size % sizeof(spi_ioc_transfer) != 0) return fail(EINVAL);
  if (!arg) return fail(EFAULT);
  auto* t = static_cast<spi_ioc_transfer*>(arg);
  // All transfers are checked before the first byte is clocked, so a refused message changes
  // neither the chip nor the log.
  size_t n = size / sizeof(spi_ioc_transfer);
  // This board's memories run at the node's speed, 8-bit words, one selection.
  for (size_t i = 0; i < n; ++i)
    if (t[i].speed_hz != 0 || (t[i].bits_per_word != 0 && t[i].bits_per_word != 8) || t[i].cs_change != 0)
      return fail(EINVAL);
  Message log;
  int total = 0;
  // Reset once per message, not per transfer: a command in one transfer goes on with its data in
  // the next. While asleep, deselect() returns without clearing it, so this reset is needed.
  index_ = 0;
  for (size_t i = 0; i < n; ++i) {
    auto* tx = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(t[i].tx_buf));
    auto* rx = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(t[i].rx_buf));
    log.transfers.push_back({t[i].len, t[i].delay_usecs});
    for (uint32_t k = 0; k < t[i].len; ++k) {
      uint8_t out = tx ? tx[k] : 0;  // spidev clocks zeros without a send buffer
      log.mosi.push_back(out);
      uint8_t in = clock(out);
      if (rx) rx[k] = in;
    }
    total += static_cast<int>(t[i].len);
  }
  deselect();
  messages.push_back(std::move(log));
  return total;
}

uint8_t SpiMemory::clock(uint8_t mosi) {
  size_t i = index_++;
  if (i == 0) {
    command_ = mosi;
    programmed_ = false;
    address_ = 0;
    return 0xFF;  // nothing drives MISO during the command
  }
  // Comes after the command byte is stored, so that deselect() can still recognise 0xAB.
  if (asleep_) return 0xFF;
  switch (command_) {
    case 0x05:
      return status();
    case 0x01:
      if (i == 1 && wel_ && !busy()) {
        status_bits_ = mosi & 0xFC;
        if (cfg_.nor) wel_ = false;
      }
      return 0xFF;
    case 0x03:
    case 0x02:
      if (i <= 3) {
        // Reducing at each byte gives the same result as reducing the whole address: 0x030405 in
        // 128 KiB becomes 0x010405.
        address_ = (address_ << 8 | mosi) % mem_.size();
        return 0xFF;
      }
      if (command_ == 0x03) {
        if (busy()) return 0xFF;
        uint8_t v = mem_[address_];
        address_ = static_cast<uint32_t>((address_ + 1) % mem_.size());
        return v;
      }
      if (!wel_ || busy()) return 0xFF;
      if (cfg_.nor) {
        mem_[address_] &= mosi;
        uint32_t page = static_cast<uint32_t>(cfg_.page);
        // The mask works only for page sizes that are powers of two. With 256 bytes, 0x12FF is
        // followed by 0x1200.
        address_ = (address_ & ~(page - 1)) | ((address_ + 1) & (page - 1));
      } else {
        mem_[address_] = mosi;
        address_ = static_cast<uint32_t>((address_ + 1) % mem_.size());
      }
      programmed_ = true;
      return 0xFF;
    default:
      return 0xFF;
  }
}

// Commands take effect when the chip select goes high.
void SpiMemory::deselect() {
  // Without a clocked byte, command_ is still that of the previous selection and must not run
  // again.
  if (index_ == 0) return;
  if (asleep_) {
    if (command_ == 0xAB) asleep_ = false;
    return;
  }
  switch (command_) {
    case 0x06: wel_ = true; break;
    case 0x04: wel_ = false; break;
    case 0xB9: asleep_ = true; break;
    case 0x02:
      // A program command that wrote no data byte leaves write enable set and starts no busy time.
      if (programmed_ && cfg_.nor) {
        wel_ = false;
        busy_until_ = time_now() + cfg_.program_time;
      }
      break;
    default: break;
  }
  index_ = 0;
}

}  // namespace ctlio::sim
