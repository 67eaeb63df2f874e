/* ctlio.h: the whole library. Include this, or the family headers you use. */
#ifndef CTLIO_H
#define CTLIO_H

#include "ctlio/slot.h"
#include "ctlio/dio.h"
#include "ctlio/memory.h"
#include "ctlio/system.h"
#include "ctlio/interrupts.h"
#include "ctlio/framing.h"
#include "ctlio/serial.h"
#include "ctlio/socket.h"
#include "ctlio/modbus.h"
#include "ctlio/remote.h"
#include "ctlio/slotserial.h"
#include "ctlio/counter.h"
#include "ctlio/pwm.h"
#include "ctlio/encoder.h"
#include "ctlio/analog_output.h"
#include "ctlio/analog_output_fram.h"
#include "ctlio/analog_input.h"
#include "ctlio/can.h"
#include "ctlio/hart.h"
#include "ctlio/vexbus.h"
#include "ctlio/stepper.h"
#include "ctlio/di_interrupt.h"
#include "ctlio/multifunction.h"
#include "ctlio/motion.h"
#include "ctlio/fifo_ai.h"

#endif
