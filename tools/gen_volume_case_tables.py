#!/usr/bin/env python3
"""Writes the up-case tables of NTFS and exFAT, as their formatters write
them, as a C++ source file (src/rewrite/volume_case_table.inc): for each
volume, every code point below U+10000 that its table maps to another, with
that other. Two names are one name on a volume when its table makes them
equal.

The tables are read from images this script makes: mkntfs (ntfs-3g) writes
the $UpCase file of Windows 8, read back with ntfscat; mkfs.exfat
(exfatprogs) writes the table Microsoft documents as recommended, read from
the image's root directory and uncompressed here. Output is deterministic.

Usage: tools/gen_volume_case_tables.py > src/rewrite/volume_case_table.inc
"""
import os
import struct
import subprocess
import sys
import tempfile


def ntfs_table(work):
    image = os.path.join(work, "ntfs.img")
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    subprocess.run(["mkntfs", "-F", "-f", "-q", image], check=True, capture_output=True)
    data = subprocess.run(["ntfscat", image, "$UpCase"], check=True, capture_output=True).stdout
    if len(data) != 2 * 65536:
        sys.exit(f"$UpCase is {len(data)} bytes, not 131072")
    return list(struct.unpack("<65536H", data))


def exfat_table(work):
    image = os.path.join(work, "exfat.img")
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    subprocess.run(["mkfs.exfat", image], check=True, capture_output=True)
    with open(image, "rb") as f:
        disk = f.read()
    heap = struct.unpack_from("<I", disk, 88)[0]
    root = struct.unpack_from("<I", disk, 96)[0]
    sector = 1 << disk[108]
    cluster = sector << disk[109]

    def at(n):
        return heap * sector + (n - 2) * cluster

    start = at(root)
    for offset in range(start, start + cluster, 32):
        if disk[offset] == 0x82:  # the up-case table's directory entry
            first, length = struct.unpack_from("<IQ", disk, offset + 20)
            break
    else:
        sys.exit("no up-case table in the exFAT root directory")
    words = struct.unpack_from(f"<{length // 2}H", disk, at(first))
    # Compressed: 0xFFFF then a count is that many code points mapped to
    # themselves.
    table = []
    i = 0
    while i < len(words):
        if words[i] == 0xFFFF and i + 1 < len(words):
            table.extend(range(len(table), len(table) + words[i + 1]))
            i += 2
        else:
            table.append(words[i])
            i += 1
    table.extend(range(len(table), 65536))
    return table[:65536]


def rows(name, table):
    pairs = [(c, u) for c, u in enumerate(table) if u != c]
    # Both tables fold ASCII as "a" to "z" onto "A" to "Z" and nothing else:
    # the scan's fast path for ASCII names relies on it.
    ascii_pairs = [(c, u) for c, u in pairs if c < 0x80]
    if ascii_pairs != [(c, c - 32) for c in range(ord("a"), ord("z") + 1)]:
        sys.exit(f"{name}: ASCII folds otherwise than a-z to A-Z")
    out = [f"inline constexpr CaseFold {name}[] = {{"]
    line = " "
    for c, u in pairs:
        item = f" {{0x{c:04X}, 0x{u:04X}}},"
        if len(line) + len(item) > 99:
            out.append(line)
            line = " "
        line += item
    out.append(line)
    out.append("};")
    return out


def main():
    with tempfile.TemporaryDirectory() as work:
        ntfs = ntfs_table(work)
        exfat = exfat_table(work)
    print("// DO NOT EDIT: written by tools/gen_volume_case_tables.py, which reads the up-case")
    print("// tables mkntfs and mkfs.exfat write into new volumes. Regenerate with:")
    print("//   tools/gen_volume_case_tables.py > src/rewrite/volume_case_table.inc")
    print("// Each row: a code point below U+10000 and what the volume's table makes of it.")
    print()
    print("\n".join(rows("kNtfsUpcase", ntfs)))
    print()
    print("\n".join(rows("kExfatUpcase", exfat)))


if __name__ == "__main__":
    main()
