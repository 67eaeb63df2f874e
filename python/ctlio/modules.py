"""Counter and analog modules on the parallel bus (their slot open first)."""
from ._lib import ffi, lib
from .errors import AI_STATUS, AO_STATUS, COUNTER_STATUS, CtlioError, check

_DEFAULTS_APPLIED = (-7, -8)


class AnalogInput:
    """The eight-channel analog input module; ranges by code (0 to 4).

    ``init_status`` is 0, or -7 or -8 when the module's EEPROM lost its
    calibration and the defaults were applied (the module still reads)."""

    def __init__(self, slot):
        self.slot = slot
        self.init_status = check("Q5099_Init", lib.Q5099_Init(slot), AI_STATUS, (0,) + _DEFAULTS_APPLIED)

    def read(self, channel, range_code=0):
        v = ffi.new("float*")
        check("Q5099_ReadAI", lib.Q5099_ReadAI(self.slot, channel, range_code, v), AI_STATUS)
        return v[0]


class AnalogOutput:
    """The four-channel calibrated analog output module."""

    def __init__(self, slot):
        self.slot = slot
        check("Q5086_Initial", lib.Q5086_Initial(slot), AO_STATUS)

    def set_volts(self, channel, volts):
        check("Q5086_VoltageOut", lib.Q5086_VoltageOut(self.slot, channel, volts), AO_STATUS)

    def volts(self, channel):
        """The last value set on the channel."""
        v = lib.Q5086_VoltageOut_Readback(self.slot, channel)
        if v != v:  # NaN: a bad slot or channel
            raise CtlioError("Q5086_VoltageOut_Readback", -3, "bad slot or channel")
        return v

    def set_milliamps(self, channel, milliamps):
        check("Q5086_CurrentOut", lib.Q5086_CurrentOut(self.slot, channel, milliamps), AO_STATUS)


class Counter:
    """The 32-bit counter/frequency module: eight channels."""

    def __init__(self, slot):
        self.slot = slot
        check("q5028W_InitDriver", lib.q5028W_InitDriver(slot), COUNTER_STATUS)

    def set_mode(self, channel, mode):
        check("q5028W_SetChannelMode", lib.q5028W_SetChannelMode(self.slot, channel, mode), COUNTER_STATUS)

    def read_count(self, channel):
        """The 32-bit count and whether it wrapped since the channel's
        previous reading (the library's overflow flag: 0 or 1, not a high
        word)."""
        count, overflow = ffi.new("uint32_t*"), ffi.new("uint32_t*")
        check("q5028W_ReadCntUp", lib.q5028W_ReadCntUp(self.slot, channel, count, overflow), COUNTER_STATUS)
        return count[0], bool(overflow[0])

    def count(self, channel):
        """Pulses since the last clear, modulo 2**32."""
        return self.read_count(channel)[0]

    def frequency(self, channel):
        hz = ffi.new("float*")
        check("q5028W_ReadFreq_Float", lib.q5028W_ReadFreq_Float(self.slot, channel, hz), COUNTER_STATUS)
        return hz[0]

    def clear(self, channel):
        check("q5028W_ClrCnt", lib.q5028W_ClrCnt(self.slot, channel), COUNTER_STATUS)
