"""Remote serial modules of the demo rack on COM port 2."""
import pytest

import ctlio


@pytest.fixture
def com():
    with ctlio.ComPort(2, baud=9600) as c:
        yield c


def test_raw_exchange(com):
    assert com.exchange("$01M") == "!013099"
    assert com.exchange("$01M", timeout_ms=25500) == "!013099"


def test_analog_output_round_trip(com):
    ao = ctlio.RemoteModule(com, 2, 0x3086)
    ao.analog_out(1, 2.5)
    assert ao.analog_out_readback(1) == pytest.approx(2.5)


def test_digital_output_round_trip(com):
    do = ctlio.RemoteModule(com, 3, 0x3059)
    do.digital_out(0x5A)
    assert do.digital_out_readback() == 0x5A


def test_errors_carry_the_status_and_its_meaning(com):
    ai = ctlio.RemoteModule(com, 1, 0x3099)
    with pytest.raises(ctlio.CtlioError) as e:
        ai.analog_in(9)
    assert e.value.code == 18
    assert e.value.meaning == "channel out of range"
    assert e.value.function == "AnalogIn"


def test_a_silent_address_times_out(com):
    nobody = ctlio.RemoteModule(com, 0x77, 0x3099, timeout_tenths=1)
    with pytest.raises(ctlio.CtlioError) as e:
        nobody.analog_in(0)
    assert e.value.code == 15


def test_bad_port_is_refused():
    with pytest.raises(ctlio.CtlioError) as e:
        ctlio.ComPort(99)
    assert e.value.code == 2


# The exchange counts its time-out in tenths of a second in 8 bits: 25600 ms
# would wrap to no waiting at all.
@pytest.mark.parametrize("timeout", [25600, 65535, 65536, -1])
def test_a_timeout_beyond_the_exchanges_field_is_refused_not_wrapped(com, timeout):
    with pytest.raises(ValueError):
        com.exchange("$01M", timeout_ms=timeout)


@pytest.mark.parametrize("kw", [dict(com=258), dict(com=0), dict(address=256), dict(address=-1),
                                dict(timeout_tenths=256), dict(code=0x10000)])
def test_remote_fields_that_the_library_would_cut_are_refused(kw):
    # Port 258 cut to 8 bits would talk to port 2's modules.
    args = dict(com=2, address=1, code=0x3099)
    args.update(kw)
    with pytest.raises(ValueError):
        ctlio.RemoteModule(args.pop("com"), args.pop("address"), args.pop("code"), **args)
