// sim/world.cpp: the virtual controller's slot driver, node table and clock.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

#include "sim/backplane.h"
#include "sim/motion/driver.h"
#include "sim/board_services.h"
#include "sim/serial/serial_line.h"
#include "sim/sim.h"
#include "platform/state_hooks.h"

namespace ctlio::sim {

// ---------------------------------------------------------------- clock
void Clock::set_mode(Mode m) {
  if (m == mode_) return;
  // now() must run before mode_ changes, since it reads the old mode's source. Moving real_start_
  // back by that value makes time continue: at 5 s virtual, a switch to Real starts counting from
  // 5 s.
  virtual_ = now();
  real_start_ = std::chrono::steady_clock::now() - virtual_;
  mode_ = m;
}

std::chrono::microseconds Clock::now() const {
  if (mode_ == Mode::Real)
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 real_start_);
  return virtual_;
}

void Clock::advance(std::chrono::microseconds d) {
  // Zero and negative steps are dropped, so a caller cannot move virtual time backwards.
  if (d.count() <= 0) return;
  if (mode_ == Mode::Real) std::this_thread::sleep_for(d);
  else virtual_ += d;
}

// Time never runs backwards, not even across a reset: the library's
// deadlines may span one.
void Clock::reset() { set_mode(Mode::Virtual); }

// ---------------------------------------------------------------- devices
Device::~Device() = default;

// The low byte is read first, which matters to models whose read hooks have side effects. Bytes
// 0x34 then 0x12 give 0x1234.
uint16_t Device::read_word(uint32_t offset) {
  uint16_t lo = read(offset);
  return static_cast<uint16_t>(lo | read(offset + 1) << 8);
}

void Device::write_word(uint32_t offset, uint16_t value) {
  write(offset, static_cast<uint8_t>(value));
  write(offset + 1, static_cast<uint8_t>(value >> 8));
}

int Device::request(unsigned long, slot_io_arg&) {
  errno = ENOTTY;
  return -1;
}

// The file has at least one byte, even for size 0, so that the ID always has its place at offset
// 0.
RegisterDevice::RegisterDevice(uint8_t id, size_t size) : regs_(size ? size : 1, 0) { regs_[0] = id; }

uint8_t RegisterDevice::read(uint32_t offset) {
  // The hook is looked up before the bounds check, so it can serve an offset beyond the register
  // file.
  if (auto h = read_hooks_.find(offset); h != read_hooks_.end()) return h->second(offset);
  return offset < regs_.size() ? regs_[offset] : 0xFF;
}

void RegisterDevice::write(uint32_t offset, uint8_t value) {
  // A hook replaces the store: the register keeps its old value unless the hook sets it through
  // reg().
  if (auto h = write_hooks_.find(offset); h != write_hooks_.end()) return h->second(offset, value);
  if (offset < regs_.size()) regs_[offset] = value;
}

void RegisterDevice::on_read(uint32_t offset, ReadHook hook) { read_hooks_[offset] = std::move(hook); }
void RegisterDevice::on_write(uint32_t offset, WriteHook hook) { write_hooks_[offset] = std::move(hook); }

uint8_t& RegisterDevice::reg(uint32_t offset) {
  if (offset < regs_.size()) return regs_[offset];
  // The shared dummy is set back to 0xFF on each call, so a value written through an earlier
  // out-of-range reference does not show up in the next one.
  dummy_ = 0xFF;
  return dummy_;
}

Node::~Node() = default;
int Node::ioctl(unsigned long, void*) {
  errno = ENOTTY;
  return -1;
}
ssize_t Node::read(void*, size_t) {
  errno = EINVAL;
  return -1;
}
ssize_t Node::write(const void*, size_t) {
  errno = EINVAL;
  return -1;
}

// ---------------------------------------------------------------- slots
void Slot::insert(std::shared_ptr<Device> device) {
  device_ = std::move(device);
  // Inserting null is the same as emptying the slot. Latches go with the old module; faults and
  // the registered signal stay with the slot.
  presence_ = device_ ? Presence::Module : Presence::Empty;
  latches_.clear();
}

void Slot::empty() {
  device_.reset();
  presence_ = Presence::Empty;
  latches_.clear();
}

void Slot::remove() {
  device_.reset();
  presence_ = Presence::Missing;
  latches_.clear();
}

uint8_t Slot::latch(uint32_t offset) const {
  auto it = latches_.find(offset);
  return it == latches_.end() ? 0 : it->second;
}

void Slot::fail_requests(unsigned long code, int count, int64_t offset) {
  // A slot holds one request fault at a time: a new call replaces the previous one, and a count of
  // 0 disarms it.
  fail_code_ = code;
  fail_count_ = count;
  fail_offset_ = offset;
}

void Slot::stick_bit(uint32_t offset, unsigned bit, bool level) {
  // Calls for one offset add up. Bit 3 high, then bit 0 low, give mask 0x09 and levels 0x08, so a
  // register holding 0x01 reads 0x08.
  auto& [mask, levels] = stuck_[offset];
  mask |= static_cast<uint8_t>(1u << bit);
  if (level) levels |= static_cast<uint8_t>(1u << bit);
  else levels &= static_cast<uint8_t>(~(1u << bit));
}

void Slot::clear_faults() {
  fail_open_ = false;
  fail_code_ = 0;
  fail_count_ = 0;
  fail_offset_ = -1;
  stuck_.clear();
}

uint8_t Slot::read_reg(uint32_t offset) {
  uint8_t v = device_ ? device_->read(offset) : 0xFF;  // an empty slot floats high
  if (auto s = stuck_.find(offset); s != stuck_.end())
    v = static_cast<uint8_t>((v & ~s->second.first) | (s->second.second & s->second.first));
  return v;
}

// The slot driver: each request reads exactly the words it defines and
// writes only its outputs.
int Slot::handle(int slot, unsigned long code, slot_io_arg& a) {
  // Faults are checked before the request is decoded, so a failed write reaches neither the latch
  // nor the device. Only positive counts are decremented; a negative one never runs out.
  if (fail_count_ != 0 && (fail_code_ == 0 || fail_code_ == code) &&
      (fail_offset_ < 0 || fail_offset_ == a.offset)) {
    if (fail_count_ > 0) --fail_count_;
    errno = EIO;
    return -1;
  }
  switch (code) {
    case SLOT_IOC_READ_BYTE:
      a.data = read_reg(a.offset);
      return 0;
    case SLOT_IOC_WRITE_BYTE:
      // The latch is kept even with no device plugged in: SLOT_IOC_READ_BACK_BYTE answers from it
      // and never asks the module.
      latches_[a.offset] = static_cast<uint8_t>(a.data);
      if (device_) device_->write(a.offset, static_cast<uint8_t>(a.data));
      return 0;
    case SLOT_IOC_READ_WORD: {
      // The device sees a single word access; stuck bits are then applied to each byte under its
      // own offset, low byte at a.offset, high byte at a.offset + 1.
      uint16_t w = device_ ? device_->read_word(a.offset) : 0xFFFF;
      uint8_t lo = static_cast<uint8_t>(w), hi = static_cast<uint8_t>(w >> 8);
      if (auto s = stuck_.find(a.offset); s != stuck_.end())
        lo = static_cast<uint8_t>((lo & ~s->second.first) | (s->second.second & s->second.first));
      if (auto s = stuck_.find(a.offset + 1); s != stuck_.end())
        hi = static_cast<uint8_t>((hi & ~s->second.first) | (s->second.second & s->second.first));
      a.data = static_cast<uint32_t>(lo | hi << 8);
      return 0;
    }
    case SLOT_IOC_WRITE_WORD:
      latches_[a.offset] = static_cast<uint8_t>(a.data);
      latches_[a.offset + 1] = static_cast<uint8_t>(a.data >> 8);
      if (device_) device_->write_word(a.offset, static_cast<uint16_t>(a.data));
      return 0;
    case SLOT_IOC_READ_BACK_BYTE:
      a.data = latch(a.offset);
      return 0;
    case SLOT_IOC_SET_SIGNAL:
      if (a.aux3 != 1 || a.lo != 1 || a.signo == 0) {
        errno = EINVAL;
        return -1;
      }
      // fire_interrupt() needs both values: the signal number from signo and the target process
      // from data.
      signo_ = static_cast<int>(a.signo);
      pid_ = static_cast<int>(a.data);
      return 0;
    default:
      // System requests belong to the backplane controller on slot 0.
      if (slot != 0 || !device_) {
        errno = ENOTTY;
        return -1;
      }
      return device_->request(code, a);
  }
}

// ---------------------------------------------------------------- nodes
class SlotNode : public Node {
 public:
  // Keeps the slot number rather than the device, so a descriptor opened earlier reaches whatever
  // module is plugged in at the time of the request.
  explicit SlotNode(int slot) : slot_(slot) {}
  int slot() const { return slot_; }

 private:
  int slot_;
};

// ---------------------------------------------------------------- world
World& World::get() {
  // Never destroyed: the library may still close descriptors at exit.
  union Immortal {
    World world;
    Immortal() : world() {}
    // A union does not destroy its members by itself, so this empty body is what keeps the World
    // alive through exit.
    ~Immortal() {}
  };
  static Immortal holder;
  // Loading the rack reaches the world again: a plain flag, set first.
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    // Read only on the first call of get(); a later reset() goes back to the default rack and does
    // not load this one again.
    if (const char* rack = std::getenv("CTLIO_SIM_RACK"); rack && *rack) {
      std::string err = holder.world.load_rack_file(rack);
      // A broken rack never runs: half a controller would mislead.
      if (!err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        std::fflush(stderr);
        std::_Exit(2);
      }
    }
  }
  return holder.world;
}

World::World() { install_defaults(); }

void World::install_defaults() {
  board_ = Board{};
  board_.set_platform(1);
  clock_.reset();
  for (int s = 0; s < kSlotCount; ++s) {
    // A fresh Slot also drops the faults, the registered signal and the open count, which empty()
    // alone would leave.
    slots_[s] = Slot{};
    slots_[s].empty();
  }
  slots_[0].insert(std::make_shared<Backplane>());
  slots_[kSystemSlot].insert(std::make_shared<SystemSpace>());
  log_.clear();
  // The installers are handed *this because the constructor runs inside the initialisation of the
  // static in get(), where calling get() again would be undefined.
  install_board_services(*this);
  install_serial_lines(*this);
  motion::Driver::get().install(*this);
}

void World::reset() {
  state_hooks::reset_all();
  // Uses the system close, since World::close erases from open_ and would invalidate this loop's
  // iterator. The nodes themselves are destroyed by the clear() that follows.
  for (auto& [fd, node] : open_) ::close(fd);
  open_.clear();
  // Must come before install_defaults(), or it would wipe any node the installers add.
  openers_.clear();
  install_defaults();
}

Slot& World::slot(int n) {
  if (n < 0 || n >= kSlotCount) {
    std::fprintf(stderr, "ctlio::sim::World::slot(%d): no such slot\n", n);
    std::abort();
  }
  return slots_[n];
}

int World::slot_of(const Device* d) const {
  for (int n = 0; n < kSlotCount; ++n)
    if (slots_[n].device() == d) return n;
  return -1;
}

void World::add_node(const std::string& path, Opener opener) { openers_[path] = std::move(opener); }
void World::remove_node(const std::string& path) { openers_.erase(path); }

bool World::fire_interrupt(int slot) {
  Slot& s = this->slot(slot);
  if (s.signo_ == 0 || s.pid_ == 0) return false;
  sigval v{};
  // The signal's handler finds the slot number in si_value.sival_int.
  v.sival_int = slot;
  return ::sigqueue(s.pid_, s.signo_, v) == 0;
}

namespace {
// Descriptor 0 means "not opened" to the library: move it up.
int off_zero(int fd) {
  if (fd != 0) return fd;
  // The last argument is the lowest number allowed, so the copy cannot be 0 again.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
  ::close(fd);
  return moved;
}

// A real, unique descriptor number for a simulated node.
int placeholder_fd() { return off_zero(::open("/dev/null", O_RDWR | O_CLOEXEC)); }

bool parse_slot_path(const std::string& path, int& slot) {
  constexpr std::string_view prefix = "/dev/slot";
  // Exactly one digit may follow the prefix: "/dev/slot9" gives 9, while "/dev/slot10" is no slot
  // path and is looked up among the openers.
  if (path.size() != prefix.size() + 1 || path.compare(0, prefix.size(), prefix) != 0) return false;
  char c = path.back();
  if (c < '0' || c > '9') return false;
  slot = c - '0';
  return true;
}
}  // namespace

int World::open(const std::string& path, int flags) {
  std::unique_ptr<Node> node;
  if (int slot; parse_slot_path(path, slot)) {
    Slot& s = slots_[slot];
    // Only a missing slot fails to open. An empty one opens normally, and its registers then read
    // 0xFF.
    if (s.presence_ == Slot::Presence::Missing) {
      errno = ENOENT;
      return -1;
    }
    if (s.fail_open_) {
      errno = EIO;
      return -1;
    }
    ++s.open_count_;
    node = std::make_unique<SlotNode>(slot);
  } else if (auto it = openers_.find(path); it != openers_.end()) {
    Opened o = it->second(path, flags);
    // Such a descriptor is not entered in open_, so later calls on it go straight to the system.
    if (o.fd >= 0) return off_zero(o.fd);  // a real descriptor (pty): passed through
    if (!o.node) {
      errno = o.error ? o.error : ENOENT;
      return -1;
    }
    node = std::move(o.node);
  } else {
    errno = ENOENT;
    return -1;
  }
  // Opening /dev/null reserves the number in the kernel, so a simulated node never shares one with
  // a real file of the process.
  int fd = placeholder_fd();
  if (fd < 0) return -1;
  open_[fd] = std::move(node);
  return fd;
}

int World::close(int fd) {
  // Erasing runs the node's destructor and does nothing for a real descriptor. The entry must go,
  // because the kernel reuses numbers and a stale node would catch another file's calls.
  open_.erase(fd);
  return ::close(fd);
}

bool World::is_node(int fd) const { return open_.count(fd) != 0; }

int World::ioctl(int fd, unsigned long request, void* arg) {
  auto it = open_.find(fd);
  if (it == open_.end()) return ::ioctl(fd, request, arg);
  if (auto* sn = dynamic_cast<SlotNode*>(it->second.get())) {
    if (arg == nullptr) {
      errno = EFAULT;
      return -1;
    }
    auto* rec = static_cast<slot_io_arg*>(arg);
    // The record is copied before handle() runs, because the driver writes its results into the
    // same memory.
    Request r{sn->slot(), request, *rec, {}, 0};
    r.result = slots_[sn->slot()].handle(sn->slot(), request, *rec);
    // Logging may allocate and disturb errno, so the driver's value is put back for the caller.
    // Failed requests are logged too.
    int saved = errno;
    r.out = *rec;
    log_.push_back(r);
    errno = saved;
    return r.result;
  }
  return it->second->ioctl(request, arg);
}

ssize_t World::read(int fd, void* buf, size_t len) {
  auto it = open_.find(fd);
  // Descriptors without a node go to the system. A slot node ends in the Node default and fails
  // with EINVAL, as its registers are reached through ioctl only.
  if (it == open_.end()) return ::read(fd, buf, len);
  return it->second->read(buf, len);
}

ssize_t World::write(int fd, const void* buf, size_t len) {
  auto it = open_.find(fd);
  if (it == open_.end()) return ::write(fd, buf, len);
  return it->second->write(buf, len);
}

}  // namespace ctlio::sim
