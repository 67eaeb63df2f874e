// sim/serial/serial_line.h: the far end of a serial port on the virtual controller.
//
// Each serial device node ("/dev/ttySA0", "/dev/ttyS0" to "/dev/ttyS34",
// "/dev/ttySA1") opens a real pseudo-terminal: the library gets the slave
// and does real termios, read, write and poll on it; the line keeps the
// master and plays the remote modules in a background thread of the
// simulator. A line with no module attached takes every command and answers
// none (a silent line).
//
// Commands are framed by their carriage return. A command reaches the
// module attached at the address in its characters 1 and 2 (two hex
// digits), or the catch-all module; "**" goes to every module, and nobody
// answers it. In checksum mode a command with a wrong checksum is ignored
// and replies carry their checksum. Times are real (the line's timing is
// what the library's time-outs measure).
//
// Configure a line from the test thread at any time; the line's own thread
// only reads the configuration under its lock. World::reset() stops every
// line and installs fresh silent ones.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim.h"

namespace ctlio::sim {

// The commands of one remote module. Later models implement answer().
class CTLIO_SIM_API LineModule {
 public:
  virtual ~LineModule();
  // The reply text (no checksum, no CR) to one command (no checksum, no CR),
  // or nothing when the module stays silent.
  virtual std::optional<std::string> answer(std::string_view command) = 0;
};

// How a reply goes wrong.
struct CTLIO_SIM_API ReplyFault {
  enum class Checksum { Right, Wrong, LowerCase };
  bool silent = false;                 // no reply at all
  bool drop_cr = false;                // the reply ends without its CR
  size_t length = 0;                   // nonzero: text cut or padded with '0' to this many characters
  Checksum checksum = Checksum::Right; // checksum mode only
  std::chrono::milliseconds delay{0};  // extra wait before the reply (a late reply)
  std::string noise;                   // bytes sent before the reply
  int pieces = 1;                      // the reply is written in this many parts
  std::chrono::milliseconds gap{0};    // between the parts

  static ReplyFault silence();
  static ReplyFault no_cr();
  static ReplyFault sized(size_t characters);
  static ReplyFault wrong_checksum();
  static ReplyFault lower_case_checksum();
  static ReplyFault late(std::chrono::milliseconds by);
  static ReplyFault noisy(std::string bytes);
  static ReplyFault split(int parts, std::chrono::milliseconds gap);
};

class CTLIO_SIM_API SerialLine {
 public:
  using RawResponder = std::function<std::optional<std::string>(std::string_view bytes)>;

  explicit SerialLine(std::string path);
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  const std::string& path() const;

  void attach(int address, std::shared_ptr<LineModule> module);  // address 0 to 255
  void attach_any(std::shared_ptr<LineModule> module);           // what no address takes
  void detach_all();
  void set_checksum(bool on);
  // Wait between a command's CR and the first reply byte.
  void set_turnaround(std::chrono::microseconds t);
  // Time per character on the wire (about 10 bit times at the baud rate).
  void set_pacing(std::chrono::microseconds per_char);
  // Unframed bytes: every chunk received goes to `responder`, whose answer is
  // sent back as it is. Empty function: back to framed commands.
  void set_raw(RawResponder responder);
  // A module that takes the line whole while `active()` holds (a slot
  // module the backplane channel is routed to): every chunk received then
  // goes to `responder` instead of the framed modules, and its answer is
  // sent as it is. The first active route wins.
  void add_route(std::function<bool()> active, RawResponder responder);

  void fault_next(ReplyFault fault);   // the next reply only (queued)
  void fault_every(ReplyFault fault);  // every reply until clear_faults()
  void clear_faults();

  // Sends bytes to the host now, unasked. They reach the descriptor even
  // right after an open; but every exchange of the library starts with an
  // input flush, so bytes injected before it are discarded by the host.
  void inject(std::string_view bytes);

  std::vector<std::string> commands() const;  // every frame received, CR included
  std::string wire() const;                   // every byte received
  size_t replies() const;                     // replies sent
  int opens() const;                          // opens of the device node
  void clear_log();
  // Waits until `n` frames (or raw chunks) have arrived; false on time-out.
  bool wait_commands(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // The device node's open: a fresh pseudo-terminal whose slave is handed out.
  Opened open_slave();
  // Stops the line's thread and closes its end. Idempotent.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The line behind a device path, created with its device node on first use.
CTLIO_SIM_API std::shared_ptr<SerialLine> serial_line(const std::string& path);
CTLIO_SIM_API std::shared_ptr<SerialLine> serial_line(World& world, const std::string& path);
// The device of COM port 1 to 37 as the controller names it; empty otherwise.
CTLIO_SIM_API std::string com_device(int port);
// A module that answers every command with the command itself.
CTLIO_SIM_API std::shared_ptr<LineModule> echo_module();

// World::install_defaults: stops every line and gives each serial device a
// fresh silent one.
void install_serial_lines(World& world);

}  // namespace ctlio::sim
