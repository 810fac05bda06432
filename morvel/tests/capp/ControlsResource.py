#!/usr/bin/env python3
"""Writes the two bitmaps ('Tbmp', 16 x 16, one bit deep) of the controls test application: a hollow
box and a solid one. Usage: ControlsResource.py HOLLOW_OUT SOLID_OUT"""
import struct
import sys


def bitmap(rows):
    return struct.pack(">HHHHBBHHH", 16, 16, 2, 0, 1, 1, 0, 0, 0) + b"".join(struct.pack(">H", r) for r in rows)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(bitmap([0xFFFF] + [0x8001] * 14 + [0xFFFF]))
    with open(sys.argv[2], "wb") as out:
        out.write(bitmap([0xFFFF] * 16))
