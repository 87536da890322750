# Small component files, made here: option ROMs, a 16-colour BMP, filler that compresses.
import struct


def pattern(size, seed):
    out = bytearray(size)
    x = (0x9E3779B9 * (seed + 1)) & 0xFFFFFFFF
    for i in range(size):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)


def text_like(size, seed):
    words = [b"tolvan ", b"option ", b"rom ", b"bios ", b"%d " % seed]
    out = b""
    i = 0
    while len(out) < size:
        out += words[(i * 7 + seed) % len(words)]
        i += 1
    return out[:size]


def pci_rom(vendor, device, seed, blocks=2):
    rom = bytearray(pattern(blocks * 512, seed))
    rom[0:3] = bytes([0x55, 0xAA, blocks])
    rom[0x18:0x1A] = struct.pack("<H", 0x40)
    rom[0x40:0x44] = b"PCIR"
    rom[0x44:0x48] = struct.pack("<HH", vendor, device)
    rom[0x4D:0x50] = bytes([0, 0, 3])
    return bytes(rom)


def isa_rom(seed, blocks=2):
    rom = bytearray(pattern(blocks * 512, seed))
    rom[0:3] = bytes([0x55, 0xAA, blocks])
    rom[-1] = (0x100 - sum(rom[:-1]) % 256) % 256
    return bytes(rom)


def bmp16(width=64, height=32, seed=1):
    """A 16-colour BMP (4 bits per pixel)."""
    row = (width * 4 + 31) // 32 * 4
    palette = b"".join(bytes([(i * 16 + seed) % 256, (i * 8) % 256, (255 - i * 16) % 256, 0]) for i in range(16))
    pixels = bytes(((x + y + seed) % 16) << 4 | ((x + 2 * y) % 16) for y in range(height) for x in range(row))
    offset = 14 + 40 + len(palette)
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
    return header + info + palette + pixels
