// serial/transport/wait_set.h: one wait over many descriptors, kept across
// calls, for servers that follow a listener and its clients.
//
// The descriptors stay registered with the kernel between waits, so a wait
// costs the same with a thousand idle clients as with ten. The ready
// descriptors of one wait are handed out one at a time and all of them are
// handed out before the next wait: every descriptor ready at a wait is
// served once before any is served again, so a busy one cannot starve the
// others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/epoll.h>

#include "platform/result.h"
#include "serial/transport/transport.h"

namespace ctlio::serial::transport {

class WaitSet {
 public:
  // An empty set that reports at most `batch` ready descriptors per wait.
  static Result<WaitSet> create(size_t batch);

  WaitSet(WaitSet&& other) noexcept;
  WaitSet& operator=(WaitSet&& other) noexcept;
  WaitSet(const WaitSet&) = delete;
  WaitSet& operator=(const WaitSet&) = delete;
  ~WaitSet();

  // Watches `fd` for input (hang-ups and errors are reported as ready too);
  // `key` is what next() gives back for it.
  Result<void> add(int fd, uint64_t key);
  // Stops or resumes watching `fd` without forgetting it.
  Result<void> watch(int fd, uint64_t key, bool on);
  // Forgets `fd` (call before closing it) and any ready report for `key`
  // that has not been handed out yet.
  void remove(int fd, uint64_t key);

  // The key of the next ready descriptor: from the reports of the last wait
  // while there are any, else from a new wait that sleeps until `deadline`.
  // The reports of a new wait are handed out in key order, starting at the
  // first key not below `from` and wrapping round to the smallest keys.
  // Timeout when nothing became ready, Io when the wait failed.
  Result<uint64_t> next(Deadline deadline, uint64_t from = 0);

 private:
  explicit WaitSet(int epoll_fd, size_t batch);

  int fd_ = -1;
  std::vector<epoll_event> ready_;
  size_t taken_ = 0, count_ = 0;  // reports handed out / held from the last wait
};

}  // namespace ctlio::serial::transport
