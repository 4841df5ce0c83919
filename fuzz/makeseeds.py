#!/usr/bin/env python3
"""Writes the seed corpora: replies of every command as real instruments send them (whole, in two
pieces, and as exception replies), profile files, and identification blocks. Run from anywhere:
    python3 fuzz/makeseeds.py [FOLDER_WITH_A_SAVED_PARAMETER_FILE]"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
STATION = 3


def crc(frame):
    value = 0xFFFF
    for byte in frame:
        value ^= byte
        for _ in range(8):
            value = (value >> 1) ^ 0xA001 if value & 1 else value >> 1
    return bytes(frame) + bytes([value & 0xFF, value >> 8])


def fl(value):
    return struct.pack(">f", value)


# Per entry of the fuzz target's command table: argument byte and the normal reply bodies (after
# station and function code) of each exchange the command makes.
COMMANDS = [
    (84, [(0x48, bytes([84, 4]) + fl(110.0))]),
    (84, [(0x6E, bytes([84, 0]))]),
    (0, [(0x48, bytes([62, 4]) + fl(3.0))]),
    (0, [(0x6E, bytes([62, 0]))]),
    (0, [(0x48, bytes([194, 4]) + fl(1.0))]),
    (0, [(0x48, bytes([181, 4]) + fl(1.0))]),
    (1, [(0x6E, bytes([181, 0]))]),
    (1, [(0x6E, bytes([117, 0]))]),
    (1, [(0x6E, bytes([133, 0]))]),
    (0, [(0x41, bytes([0x10]) + fl(12.5) + fl(25.0) + fl(0.0) + fl(0.0))]),
    (0, [(0x41, bytes([0x10]) + fl(12.5) + fl(25.0) + fl(0.0) + fl(0.0)),
         (0x45, bytes([0x10]) + struct.pack(">iiii", 123456, 2, 3, 4))]),
    (0, [(0x43, bytes([0x08]) + fl(12.0) + fl(50.0))]),
    (0, [(0x45, bytes([0x10]) + struct.pack(">iiii", 123456, 2, 3, 4))]),
    (1, [(0x47, bytes([1, 0x20]) + "智能压力变送器".encode("gbk").ljust(32, b"\0"))]),
    (1, [(0x6B, bytes([1, 0]))]),
    (0, [(0x64, bytes([0, 0]))]),
    (0, []),
    (0, [(0x68, bytes([0]))]),
    (0, [(0x68, bytes([0]))]),
    (0, [(0x68, bytes([0]))]),
    (0, [(0x6C, bytes([0]))]),
    (1, [(0x6D, bytes([1, 4]) + fl(4.0))]),
    (1, [(0x69, bytes([0]))]),
    (1, [(0x69, bytes([0]))]),
    (1, [(0x69, bytes([0]))]),
    (0, [(0x6A, bytes([0]))]),
    (5, [(0x46, bytes([1, 1, 0x54]) + bytes(84))]),
    (5, [(0x49, bytes([1, 1, 0x54]) + bytes(84))]),
    (5, [(0x67, bytes([1, 1, 0x54]))]),
    (5, [(0x6F, bytes([1, 1, 0x54]))]),
    (5, [(0x67, bytes([1, 1, 0x54]))]),
    (5, [(0x6F, bytes([1, 1, 0x54]))]),
]


def chunk(data):
    return bytes([len(data)]) + data


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def reply_seeds():
    folder = os.path.join(HERE, "corpus", "reply")
    for index, (arg, exchanges) in enumerate(COMMANDS):
        header = bytes([index, STATION, 0, arg]) + fl(2.5)
        frames = [crc(bytes([STATION, func]) + body) for func, body in exchanges]
        write(folder, f"{index:02d}_whole", header + b"".join(chunk(f) for f in frames))
        if frames:
            first = frames[0]
            write(folder, f"{index:02d}_pieces", header + chunk(first[:4]) + chunk(first[4:]) + b"\0" +
                  b"".join(chunk(f) for f in frames[1:]))
            error = crc(bytes([STATION, exchanges[0][0] | 0x80, 2]))
            write(folder, f"{index:02d}_exception", header + chunk(error) * 3)
    # Silence, a vanishing device and a failing write.
    write(folder, "silence", bytes([0, STATION, 0, 84]) + fl(0))
    write(folder, "vanish", bytes([0, STATION, 0, 84]) + fl(0) + bytes([2, STATION, 0x48, 0xFF]))
    write(folder, "writefails", bytes([0, STATION, 0, 84]) + fl(0) + bytes([0xFD]))


def profile_seeds(para_folder):
    folder = os.path.join(HERE, "corpus", "profile")
    with open(os.path.join(HERE, "..", "tests", "fixtures", "windows_confige.cfg"), "rb") as src:
        config = src.read()
    name = "通讯参数=波特率".encode("gbk")
    write(folder, "windows_config", bytes([2, len(name)]) + name + config)
    if para_folder:
        with open(os.path.join(para_folder, "confige.cfg"), "rb") as src:
            write(folder, "parameter_file", bytes([3, 1, ord("s")]) + src.read())


def gbk_seeds():
    folder = os.path.join(HERE, "corpus", "gbk")
    blocks = ["智能压力变送器", "QV-3051", "V2.10", "2026-12-15 某厂商"]
    write(folder, "blocks", b"".join(b.encode("gbk").ljust(32, b"\0")[:32] for b in blocks))
    write(folder, "damaged", "压力".encode("gbk")[:3] + b"\x80\xff\x81" + bytes(26))


reply_seeds()
profile_seeds(sys.argv[1] if len(sys.argv) > 1 else None)
gbk_seeds()
