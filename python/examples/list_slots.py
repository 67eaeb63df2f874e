#!/usr/bin/env python3
"""List the modules in the I/O slots.

    ctlio-sim demo -- python3 list_slots.py
"""
import ctlio

for m in ctlio.list_slots():
    print("slot %d: %-18s id 0x%02X type 0x%02X" % (m.slot, m.model, m.id, m.type))
