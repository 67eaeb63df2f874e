/* ctlio.h: the whole library. Include this, or the family headers you use. */
#ifndef CTLIO_H
#define CTLIO_H

#include "ctlio/slot.h"
#include "ctlio/dio.h"
#include "ctlio/framing.h"
#include "ctlio/serial.h"
#include "ctlio/remote.h"
#include "ctlio/slotserial.h"

#endif
