// sim/models/i2c_adapter.cpp: i2c-dev requests onto a bit-level bus.
#include "sim/models/i2c_adapter.h"

#include <cerrno>
#include <linux/fs.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

namespace ctlio::sim {

// ---------------------------------------------------------------- bus
void I2cBus::scl(bool high) {
  for (auto& c : chips_) c->set_scl(high);
}
void I2cBus::sda(bool high) {
  for (auto& c : chips_) c->set_sda(high);
}
// The line is a wired AND: one chip pulling low makes it low. With no chips attached it stays
// high, which send() takes as no acknowledge.
bool I2cBus::line() const {
  for (auto& c : chips_)
    if (!c->sda_out()) return false;
  return true;
}

// SDA falls while SCL is high, which the chips detect as a start. SCL is left low so that the next
// SDA change counts as data.
void I2cBus::start() {
  sda(true);
  scl(true);
  sda(false);
  scl(false);
}

// Expects SCL low on entry; otherwise pulling SDA low here would be seen as another start.
void I2cBus::stop() {
  sda(false);
  scl(true);
  sda(true);
}

// Sends the high bit first and moves SDA only while SCL is low, since a change with SCL high would
// be a start or stop. The ninth clock reads the acknowledge, where a low line means accepted.
bool I2cBus::send(uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    sda(((byte >> bit) & 1u) != 0);
    scl(true);
    scl(false);
  }
  sda(true);  // release for the acknowledge
  scl(true);
  bool ack = !line();
  scl(false);
  return ack;
}

uint8_t I2cBus::receive(bool ack) {
  sda(true);
  uint8_t byte = 0;
  for (int i = 0; i < 8; ++i) {
    scl(true);
    byte = static_cast<uint8_t>(byte << 1 | (line() ? 1 : 0));
    scl(false);
  }
  // Low asks the chip for another byte. High after the last byte makes it let go of SDA.
  sda(!ack);
  scl(true);
  scl(false);
  sda(true);
  return byte;
}

bool I2cBus::write(uint8_t address, std::span<const uint8_t> bytes, std::span<uint8_t> then_read) {
  start();
  // The 7-bit address sits above the direction bit: 0x50 goes out as 0xA0 to write and 0xA1 to
  // read.
  bool ok = send(static_cast<uint8_t>(address << 1));
  for (size_t i = 0; ok && i < bytes.size(); ++i) ok = send(bytes[i]);
  if (ok && !then_read.empty()) {
    // SCL is still low here, so releasing SDA is not a stop and the address counter just set
    // carries over to the read.
    sda(true);
    scl(true);
    sda(false);  // repeated start
    scl(false);
    ok = send(static_cast<uint8_t>(address << 1 | 1));
    // Each byte but the last is acknowledged. If the read address was refused, the caller's buffer
    // is left untouched.
    for (size_t i = 0; ok && i < then_read.size(); ++i) then_read[i] = receive(i + 1 < then_read.size());
  }
  // The stop is sent after a refusal too, so the bus returns to idle for the next transfer.
  stop();
  return ok;
}

bool I2cBus::read(uint8_t address, std::span<uint8_t> out) {
  start();
  bool ok = send(static_cast<uint8_t>(address << 1 | 1));
  for (size_t i = 0; ok && i < out.size(); ++i) out[i] = receive(i + 1 < out.size());
  stop();
  return ok;
}

// ---------------------------------------------------------------- node
const unsigned long I2cAdapter::kDefaultFuncs =
    I2C_FUNC_I2C | I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_READ_BYTE | I2C_FUNC_SMBUS_WRITE_BYTE |
    I2C_FUNC_SMBUS_READ_BYTE_DATA | I2C_FUNC_SMBUS_WRITE_BYTE_DATA | I2C_FUNC_SMBUS_READ_WORD_DATA |
    I2C_FUNC_SMBUS_WRITE_WORD_DATA;

// One object stands for one open of the node, so the selected slave belongs to that open while the
// adapter's settings, log and bus are shared by all of them.
class I2cDevNode : public Node {
 public:
  explicit I2cDevNode(std::shared_ptr<I2cAdapter> a) : a_(std::move(a)) { ++a_->open_nodes; }
  ~I2cDevNode() override { --a_->open_nodes; }

  int ioctl(unsigned long request, void* arg) override {
    switch (request) {
      case I2C_FUNCS:
        if (a_->fail_funcs) return fail(EIO);
        if (!arg) return fail(EFAULT);
        *static_cast<unsigned long*>(arg) = a_->funcs;
        return 0;
      case I2C_SLAVE: {
        // The argument is the address itself, not a pointer to it. A failed selection keeps the
        // slave chosen earlier.
        auto address = reinterpret_cast<uintptr_t>(arg);
        if (address > 0x7F) return fail(EINVAL);
        if (a_->fail_select) return fail(EBUSY);
        slave_ = static_cast<int>(address);
        return 0;
      }
      case I2C_SMBUS:
        if (!arg) return fail(EFAULT);
        return smbus(*static_cast<i2c_smbus_ioctl_data*>(arg));
      case BLKFLSBUF:
        ++a_->flushes;
        return fail(ENOTTY);  // i2c-dev has no block buffer
      default:
        return fail(ENOTTY);
    }
  }

 private:
  static int fail(int e) {
    errno = e;
    return -1;
  }

  // Maps a transfer's size and direction to the one capability bit it needs. Sizes not listed are
  // refused here, so the switch in smbus() needs no default.
  bool offered(bool read, uint32_t size) const {
    unsigned long need = 0;
    switch (size) {
      case I2C_SMBUS_QUICK: need = I2C_FUNC_SMBUS_QUICK; break;
      case I2C_SMBUS_BYTE: need = read ? I2C_FUNC_SMBUS_READ_BYTE : I2C_FUNC_SMBUS_WRITE_BYTE; break;
      case I2C_SMBUS_BYTE_DATA:
        need = read ? I2C_FUNC_SMBUS_READ_BYTE_DATA : I2C_FUNC_SMBUS_WRITE_BYTE_DATA;
        break;
      case I2C_SMBUS_WORD_DATA:
        need = read ? I2C_FUNC_SMBUS_READ_WORD_DATA : I2C_FUNC_SMBUS_WRITE_WORD_DATA;
        break;
      default: return false;
    }
    return (a_->funcs & need) != 0;
  }

  int smbus(i2c_smbus_ioctl_data& d) {
    // No slave has been selected on this open yet.
    if (slave_ < 0) return fail(EINVAL);
    bool read = d.read_write == I2C_SMBUS_READ;
    if (d.read_write > 1 || !offered(read, d.size)) return fail(EOPNOTSUPP);
    // A byte write carries its value in the command field and a quick command has no data, so only
    // the other transfers need the data pointer.
    if (d.size != I2C_SMBUS_QUICK && d.data == nullptr && !(d.size == I2C_SMBUS_BYTE && !read))
      return fail(EFAULT);
    auto addr = static_cast<uint8_t>(slave_);
    I2cBus& bus = a_->bus_;
    I2cAdapter::Transfer t{addr, read, d.command, d.size, {}, false};
    bool ok = false;
    uint8_t in[2] = {0, 0};
    switch (d.size) {
      case I2C_SMBUS_QUICK:
        ok = read ? bus.read(addr, {}) : bus.write(addr, {});
        break;
      case I2C_SMBUS_BYTE:
        if (read) {
          ok = bus.read(addr, std::span(in, 1));
          d.data->byte = in[0];
          t.bytes = {in[0]};
        } else {
          t.bytes = {d.command};
          ok = bus.write(addr, t.bytes);
        }
        break;
      case I2C_SMBUS_BYTE_DATA:
        if (read) {
          t.bytes = {d.command};
          ok = bus.write(addr, t.bytes, std::span(in, 1));
          d.data->byte = in[0];
        } else {
          t.bytes = {d.command, d.data->byte};
          ok = bus.write(addr, t.bytes);
        }
        break;
      case I2C_SMBUS_WORD_DATA:
        if (read) {
          t.bytes = {d.command};
          ok = bus.write(addr, t.bytes, std::span(in, 2));
          // The low byte arrives first: 0x34 then 0x12 gives 0x1234.
          d.data->word = static_cast<uint16_t>(in[0] | in[1] << 8);
        } else {
          // SMBus words go out low byte first.
          t.bytes = {d.command, static_cast<uint8_t>(d.data->word), static_cast<uint8_t>(d.data->word >> 8)};
          ok = bus.write(addr, t.bytes);
        }
        break;
    }
    t.acked = ok;
    // Refused transfers are logged as well, with acked false; requests rejected by the checks
    // above never get this far.
    a_->transfers.push_back(t);
    return ok ? 0 : fail(ENXIO);
  }

  std::shared_ptr<I2cAdapter> a_;
  int slave_ = -1;
};

std::shared_ptr<I2cAdapter> I2cAdapter::install(const std::string& path, unsigned long funcs) {
  auto a = std::make_shared<I2cAdapter>();
  a->funcs = funcs;
  // The opener holds a reference to the adapter, and each open gets its own node object on it.
  World::get().add_node(path, [a](const std::string&, int) {
    Opened o;
    o.node = std::make_unique<I2cDevNode>(a);
    return o;
  });
  return a;
}

}  // namespace ctlio::sim
