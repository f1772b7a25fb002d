#!/usr/bin/env python3
"""The benchmarks' test images: 64 KB of varied bytes (seed 7) as DIR/image.bin, as Intel HEX
(DIR/image.hex) and as Motorola S records (DIR/image.s), 16 bytes a record.

    bench/make_images.py DIR
"""
import random
import sys

work = sys.argv[1]
random.seed(7)
data = bytes(random.randrange(256) for _ in range(65536))
open(f"{work}/image.bin", "wb").write(data)
with open(f"{work}/image.hex", "w") as out:
    for a in range(0, len(data), 16):
        chunk = data[a:a + 16]
        record = bytes([len(chunk), a >> 8, a & 0xFF, 0]) + chunk
        out.write(":" + record.hex().upper() + "%02X\n" % (-sum(record) & 0xFF))
    out.write(":00000001FF\n")
with open(f"{work}/image.s", "w") as out:
    for a in range(0, len(data), 16):
        record = bytes([19, a >> 8, a & 0xFF]) + data[a:a + 16]
        out.write("S1" + record.hex().upper() + "%02X\n" % (~sum(record) & 0xFF))
    out.write("S9030000FC\n")
