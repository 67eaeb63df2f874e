// sim/serial/line_echo.cpp: a remote module that repeats every command.
#include "sim/serial/serial_line.h"

namespace ctlio::sim {
namespace {

class EchoModule : public LineModule {
 public:
  std::optional<std::string> answer(std::string_view command) override { return std::string(command); }
};

}  // namespace

std::shared_ptr<LineModule> echo_module() { return std::make_shared<EchoModule>(); }

}  // namespace ctlio::sim
