// serial/remote/family.cpp: the remote-module family's static buffers.
#include "serial/remote/family.h"

#include <array>

#include "platform/state_hooks.h"

namespace ctlio::serial::remote {
namespace {
// Sized for the exchange limit, so no reply can overrun them.
std::array<char, kReplyCapacity> szCmd{};
std::array<char, kReplyCapacity> szRec{};
const Family kFamily{szCmd, szRec, kEchoCapacity};
}  // namespace

const Family& family() { return kFamily; }

}  // namespace ctlio::serial::remote

namespace ctlio::state_hooks {
namespace {
void reset_remote() {
  ctlio::serial::remote::set_exchange(nullptr);
}
const Reset registered_remote(Stage::Devices, reset_remote);
}  // namespace
}  // namespace ctlio::state_hooks
