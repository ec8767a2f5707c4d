#!/usr/bin/python3
# Seeds of fuzz/firmware_files.cpp: byte 0 even then a stored file (header only, too small, a payload block,
# wrong flags); byte 0 odd then a file name of each scheme.
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'firmware_files')
os.makedirs(here, exist_ok=True)
pattern = bytes.fromhex('ded6ea6e38c227068c1f1e20f388c471b175bab2a1f2494477a71dd99ed1c058')
header = b'ABCD)FWE' + bytes(8) + pattern
seeds = {
    'header-only': b'\x00' + header,
    'too-small': b'\x00' + header[:47],
    'one-block': b'\x00' + header + bytes(range(16)),
    'flags': b'\x00' + header[:8] + b'\x01' + header[9:] + bytes(32),
    'firmware-name': b'\x01x-y-0x29-6-v1.0.6.10.sfwu',
    'bootloader-name': b'\x01fw-bl-135-v0.1.0.0.sfwu',
    'library-name': b'\x01lib-t5-v3.plib',
}
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)
