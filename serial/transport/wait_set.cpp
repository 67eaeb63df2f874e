// serial/transport/wait_set.cpp: the kept wait set on epoll.
#include "serial/transport/wait_set.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace ctlio::serial::transport {

namespace {
// A report dropped by remove() before it was handed out.
constexpr uint64_t kRemoved = UINT64_MAX;
}  // namespace

Result<WaitSet> WaitSet::create(size_t batch) {
  const int fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0) return from_errno(Fault::Io);
  return WaitSet(fd, std::max<size_t>(batch, 1));
}

WaitSet::WaitSet(int epoll_fd, size_t batch) : fd_(epoll_fd), ready_(batch) {}

WaitSet::WaitSet(WaitSet&& other) noexcept
    : fd_(other.fd_), ready_(std::move(other.ready_)), taken_(other.taken_), count_(other.count_) {
  other.fd_ = -1;
  other.taken_ = other.count_ = 0;
}

WaitSet& WaitSet::operator=(WaitSet&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    ready_ = std::move(other.ready_);
    taken_ = other.taken_;
    count_ = other.count_;
    other.fd_ = -1;
    other.taken_ = other.count_ = 0;
  }
  return *this;
}

WaitSet::~WaitSet() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> WaitSet::add(int fd, uint64_t key) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = key;
  if (::epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &ev) == 0) return {};
  // A descriptor number seen before: the kernel may still hold the old
  // registration when the old description lives on elsewhere (a dup).
  if (errno == EEXIST && ::epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &ev) == 0) return {};
  return from_errno(Fault::Io);
}

Result<void> WaitSet::watch(int fd, uint64_t key, bool on) {
  epoll_event ev{};
  ev.events = on ? static_cast<uint32_t>(EPOLLIN) : 0u;
  ev.data.u64 = key;
  if (::epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &ev) == 0) return {};
  return from_errno(Fault::Io);
}

void WaitSet::remove(int fd, uint64_t key) {
  epoll_event ev{};  // ignored, but old kernels want one
  ::epoll_ctl(fd_, EPOLL_CTL_DEL, fd, &ev);
  for (size_t i = taken_; i < count_; ++i)
    if (ready_[i].data.u64 == key) ready_[i].data.u64 = kRemoved;
}

Result<uint64_t> WaitSet::next(Deadline deadline, uint64_t from) {
  for (;;) {
    while (taken_ < count_) {
      const uint64_t key = ready_[taken_++].data.u64;
      if (key != kRemoved) return key;
    }
    const int n = ::epoll_wait(fd_, ready_.data(), static_cast<int>(ready_.size()), wait_ms(deadline));
    if (n < 0) {
      if (errno == EINTR) continue;
      return from_errno(Fault::Io);
    }
    taken_ = 0;
    count_ = static_cast<size_t>(n);
    // Unsigned distance from `from`: keys below it wrap round to the end.
    std::sort(ready_.begin(), ready_.begin() + n,
              [from](const epoll_event& a, const epoll_event& b) { return a.data.u64 - from < b.data.u64 - from; });
    if (n == 0 && Clock::now() >= deadline) return Failure{Fault::Timeout};
  }
}

}  // namespace ctlio::serial::transport
