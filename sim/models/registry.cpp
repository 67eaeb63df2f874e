// sim/models/registry.cpp: the model catalog that rack files and tests use.
#include <charconv>
#include <map>

#include "sim/sim.h"

namespace ctlio::sim {
namespace {
// Maps model names to factories: ModelRegistrar objects fill the map during static initialisation
// and make_model() looks names up in it. The map is a function-local static, so it exists even
// when a registrar in another source file is constructed first.
std::map<std::string, ModelFactory, std::less<>>& catalog() {
  static std::map<std::string, ModelFactory, std::less<>> c;
  return c;
}
}  // namespace

ModelRegistrar::ModelRegistrar(std::string name, ModelFactory factory) {
  // A name registered twice keeps the later factory.
  catalog()[std::move(name)] = std::move(factory);
}

std::shared_ptr<Device> module_with_id(uint8_t id) { return std::make_shared<RegisterDevice>(id, 64); }

std::shared_ptr<Device> make_model(std::string_view name) {
  // "id:0x25": a module that only shows its ID byte.
  if (name.substr(0, 3) == "id:") {
    std::string_view digits = name.substr(3);
    int base = 10;
    if (digits.substr(0, 2) == "0x" || digits.substr(0, 2) == "0X") {
      digits.remove_prefix(2);
      base = 16;
    }
    unsigned v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    // from_chars stops at the first character that is not a digit, so p must reach the end:
    // "id:25z" fails here, as does "id:0x100" by its value.
    if (ec != std::errc{} || p != digits.data() + digits.size() || v > 0xFF || digits.empty())
      return nullptr;
    return module_with_id(static_cast<uint8_t>(v));
  }
  auto it = catalog().find(name);
  return it == catalog().end() ? nullptr : it->second(name);
}

}  // namespace ctlio::sim
