"""COM ports, the ASCII command exchange and the remote serial modules."""
from ._lib import ffi, lib
from .errors import SERIAL_STATUS, CtlioError, check

_PARITY = {"none": 0, "odd": 1, "even": 2, 0: 0, 1: 1, 2: 2}
_REPLY = 251  # 250 characters and the NUL


def _field(name, value, low, high):
    if not low <= value <= high:
        raise ValueError("%s %r: %d to %d" % (name, value, low, high))


class ComPort:
    """A COM port (1 to 50), open for the life of the object or the ``with``
    block."""

    def __init__(self, port, baud=9600, data_bits=8, parity="none", stop_bits=1):
        if parity not in _PARITY:
            raise ValueError("parity %r: none, odd or even" % (parity,))
        if stop_bits not in (1, 2):
            raise ValueError("stop bits %r: 1 or 2" % (stop_bits,))
        self.port = port
        # The library's stop-bit codes: 0 one, 2 two.
        stop = 0 if stop_bits == 1 else 2
        check("Open_Com", lib.Open_Com(port, baud, data_bits, _PARITY[parity], stop), SERIAL_STATUS)
        self._open = True

    def close(self):
        if self._open:
            self._open = False
            check("Close_Com", lib.Close_Com(self.port), SERIAL_STATUS)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def exchange(self, command, timeout_ms=1000, checksum=False):
        """Sends one command and returns its reply (without the CR).

        `timeout_ms` bounds the wait for each reply character. The library
        counts it in tenths of a second in 8 bits, so it is rounded up to
        tenths and must lie within 0 to 25500 ms."""
        if isinstance(command, str):
            command = command.encode("ascii")
        if not 0 <= timeout_ms <= 25500:
            raise ValueError("timeout %r ms: 0 to 25500" % (timeout_ms,))
        tenths = -(-int(timeout_ms) // 100)
        reply = ffi.new("char[]", _REPLY)
        elapsed = ffi.new("uint16_t*")
        st = lib.Send_Receive_Cmd(self.port, command, reply, tenths, 1 if checksum else 0, elapsed)
        check("Send_Receive_Cmd", st, SERIAL_STATUS)
        return ffi.string(reply).decode("ascii", "replace").rstrip("\r")


class RemoteModule:
    """A remote module on an open COM port: address 0 to 255, module code
    as the model number in hex digits (0x3099 for a 3099)."""

    def __init__(self, com, address, code, checksum=False, timeout_tenths=10):
        self.port = com.port if isinstance(com, ComPort) else int(com)
        # The library takes the port and the time-out words' low 8 bits:
        # port 258 would be port 2, so every field is checked here.
        _field("port", self.port, 1, 50)
        _field("address", address, 0, 255)
        _field("module code", code, 0, 0xFFFF)
        _field("timeout (tenths of a second)", timeout_tenths, 0, 255)
        self.address = address
        self.code = code
        self.checksum = checksum
        self.timeout_tenths = timeout_tenths

    def _call(self, function, channel=0, extra=(), values=(), ok=(0,)):
        """The parameter words and float values after the call."""
        params = ffi.new("uint16_t[32]")
        params[0:7] = [self.port, self.address, self.code, 1 if self.checksum else 0,
                       self.timeout_tenths, channel, 0]
        for i, v in enumerate(extra):
            params[7 + i] = v
        fvalues = ffi.new("float[32]")
        for i, v in enumerate(values):
            fvalues[i] = v
        check(function, getattr(lib, function)(params, fvalues, ffi.NULL, ffi.NULL), SERIAL_STATUS, ok)
        return params, fvalues

    def analog_in(self, channel):
        """One channel's reading (an under- or over-range reading is
        returned as the module gives it)."""
        _, f = self._call("AnalogIn", channel, ok=(0, 19, 20))
        return f[0]

    def analog_out(self, channel, value):
        self._call("AnalogOut", channel, values=[value])

    def analog_out_readback(self, channel):
        _, f = self._call("AnalogOutReadBack", 1, extra=[channel])  # 1: the output as it is now
        return f[0]

    def digital_in(self):
        """The input bits."""
        p, _ = self._call("DigitalIn")
        return p[5]

    def digital_out(self, value):
        self._call("DigitalOut", value)

    def digital_out_readback(self):
        p, _ = self._call("DigitalOutReadBack")
        return p[5]

    def counter(self, channel):
        """A digital-input event counter."""
        p, _ = self._call("DigitalInCounterRead", channel)
        return p[7]
