// platform/state_hooks.cpp: the registry of the units' state resets.
#include "platform/state_hooks.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ctlio::state_hooks {
namespace {

// Built on first use: the units register from their static initialisers,
// in no particular order.
std::vector<std::pair<Stage, void (*)()>>& registry() {
  static std::vector<std::pair<Stage, void (*)()>> resets;
  return resets;
}

}  // namespace

Reset::Reset(Stage stage, void (*reset)()) { registry().emplace_back(stage, reset); }

void reset_all() {
  auto resets = registry();
  std::stable_sort(resets.begin(), resets.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& r : resets) r.second();
}

}  // namespace ctlio::state_hooks
