#!/usr/bin/python3
"""pyserial client of the exchange benchmark: "***0" one byte per write, then
the reply line; prints "S <latency ns> <processor ns>" per measured exchange.
With --turns, as the program's clients: "ready" after the warm-up, then for
every line on stdin one exchange unmeasured and as many measured as the line
says (COUNT if it says none), and "done"."""
import sys
import time

import serial

WARM_UP = 20


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    turns = sys.argv[3:] == ["--turns"]
    port = serial.Serial(path, 9600, timeout=2)

    def exchange():
        for b in b"***0":
            port.write(bytes((b,)))
        line = port.read_until(b"\n")
        if not line.endswith(b"\n"):
            sys.exit("no reply")

    for _ in range(WARM_UP):
        exchange()

    def measure(n):
        out = []
        for _ in range(n):
            t0, c0 = time.perf_counter_ns(), time.process_time_ns()
            exchange()
            c1, t1 = time.process_time_ns(), time.perf_counter_ns()
            out.append("S %d %d" % (t1 - t0, c1 - c0))
        print("\n".join(out), flush=turns)

    if not turns:
        measure(count)
        return
    print("ready", flush=True)
    for line in iter(sys.stdin.readline, ""):
        asked = int(line) if line.strip().isdigit() else 0
        exchange()
        measure(asked if asked > 0 else count)
        print("done", flush=True)


main()
