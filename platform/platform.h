// platform/platform.h: the library's only road to what a PC lacks.
//
// Library code never calls these system functions itself. Two back ends
// implement this header: platform/linux.cpp (the controller) and the virtual
// controller in sim/. Serial lines and sockets are not behind it: their
// descriptors are real in both back ends; only the open of a serial device
// node goes through open_device(), so the simulator can hand out a pty.
//
// Clocks. Every wait on hardware (a register poll, a bit-banged pulse, a
// module's ready bit) sleeps with sleep_for() and ends at a deadline taken
// from now(): the monotonic clock on the controller, the virtual clock in the
// simulator, so simulated waits cost no real time. Waits on the descriptor
// of a serial line or socket run on the transport's steady clock instead,
// real in both builds, since the far end is real; those descriptors and that
// clock are used only inside serial/transport/. Functions that report the
// time of day take it from wall_now(). No other library code reads a clock
// for a wait.
#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/state_hooks.h"  // CTLIO_HOOK

namespace ctlio::platform {

// Device nodes: slot driver, watchdog, i2c-dev, spidev, motion driver and
// serial ports. The motion driver's discovery file, /proc/q5012, is opened
// and read here too: the driver wants it opened read-write, like its nodes.
// open_device never returns descriptor 0 (callers use 0 as "not opened");
// it returns -1 with errno set on failure.
int open_device(const char* path, int flags);
int close_device(int fd);
int device_ioctl(int fd, unsigned long request, void* arg);
ssize_t device_read(int fd, void* buf, size_t len);
ssize_t device_write(int fd, const void* buf, size_t len);

// Reads of /proc and /sys, and the board's own state files.
bool read_text(const std::string& path, std::string& out);
bool write_text(const std::string& path, std::string_view text);
// Names of the entries of a directory (without "." and ".."), unsorted.
bool list_dir(const std::string& path, std::vector<std::string>& names);

// Board commands, started without a shell. Returns the exit status, or -1
// when the command could not be started or did not finish within `timeout`
// (it is then killed). When `output` is given it receives the command's
// standard output; otherwise that goes to the caller's standard output.
int run_board_command(std::span<const char* const> argv, std::string* output = nullptr,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Processor I/O ports (R3600 boards). port_privilege() wraps iopl(level):
// 0 on success, -1 when refused; no port access is made before it succeeded.
int port_privilege(int level);
uint8_t port_in8(uint16_t port);
uint16_t port_in16(uint16_t port);
uint32_t port_in32(uint16_t port);
void port_out8(uint16_t port, uint8_t value);
void port_out16(uint16_t port, uint16_t value);
void port_out32(uint16_t port, uint32_t value);

// Commits buffered file data to storage (sync), before arming a timer
// that may reset the board.
void flush_storage();

// Scheduling of the calling process: sched_setscheduler(0, policy, priority),
// and the lowest priority of a policy (sched_get_priority_min).
int set_scheduler(int policy, int priority);
int lowest_priority(int policy);
// The calling process's policy and priority (sched_getscheduler and
// sched_getparam); 0, or -1 with errno.
int get_scheduler(int* policy, int* priority);

// Signals and the process they reach: sigaction(signo, &action, old) (0 or
// -1 with errno), and getpid(). Both back ends deliver real signals. Called
// from the inline slot-signal registration, so the simulator build exports
// them to its tests (the Linux build's version script keeps them local).
CTLIO_HOOK int set_signal_action(int signo, const struct sigaction& action, struct sigaction* old);
CTLIO_HOOK pid_t process_id();
// The calling thread's signal mask: pthread_sigmask(how, &set, old).
int change_signal_mask(int how, const sigset_t& set, sigset_t* old);

// Sleeps and the clock of hardware waits (monotonic; virtual in the simulator).
void sleep_for(std::chrono::microseconds duration);
std::chrono::steady_clock::time_point now();
// Wall-clock time, for the functions that report it (never for a wait).
std::chrono::system_clock::time_point wall_now();

}  // namespace ctlio::platform
