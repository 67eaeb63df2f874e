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
