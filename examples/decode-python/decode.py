#!/usr/bin/python3
"""decode.py PICTURE.bmp [LIBRARY]: decodes the BMP file with Orbelle's shared library (LIBRARY,
liborbelle-bmp.so.1 by default, as the dynamic loader finds it) through ctypes, into a buffer of
its own: red, green, blue and alpha bytes, top row first, rows packed tight. Reports on standard
error the picture's size, or why it cannot be read, and writes the pixels on standard output in
hexadecimal, a row a line."""
import ctypes
import sys

OK = 0
RGBA = 1
TOP_DOWN = 1
STRIDE_TIGHT = 0


class Info(ctypes.Structure):
    _fields_ = [("bf_type", ctypes.c_uint16), ("bf_size", ctypes.c_uint32),
                ("bf_reserved1", ctypes.c_uint16), ("bf_reserved2", ctypes.c_uint16),
                ("bf_off_bits", ctypes.c_uint32), ("file_fields_read", ctypes.c_int),
                ("info_size", ctypes.c_uint32), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("top_down", ctypes.c_int), ("bits_per_pixel", ctypes.c_uint),
                ("compression", ctypes.c_uint32), ("colours", ctypes.c_uint32),
                ("has_alpha", ctypes.c_int)]


class Layout(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("format", ctypes.c_int),
                ("order", ctypes.c_int), ("stride", ctypes.c_size_t)]


def bind(library):
    """The C interface's functions used here, with their types."""
    bmp = ctypes.CDLL(library)
    reader = ctypes.c_void_p
    for name, result, arguments in [
            ("describe", ctypes.c_char_p, [ctypes.c_int]),
            ("create", reader, []),
            ("destroy", None, [reader]),
            ("open_path", ctypes.c_int, [reader, ctypes.c_char_p]),
            ("get_info", ctypes.c_int, [reader, ctypes.POINTER(Info)]),
            ("buffer_size", ctypes.c_int, [reader, ctypes.POINTER(Layout), ctypes.POINTER(ctypes.c_size_t)]),
            ("read", ctypes.c_int, [reader, ctypes.POINTER(Layout), ctypes.c_void_p, ctypes.c_size_t])]:
        function = getattr(bmp, "orbelle_bmp_" + name)
        function.restype, function.argtypes = result, arguments
    return bmp


def decode(bmp, path):
    """The picture's information and pixels, or the error that stopped it."""
    reader = bmp.orbelle_bmp_create()
    try:
        info = Info()
        error = bmp.orbelle_bmp_open_path(reader, path.encode())
        if error == OK:
            error = bmp.orbelle_bmp_get_info(reader, ctypes.byref(info))
        if error != OK:
            return error, info, b""
        layout = Layout(info.width, info.height, RGBA, TOP_DOWN, STRIDE_TIGHT)
        size = ctypes.c_size_t()
        error = bmp.orbelle_bmp_buffer_size(reader, ctypes.byref(layout), ctypes.byref(size))
        if error != OK:
            return error, info, b""
        pixels = ctypes.create_string_buffer(size.value)
        error = bmp.orbelle_bmp_read(reader, ctypes.byref(layout), pixels, size)
        return error, info, pixels.raw
    finally:
        bmp.orbelle_bmp_destroy(reader)


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write("usage: %s PICTURE.bmp [LIBRARY]\n" % sys.argv[0])
        return 2
    path = sys.argv[1]
    bmp = bind(sys.argv[2] if len(sys.argv) == 3 else "liborbelle-bmp.so.1")
    error, info, pixels = decode(bmp, path)
    if error != OK:
        sys.stderr.write("%s: %s\n" % (path, bmp.orbelle_bmp_describe(error).decode()))
        return 1
    sys.stderr.write("%s: %d x %d, %u bits a pixel\n" % (path, info.width, info.height, info.bits_per_pixel))
    row = 4 * info.width
    for start in range(0, len(pixels), row):
        print(pixels[start:start + row].hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
