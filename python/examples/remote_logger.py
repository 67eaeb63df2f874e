#!/usr/bin/env python3
"""Log the channels of a remote analog input module as CSV.

    remote_logger.py PORT ADDRESS [--code 0x3099] [--channels 0,1,2] [--count N] [--interval S]

One line per sample: the time (seconds since the start) and one column per
channel. Results go to stdout; errors to stderr with exit status 1.
"""
import argparse
import csv
import sys
import time

import ctlio


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("port", type=int)
    p.add_argument("address", type=lambda s: int(s, 0))
    p.add_argument("--code", type=lambda s: int(s, 0), default=0x3099)
    p.add_argument("--baud", type=int, default=9600)
    p.add_argument("--channels", default="0,1,2,3")
    p.add_argument("--count", type=int, default=10)
    p.add_argument("--interval", type=float, default=0.5)
    a = p.parse_args()
    channels = [int(c) for c in a.channels.split(",") if c]
    out = csv.writer(sys.stdout)
    out.writerow(["t"] + ["ch%d" % c for c in channels])
    try:
        with ctlio.ComPort(a.port, baud=a.baud) as com:
            module = ctlio.RemoteModule(com, a.address, a.code)
            start = time.monotonic()
            for i in range(a.count):
                row = [round(time.monotonic() - start, 3)] + [module.analog_in(c) for c in channels]
                out.writerow(row)
                sys.stdout.flush()
                if i + 1 < a.count:
                    time.sleep(a.interval)
    except ctlio.CtlioError as e:
        print("remote_logger: %s" % e, file=sys.stderr)
        return 1
    except (ValueError, OverflowError) as e:  # an argument the library cannot take
        print("remote_logger: %s" % e, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
