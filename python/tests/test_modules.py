"""Analog and counter modules of the demo rack."""
import pytest

import ctlio


def test_analog_input_reads_the_racks_voltage():
    with ctlio.Slot(4):
        assert ctlio.AnalogInput(4).read(0, 0) == pytest.approx(2.5, abs=0.01)


def test_analog_output_reads_back_volts():
    with ctlio.Slot(5):
        ao = ctlio.AnalogOutput(5)
        ao.set_volts(1, -3.25)
        assert ao.volts(1) == pytest.approx(-3.25, abs=0.01)


def test_counter_starts_cleared():
    with ctlio.Slot(6):
        c = ctlio.Counter(6)
        c.clear(0)
        assert c.count(0) == 0


def test_analog_input_on_a_slot_without_one():
    with ctlio.Slot(2), pytest.raises(ctlio.CtlioError):
        ctlio.AnalogInput(2)


def test_errors_carry_the_drivers_code_and_its_meaning():
    with ctlio.Slot(6):
        c = ctlio.Counter(6)
        with pytest.raises(ctlio.CtlioError) as e:
            c.count(8)
    assert e.value.code == -3 and e.value.meaning == "channel outside 0 to 7"


def test_a_wrapped_count_is_the_32_bit_count_and_a_flag(monkeypatch):
    # The library's overflow output is a wrap flag, not a high word: a count
    # of 5 just after a wrap is 5, never 2**32 + 5.
    class WrappedLib:
        def q5028W_ReadCntUp(self, slot, channel, count, overflow):
            count[0], overflow[0] = 5, 1
            return 0

    c = ctlio.Counter.__new__(ctlio.Counter)
    c.slot = 6
    monkeypatch.setattr(ctlio.modules, "lib", WrappedLib())
    assert c.read_count(0) == (5, True)
    assert c.count(0) == 5
