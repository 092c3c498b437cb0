#!/usr/bin/python3
"""orbelle-bmp on 1,000 small BMP files: one run into a folder (-o) with -j, against one run of the
tool a file, as a shell loop would do it. Both must write the same files, and the one run must be
the faster; prints the two times.

Usage: batch_speed.py ORBELLE_BMP WORK_DIR [FILES [JOBS]]
"""
import os
import shutil
import struct
import subprocess
import sys
import time


def bmp(width, height, seed):
    """A 24-bit BMP file whose pixels depend on seed."""
    stride = (3 * width + 3) // 4 * 4
    rows = b"".join(bytes((x * 7 + y * 13 + seed) % 256 for x in range(3 * width)).ljust(stride, b"\0")
                    for y in range(height))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(rows), 0, 0, 54) + info + rows


def main():
    tool, work = sys.argv[1:3]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    jobs = sys.argv[4] if len(sys.argv) > 4 else str(min(os.cpu_count() or 1, 8))
    shutil.rmtree(work, ignore_errors=True)
    inputs = os.path.join(work, "in")
    os.makedirs(inputs)
    names = []
    for i in range(count):
        name = f"p{i:04d}"
        with open(os.path.join(inputs, name + ".bmp"), "wb") as f:
            f.write(bmp(16 + i % 17, 12 + i % 5, i))
        names.append(name)
    paths = [os.path.join(inputs, n + ".bmp") for n in names]

    batch, each = os.path.join(work, "batch"), os.path.join(work, "each")
    os.makedirs(each)
    start = time.monotonic()
    done = subprocess.run([tool, "convert", "-j", jobs, "-o", batch] + paths, capture_output=True)
    batch_time = time.monotonic() - start
    if done.returncode != 0 or done.stderr:
        print(f"FAIL: -o: status {done.returncode}, said {done.stderr!r}")
        return 1
    start = time.monotonic()
    for name, path in zip(names, paths):
        if subprocess.run([tool, "convert", path, os.path.join(each, name + ".png")]).returncode != 0:
            print(f"FAIL: {path}")
            return 1
    each_time = time.monotonic() - start

    differing = [n for n in names if open(os.path.join(batch, n + ".png"), "rb").read() !=
                 open(os.path.join(each, n + ".png"), "rb").read()]
    print(f"{count} files: one run with -j {jobs} {batch_time:.3f} s, a run a file {each_time:.3f} s "
          f"({each_time / batch_time:.1f} times as long)")
    if differing:
        print(f"FAIL: {len(differing)} files differ, {differing[0]} first")
        return 1
    if batch_time >= each_time:
        print("FAIL: the one run is not the faster")
        return 1
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
