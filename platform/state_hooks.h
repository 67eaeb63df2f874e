// platform/state_hooks.h: resets of the library's process-wide state, for the
// virtual controller's reset between tests. Exported only by the simulator
// build.
//
// Each unit that keeps process-wide state registers its own reset with a
// static `Reset` object beside that state, so a new family never edits a
// central list. reset_all() runs them stage by stage.
#pragma once

// Visible to the linker; the Linux build's version script keeps them local.
#define CTLIO_HOOK __attribute__((visibility("default")))

namespace ctlio::state_hooks {

CTLIO_HOOK void reset_all();  // every unit's state, as at process start

// Handlers first (un-registration still talks to the devices), then the
// devices and tables, then what was detected about the board.
enum class Stage { Handlers, Devices, Detection };

class Reset {
 public:
  Reset(Stage stage, void (*reset)());
};

}  // namespace ctlio::state_hooks
