"""Counter and analog modules on the parallel bus (their slot open first)."""
from ._lib import ffi, lib
from .errors import CtlioError


def _check(function, r):
    if r != 0:
        raise CtlioError(function, r, "failed (see the family's result codes)")
    return r


class AnalogInput:
    """The eight-channel analog input module; ranges by code (0 to 4)."""

    def __init__(self, slot):
        self.slot = slot
        r = lib.Q5099_Init(slot)
        if r < 0:
            raise CtlioError("Q5099_Init", r, "not an analog input module, or its EEPROM failed")

    def read(self, channel, range_code=0):
        v = ffi.new("float*")
        _check("Q5099_ReadAI", lib.Q5099_ReadAI(self.slot, channel, range_code, v))
        return v[0]


class AnalogOutput:
    """The four-channel calibrated analog output module."""

    def __init__(self, slot):
        self.slot = slot
        _check("Q5086_Initial", lib.Q5086_Initial(slot))

    def set_volts(self, channel, volts):
        _check("Q5086_VoltageOut", lib.Q5086_VoltageOut(self.slot, channel, volts))

    def volts(self, channel):
        """The last value set on the channel."""
        v = lib.Q5086_VoltageOut_Readback(self.slot, channel)
        if v != v:  # NaN: a bad slot or channel
            raise CtlioError("Q5086_VoltageOut_Readback", -1, "bad slot or channel")
        return v

    def set_milliamps(self, channel, milliamps):
        _check("Q5086_CurrentOut", lib.Q5086_CurrentOut(self.slot, channel, milliamps))


class Counter:
    """The 32-bit counter/frequency module: eight channels."""

    def __init__(self, slot):
        self.slot = slot
        _check("q5028W_InitDriver", lib.q5028W_InitDriver(slot))

    def set_mode(self, channel, mode):
        _check("q5028W_SetChannelMode", lib.q5028W_SetChannelMode(self.slot, channel, mode))

    def count(self, channel):
        """Pulses since the last clear (64 bits: overflow and count)."""
        count, overflow = ffi.new("uint32_t*"), ffi.new("uint32_t*")
        _check("q5028W_ReadCntUp", lib.q5028W_ReadCntUp(self.slot, channel, count, overflow))
        return overflow[0] << 32 | count[0]

    def frequency(self, channel):
        hz = ffi.new("float*")
        _check("q5028W_ReadFreq_Float", lib.q5028W_ReadFreq_Float(self.slot, channel, hz))
        return hz[0]

    def clear(self, channel):
        _check("q5028W_ClrCnt", lib.q5028W_ClrCnt(self.slot, channel))
