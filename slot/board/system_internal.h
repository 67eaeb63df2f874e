// slot/board/system_internal.h: what the system-service units share.
#pragma once

#include <cstdint>
#include <optional>

namespace ctlio::slot::board {

// The board families of the services.
enum class Board { Geode, AtomZ520, R3600Pci, AtomE38xx, R3600, Other };
Board board();

// Prints the "not supported" line for `function` and gives the number of
// characters printed.
int not_supported(const char* function);

// A byte of the system register space (slot 9); nullopt when the request
// failed.
std::optional<uint8_t> system_register(uint32_t offset);

// The backplane's slot count where the board tells it (boards 1 to 4);
// nullopt elsewhere or when the register cannot be read. Prints nothing.
std::optional<int> slot_count();

}  // namespace ctlio::slot::board
