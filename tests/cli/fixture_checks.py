#!/usr/bin/python3
"""Every BMP file write_fixtures.py made, converted to PNG by orbelle-bmp in one run (-o, -j 4),
against Pillow's decode of the BMP file: RGBA where the tool found alpha, RGB elsewhere, compared
in the bits the file holds of each channel (writers and readers widen fewer than 8 their own ways).
Where Pillow does not read a file, or not its alpha, the writer's own decode stands in. The same
files converted to BMP, read back by Pillow as the tool's PNG holds them; icons Pillow writes, of
BMP and of PNG entries, against Pillow's decode of them; and the PNG sources read back through
libpng: PNG to PAM against Pillow's decode of the PNG.

Usage: fixture_checks.py ORBELLE_BMP FIXTURE_DIR WORK_DIR
"""
import os
import shutil
import subprocess
import sys

from PIL import Image


def differs(got, want, channels, bits):
    if len(got) != len(want):
        return f"{len(got)} bytes, the reference {len(want)}"
    for i, (g, w) in enumerate(zip(got, want)):
        shift = 8 - bits[i % channels]
        if g >> shift != w >> shift:
            return f"pixel {i // channels} channel {i % channels}: {g}, the reference {w}"
    return ""


def read_pam(path):
    """The mode and pixels of a PAM file, as Pillow would give them."""
    data = open(path, "rb").read()
    header, pixels = data.split(b"ENDHDR\n", 1)
    fields = dict(line.split(b" ", 1) for line in header.split(b"\n")[1:] if b" " in line)
    return {b"RGB": "RGB", b"RGB_ALPHA": "RGBA"}[fields[b"TUPLTYPE"]], pixels


def main():
    tool, fixtures, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # name, channels, the bits of red, green, blue and alpha, how the decoder reads it, ...: the
    # files read as they are (plain) or with the alpha rule; premultiplied and truncated reads
    # are none of the tool's.
    listing = [line.split()[:6] for line in open(os.path.join(fixtures, "fixtures.txt"))
               if line.split()[6] in ("plain", "alpha")]
    names = {name for name, *_ in listing}
    bmps = [os.path.join(fixtures, name + ".bmp") for name, *_ in listing]
    done = subprocess.run([tool, "convert", "-j", "4", "-o", work] + bmps, capture_output=True, text=True)
    failures = []
    if done.returncode != 0 or done.stderr:
        failures.append(f"convert -o: status {done.returncode}, said {done.stderr!r}")
    by_pillow = 0
    for name, channels, *bits in listing:
        bits = [int(b) for b in bits]
        png = os.path.join(work, name + ".png")
        if not os.path.exists(png):
            failures.append(f"{name}: no PNG")
            continue
        got = Image.open(png)
        # The tool takes plain 32-bit pixels' fourth byte where any pixel sets it: such a file's
        # alpha reference is its copy read with the alpha rule.
        alpha_copy = name + "_alpha" if name + "_alpha" in names else None
        mode = "RGBA" if int(channels) == 4 or alpha_copy else "RGB"
        if got.mode != mode:
            failures.append(f"{name}: a PNG of {got.mode}, not {mode}")
            continue
        # Pillow's decode where it reads the file, and its alpha too where the tool found alpha
        # (it takes ARGB1555 for plain 5-5-5).
        try:
            pillow = Image.open(os.path.join(fixtures, name + ".bmp"))
            pillow.load()
        except (OSError, ValueError):
            pillow = None
        if pillow is not None and (mode == "RGB" or "A" in pillow.mode):
            want = pillow.convert(mode).tobytes()
            by_pillow += 1
        else:
            want = open(os.path.join(fixtures, (alpha_copy or name) + ".raw"), "rb").read()
        why = differs(got.tobytes(), want, len(mode), bits)
        if why:
            failures.append(f"{name}: {why}")
    print(f"{len(listing)} BMP files to PNG, {by_pillow} against Pillow's decode, the rest the writer's")

    # The same files written as BMP by the library's writer: Pillow reads the tool's pixels back.
    bmp_dir = os.path.join(work, "bmp")
    done = subprocess.run([tool, "convert", "-j", "4", "--to", "bmp", "-o", bmp_dir] + bmps,
                          capture_output=True, text=True)
    if done.returncode != 0 or done.stderr:
        failures.append(f"convert --to bmp: status {done.returncode}, said {done.stderr!r}")
    for name, *_ in listing:
        png = Image.open(os.path.join(work, name + ".png"))
        try:
            written = Image.open(os.path.join(bmp_dir, name + ".bmp"))
            if written.mode != png.mode or written.tobytes() != png.tobytes():
                failures.append(f"{name}.bmp as written: Pillow reads {written.mode}, not the tool's {png.mode} pixels")
        except OSError as e:
            failures.append(f"{name}.bmp as written: Pillow cannot read it: {e}")

    # Icons as Pillow writes them, of BMP and of PNG entries: the largest entry, as Pillow shows it.
    rgba = Image.open(os.path.join(fixtures, "src_rgba.png"))
    for kind in ("bmp", "png"):
        ico = os.path.join(work, f"pillow_{kind}.ico")
        rgba.save(ico, sizes=[(8, 8), (16, 16), (32, 32)], bitmap_format=kind)
        out = os.path.join(work, f"pillow_{kind}_ico.pam")
        done = subprocess.run([tool, "convert", ico, out], capture_output=True, text=True)
        if done.returncode != 0:
            failures.append(f"{ico}: status {done.returncode}, said {done.stderr!r}")
            continue
        mode, pixels = read_pam(out)
        want = Image.open(ico)
        if mode != "RGBA" or pixels != want.convert("RGBA").tobytes():
            failures.append(f"{os.path.basename(ico)}: not Pillow's {want.size} RGBA pixels")

    # The alpha rule chosen: never, the colours alone as Pillow reads them; always, the fourth
    # byte as the writer's decode has it.
    alpha_files = [name for name, *_ in listing if name + "_alpha" in names]
    for name in alpha_files:
        bmp = os.path.join(fixtures, name + ".bmp")
        for rule, mode, want in (
                ("never", "RGB", Image.open(bmp).convert("RGB").tobytes()),
                ("always", "RGBA", open(os.path.join(fixtures, name + "_alpha.raw"), "rb").read())):
            out = os.path.join(work, f"{name}_{rule}.pam")
            done = subprocess.run([tool, "convert", "--alpha", rule, bmp, out], capture_output=True, text=True)
            got = read_pam(out) if done.returncode == 0 else (None, b"")
            if got != (mode, want):
                failures.append(f"{name} --alpha {rule}: not the {mode} pixels ({got[0]}, {done.stderr!r})")
    print(f"{len(listing)} written as BMP and read back by Pillow; 2 icons of Pillow's against its decode; "
          f"{len(alpha_files)} files of plain 32-bit pixels with alpha, under each rule")
    for source, suffix in (("src_rgba", "pam"), ("src_rgb", "pam"), ("src_p16", "ppm")):
        out = os.path.join(work, f"{source}.{suffix}")
        done = subprocess.run([tool, "convert", os.path.join(fixtures, source + ".png"), out],
                              capture_output=True, text=True)
        if done.returncode != 0:
            failures.append(f"{source}.png: status {done.returncode}, said {done.stderr!r}")
            continue
        want = Image.open(os.path.join(fixtures, source + ".png"))
        mode, pixels = read_pam(out) if suffix == "pam" else ("RGB", Image.open(out).tobytes())
        if mode != want.mode or pixels != want.convert(mode).tobytes():
            failures.append(f"{source}.png to {suffix}: not Pillow's {want.mode} pixels ({mode})")
    for line in failures:
        print(line)
    print(f"{len(failures)} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
