#!/usr/bin/env python3
"""Writes a valid GBA cartridge header into a raw image.

The image must start with an ARM branch (the start-up code's). The tool fills
the logo area with a non-blank pattern of its own, the title, the game code,
the maker code, the fixed value 0x96 at 0xB2 and the header complement at
0xBD; optionally it appends a save-library signature at a 4-byte aligned
offset. The image is padded to a multiple of 256 bytes with 0xFF.
"""
import argparse
import sys


def complement(header: bytes) -> int:
    return (-(sum(header[0xA0:0xBD]) + 0x19)) & 0xFF


def build(raw: bytes, title: str, code: str, signature: str | None) -> bytes:
    if len(raw) < 0xC0:
        raw = raw + bytes(0xC0 - len(raw))
    img = bytearray(raw)
    if img[3] != 0xEA:
        raise SystemExit("gba_rom_header: image does not start with an ARM branch")
    pattern = b"KORVANE TEST IMAGE - NOT A LICENSED LOGO. "
    for i in range(0x04, 0xA0):
        img[i] = pattern[(i - 4) % len(pattern)]
    t = title.encode("ascii")[:12]
    img[0xA0:0xAC] = t + bytes(12 - len(t))
    c = code.encode("ascii")
    if len(c) != 4:
        raise SystemExit("gba_rom_header: the game code has 4 characters")
    img[0xAC:0xB0] = c
    img[0xB0:0xB2] = b"01"
    img[0xB2] = 0x96
    img[0xB3:0xBD] = bytes(10)
    img[0xBE:0xC0] = bytes(2)
    img[0xBD] = complement(img)
    if signature:
        while len(img) % 4:
            img.append(0)
        img += signature.encode("ascii")
        img += bytes(16)  # keep the signature clear of the image's last bytes
    while len(img) % 256:
        img.append(0xFF)
    return bytes(img)


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--title", required=True)
    ap.add_argument("--code", required=True)
    ap.add_argument("--save-signature")
    ap.add_argument("input")
    ap.add_argument("output")
    a = ap.parse_args()
    with open(a.input, "rb") as f:
        raw = f.read()
    out = build(raw, a.title, a.code, a.save_signature)
    with open(a.output, "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
