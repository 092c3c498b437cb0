#!/usr/bin/env bash
# archive_link_checks.sh WINDOWS_BUILD SOURCE_DIR PICTURE WORK: a C program of the user's, the C
# example, linked with MinGW's C compiler against the Windows build's archive, needs no DLL beside
# it (no libgcc_s_dw2-1.dll, no libstdc++-6.dll: the archive pulls in no C++ support) and decodes
# the picture under Wine.
set -eu
build=$1 src=$2 picture=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
i686-w64-mingw32-gcc -std=c99 -O2 -I"$src/image/include" -I"$build/image/include" \
  -o "$work/decode.exe" "$src/examples/decode-c/decode.c" "$build/image/liborbelle-bmp.a"
dlls=$(i686-w64-mingw32-objdump -p "$work/decode.exe" | sed -n 's/^\tDLL Name: //p' | sort | tr '\n' ' ')
[ "$dlls" = "KERNEL32.dll msvcrt.dll " ] || { echo "FAIL: decode.exe imports $dlls"; exit 1; }
# The example reports on standard error.
(cd "$work" && wine ./decode.exe "$picture" 2>decode.out)
out=$(tr -d '\r' <"$work/decode.out")
case "$out" in
  *"512 x 256, 24 bits a pixel"*) echo "decode.exe, importing $dlls: $out" ;;
  *) echo "FAIL: decode.exe printed: $out"; exit 1 ;;
esac
