#!/bin/sh
# Regenerates the decoder's interoperability fixtures in this directory: four original files
# made by a deterministic generator, and one level-0 "-lh5-" archive of each made by Debian's
# jlha-utils (an independent LZH compressor). See README.md.
set -eu
cd "$(dirname "$0")"

python3 - <<'PY'
import struct

# text.txt: plain English prose, about 3 KB.
paragraphs = [
    "A flash image is written to the board byte for byte. The tool that prepares it must "
    "keep every component intact: the option ROMs of the video and network adapters, the "
    "logo shown while the machine starts, the micro code of the processor and the tables "
    "that describe the hardware to the operating system.",
    "Each component is kept as a member of a small archive inside the image. A member has "
    "a header with the method, the sizes, the load address and a check word, and then the "
    "data itself, either compressed or stored unchanged when compression does not pay.",
    "When a component is replaced, the old member is removed, the members after it move "
    "down to close the gap, and the new member is appended at the end of the chain. The "
    "free space after the last member stays erased, that is filled with bytes of value FF.",
    "Before the image is flashed the checksums are recomputed, so that the boot block "
    "accepts the image and the board starts. A single wrong byte in the wrong place can "
    "leave a machine that does not start at all, so the tool checks what it reads and "
    "refuses what it does not understand.",
]
text = ("\n\n".join(paragraphs) + "\n") * 3
open("text.txt", "w", newline="\n").write(text)

# code.bin: about 6 KB of x86-like real-mode code built from instruction templates chosen
# by a linear congruential generator (operands from the same generator).
state = 12345
def rnd(n):
    global state
    state = (state * 1103515245 + 12345) & 0x7FFFFFFF
    return (state >> 16) % n
templates = [
    lambda: bytes([0x55, 0x8B, 0xEC]),                         # push bp / mov bp,sp
    lambda: bytes([0x5D, 0xC3]),                               # pop bp / ret
    lambda: bytes([0xB8]) + struct.pack("<H", rnd(0x10000)),   # mov ax,imm16
    lambda: bytes([0xBA]) + struct.pack("<H", rnd(0x100) * 4), # mov dx,port
    lambda: bytes([0xEE]),                                     # out dx,al
    lambda: bytes([0xEC]),                                     # in al,dx
    lambda: bytes([0xE8]) + struct.pack("<h", rnd(0x1000) - 0x800),  # call rel16
    lambda: bytes([0x74, rnd(0x40)]),                          # jz short
    lambda: bytes([0xCD, 0x10]),                               # int 10h
    lambda: bytes([0x8B, 0x46, rnd(0x20) * 2]),                # mov ax,[bp+d8]
    lambda: bytes([0x3C, rnd(0x100)]),                         # cmp al,imm8
    lambda: bytes([0x90]),                                     # nop
]
code = bytearray()
while len(code) < 6144:
    code += templates[rnd(len(templates))]()
open("code.bin", "wb").write(bytes(code[:6144]))

# table.txt: 48 KB of repetitive table lines with pseudo-random values: several 8192-byte
# chunks and more than one block of the compressed stream.
lines = []
state = 777
for i in range(2048):
    lines.append("entry %05d value %08X\n" % (i, rnd(0x10000) << 16 | rnd(0x10000)))
open("table.txt", "w", newline="\n").write("".join(lines))

# erased.bin: 20 KB like a sparsely used flash area: long runs of FF with a short record
# every 2 KB. Long matches at distance value 0 and matches across the chunk boundaries.
erased = bytearray(b"\xff" * 20480)
for at in range(0, len(erased), 2048):
    record = ("REC%04X" % at).encode() + bytes(range(9))
    erased[at + 100:at + 100 + len(record)] = record
open("erased.bin", "wb").write(bytes(erased))
PY

for f in text.txt code.bin table.txt erased.bin; do
  rm -f "$f.lzh"
  # a: add, 0: level-0 header, o5: method -lh5-, q: quiet.
  jlha a0o5q "$f.lzh" "$f"
done
