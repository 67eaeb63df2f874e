// sim/serial/catalog.cpp: remote module models by module code.
#include "sim/serial/analog_module.h"
#include "sim/serial/counter_module.h"
#include "sim/serial/digital_module.h"

namespace ctlio::sim {

std::shared_ptr<RemoteModule> make_remote_module(uint16_t code, int address) {
  if (code == 0x3033) return std::make_shared<CounterRemote>(address);
  // 0x3059 and the like have analog-sounding codes but are digital: digital first.
  if (DigitalRemote::knows(code)) return std::make_shared<DigitalRemote>(address, code);
  if (AnalogRemote::knows(code)) return std::make_shared<AnalogRemote>(address, code);
  return nullptr;
}

}  // namespace ctlio::sim
