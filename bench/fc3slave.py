#!/usr/bin/env python3
"""A small Modbus RTU slave on a pseudo-terminal for the paired one-shot benchmark: station 1 answers
function code 3 (read holding registers) from a fixed table, nothing else.
Usage: fc3slave.py --link LINK [--quiet]   (the options quorvel-sim takes, so one launcher runs both)
Creates the pseudo-terminal, points the symbolic link LINK at it and answers until SIGTERM."""
import argparse
import os
import pty
import select
import signal
import sys
import tty

STATION = 1
REGISTERS = [(100 * n) & 0xFFFF for n in range(256)]


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


def reply(request):
    """The answer to one 8-byte request, or None."""
    if request[0] != STATION or request[1] != 3 or crc16(request[:6]) != request[6:8]:
        return None
    start = request[2] << 8 | request[3]
    count = request[4] << 8 | request[5]
    if count < 1 or count > 125 or start + count > len(REGISTERS):
        frame = bytes([STATION, 0x83, 2])
    else:
        body = b"".join(REGISTERS[n].to_bytes(2, "big") for n in range(start, start + count))
        frame = bytes([STATION, 3, 2 * count]) + body
    return frame + crc16(frame)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--link", required=True)
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args()
    link = args.link
    master, slave = pty.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    if os.path.islink(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    if not args.quiet:
        print(f"fc3slave: {link} -> {os.ttyname(slave)}", flush=True)
    pending = b""
    try:
        while True:
            ready, _, _ = select.select([master], [], [], 0.015)
            if not ready:
                pending = b""  # a silent gap ends whatever was not a request
                continue
            pending += os.read(master, 256)
            while len(pending) >= 8:
                answer = reply(pending[:8])
                pending = pending[8:]
                if answer:
                    os.write(master, answer)
    finally:
        if os.path.islink(link):
            os.unlink(link)


if __name__ == "__main__":
    main()
