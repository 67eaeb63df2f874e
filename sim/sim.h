// sim/sim.h: the virtual controller's control API, for tests and tools.
//
// The simulator build of the library links this in place of the Linux back
// end: every platform call (device nodes, /proc and /sys, board commands,
// port I/O, scheduling, sleeps and clocks) lands here. Tests shape the
// virtual rack with this API, drive the library through its exported C
// functions and assert on the request log and the models' state.
//
// The world is process-wide and not thread-safe: change it only from the
// thread that calls the library. Models answer on the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "slot/slot_ioctl.h"

#define CTLIO_SIM_API __attribute__((visibility("default")))

namespace ctlio::sim {

// ---------------------------------------------------------------- clock
// Virtual time: sleeps of hardware waits advance it at once. In real mode it
// follows the monotonic clock and sleeps really sleep (used by ctlio-sim).
class CTLIO_SIM_API Clock {
 public:
  enum class Mode { Virtual, Real };
  void set_mode(Mode m);
  Mode mode() const { return mode_; }
  std::chrono::microseconds now() const;  // since the process started
  void advance(std::chrono::microseconds d);
  void reset();  // back to virtual mode; time keeps its value

 private:
  Mode mode_ = Mode::Virtual;
  std::chrono::microseconds virtual_{0};
  std::chrono::steady_clock::time_point real_start_ = std::chrono::steady_clock::now();
};

// ---------------------------------------------------------------- devices
// A device behind a slot node: a module, the backplane controller (slot 0)
// or the system register space (slot 9). Offsets are full 32-bit words.
class CTLIO_SIM_API Device {
 public:
  virtual ~Device();
  virtual uint8_t read(uint32_t offset) = 0;
  virtual void write(uint32_t offset, uint8_t value) = 0;
  // Word registers; by default two byte accesses, low byte first.
  virtual uint16_t read_word(uint32_t offset);
  virtual void write_word(uint32_t offset, uint16_t value);
  // Requests other than register access (system requests on slot 0). The
  // record is that of the request; return 0, or -1 with errno set.
  virtual int request(unsigned long code, slot_io_arg& arg);
};

// A register file with per-offset read and write hooks: the base of most
// models. Offsets beyond the file read 0xFF and ignore writes.
class CTLIO_SIM_API RegisterDevice : public Device {
 public:
  using ReadHook = std::function<uint8_t(uint32_t offset)>;
  using WriteHook = std::function<void(uint32_t offset, uint8_t value)>;

  explicit RegisterDevice(uint8_t id, size_t size = 64);
  uint8_t read(uint32_t offset) override;
  void write(uint32_t offset, uint8_t value) override;
  void on_read(uint32_t offset, ReadHook hook);
  void on_write(uint32_t offset, WriteHook hook);
  // The stored register value, as the hooks see it.
  uint8_t& reg(uint32_t offset);
  size_t size() const { return regs_.size(); }

 private:
  std::vector<uint8_t> regs_;
  std::map<uint32_t, ReadHook> read_hooks_;
  std::map<uint32_t, WriteHook> write_hooks_;
  uint8_t dummy_ = 0xFF;
};

// ---------------------------------------------------------------- slots
struct CTLIO_SIM_API Request {
  int slot;
  unsigned long code;
  slot_io_arg in;   // the record as the library passed it
  slot_io_arg out;  // the record as the driver left it
  int result;
};

// One /dev/slotN node: what is plugged in, the driver's read-back latches,
// the registered interrupt signal and injected faults.
class CTLIO_SIM_API Slot {
 public:
  enum class Presence { Module, Empty, Missing };

  void insert(std::shared_ptr<Device> device);
  void empty();   // node opens, nothing answers: registers read 0xFF
  void remove();  // no node: the open fails
  Presence presence() const { return presence_; }
  Device* device() const { return device_.get(); }
  template <class T>
  T* model() const { return dynamic_cast<T*>(device_.get()); }

  // Value of an output register as the driver holds it (last byte written).
  uint8_t latch(uint32_t offset) const;

  // Interrupt registration (SLOT_IOC_SET_SIGNAL).
  int signal() const { return signo_; }
  int signal_pid() const { return pid_; }

  // Faults.
  void fail_open(bool fail) { fail_open_ = fail; }
  // Fails requests with this code (0 = every request) with EIO; count < 0
  // means for ever. With `offset` >= 0 only requests at that offset fail.
  void fail_requests(unsigned long code, int count = -1, int64_t offset = -1);
  // A register bit that always reads at `level`.
  void stick_bit(uint32_t offset, unsigned bit, bool level);
  void clear_faults();

  int open_count() const { return open_count_; }

 private:
  friend class World;
  friend class SlotNode;
  int handle(int slot, unsigned long code, slot_io_arg& arg);
  uint8_t read_reg(uint32_t offset);

  Presence presence_ = Presence::Empty;
  std::shared_ptr<Device> device_;
  std::map<uint32_t, uint8_t> latches_;
  int signo_ = 0, pid_ = 0;
  bool fail_open_ = false;
  unsigned long fail_code_ = 0;
  int fail_count_ = 0;
  int64_t fail_offset_ = -1;
  std::map<uint32_t, std::pair<uint8_t, uint8_t>> stuck_;  // offset -> (mask, level bits)
  int open_count_ = 0;
};

// ---------------------------------------------------------------- board
// The CPU board: its platform code gives the /proc/cpuinfo text and the PCI
// vendor list detection sees.
class CTLIO_SIM_API Board {
 public:
  void set_platform(int code);  // 1..5 or 100
  int platform() const { return platform_; }
  // Virtual files (/proc, /sys, board state files). Reads of other paths fail,
  // but for the files the board computes (sim/board_services.h).
  std::map<std::string, std::string> files;
  bool fail_cpuinfo = false;  // /proc/cpuinfo cannot be read
  // Paths whose reads or writes fail (faults of the board's files).
  std::set<std::string> unreadable, unwritable;
  int cpuinfo_reads = 0;

  // Board commands: each call's argument vector, and what they answer.
  std::vector<std::vector<std::string>> commands;
  std::function<int(const std::vector<std::string>& argv, std::string& out)> command_handler;

  // Processor I/O ports.
  bool port_privilege_refused = false;
  bool port_privilege_granted = false;
  std::function<uint32_t(uint16_t port, int width)> port_read;
  std::function<void(uint16_t port, int width, uint32_t value)> port_write;

  // sched_setscheduler calls: (policy, priority).
  std::vector<std::pair<int, int>> scheduler_calls;
  // Signals whose sigaction the system refuses (EINVAL).
  std::set<int> refused_signal_actions;

 private:
  int platform_ = 1;
};

// ---------------------------------------------------------------- nodes
// An open device node other than a slot (watchdog, i2c-dev, spidev, motion).
class CTLIO_SIM_API Node {
 public:
  virtual ~Node();
  virtual int ioctl(unsigned long request, void* arg);
  virtual ssize_t read(void* buf, size_t len);
  virtual ssize_t write(const void* buf, size_t len);
};

// What an opener hands out: a node model, or a real descriptor (a pty).
struct CTLIO_SIM_API Opened {
  std::unique_ptr<Node> node;
  int fd = -1;
  int error = 0;  // errno when neither is set
};
using Opener = std::function<Opened(const std::string& path, int flags)>;

// ---------------------------------------------------------------- world
class CTLIO_SIM_API World {
 public:
  static World& get();

  // Back to the default rack: board 1, slot 0 the backplane controller,
  // slots 1..8 empty, slot 9 the system registers; clears the log, the
  // faults and the library's own cached state, closes every descriptor the
  // library opened.
  void reset();

  Slot& slot(int n);  // 0..9
  // The slot that holds `d` (0..9), or -1 when none does.
  int slot_of(const Device* d) const;
  Board& board() { return board_; }
  Clock& clock() { return clock_; }

  // Every slot request, in order.
  const std::vector<Request>& log() const { return log_; }
  void clear_log() { log_.clear(); }

  // Device nodes other than slots, by exact path.
  void add_node(const std::string& path, Opener opener);
  void remove_node(const std::string& path);

  // Raises the slot's interrupt: queues the registered signal to the
  // registered process with the slot number as its value. False when no
  // signal is registered.
  bool fire_interrupt(int slot);

  // Rack description (see sim/racks/demo.rack). Returns an error text, or
  // an empty string when the rack loaded.
  std::string load_rack_file(const std::string& path);
  std::string load_rack_text(std::string_view text);

  // platform:: implementation (sim/platform_sim.cpp).
  int open(const std::string& path, int flags);
  int close(int fd);
  int ioctl(int fd, unsigned long request, void* arg);
  ssize_t read(int fd, void* buf, size_t len);
  ssize_t write(int fd, const void* buf, size_t len);
  bool is_node(int fd) const;

 private:
  World();
  void install_defaults();

  Board board_;
  Clock clock_;
  Slot slots_[kSlotCount];
  std::vector<Request> log_;
  std::map<std::string, Opener> openers_;
  struct OpenNode;
  std::map<int, std::unique_ptr<Node>> open_;
};

inline World& world() { return World::get(); }

// ---------------------------------------------------------------- models
// Model catalog: rack files and tests make modules by name ("5057",
// "udio16", "id:0x25"). Each model file registers its names.
using ModelFactory = std::function<std::shared_ptr<Device>(std::string_view name)>;
struct CTLIO_SIM_API ModelRegistrar {
  ModelRegistrar(std::string pattern, ModelFactory factory);
};
// A model by catalog name, or null for an unknown name.
CTLIO_SIM_API std::shared_ptr<Device> make_model(std::string_view name);
// A module that has only its ID register (any ID byte).
CTLIO_SIM_API std::shared_ptr<Device> module_with_id(uint8_t id);

}  // namespace ctlio::sim
