// serial/remote_family.cpp: the remote-module family's static buffers.
#include "serial/remote_family.h"

#include <array>

#include "slot/state_hooks.h"

namespace ctlio::remote {
namespace {
// Sized for the exchange limit, so no reply can overrun them.
std::array<char, kReplyCapacity> szCmd{};
std::array<char, kReplyCapacity> szRec{};
const Family kFamily{szCmd, szRec, kEchoCapacity};
}  // namespace

const Family& family() { return kFamily; }

}  // namespace ctlio::remote

namespace ctlio::state_hooks {
void reset_remote() {
  ctlio::remote::set_exchange(nullptr);
}
}  // namespace ctlio::state_hooks
