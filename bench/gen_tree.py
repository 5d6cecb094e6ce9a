#!/usr/bin/env python3
"""Makes a picture-collection tree for benchmarks, the same for the same seed.

Directories hold `fanout` entries each (about a tenth of them directories,
down to `depth` levels) until `entries` entries exist. A fraction of the file
names needs a new name under the default rules (a colon, a question mark or a
Twitter suffix); some names are hidden; a few links point to directories
(whose contents need nothing, so the count of planned renames stays exact)
and a few links dangle. Prints the number of renames glyphmender will plan.
"""
import argparse
import os
import random
import sys

RENAME_FORMS = [
    "IMG_{}.jpg:large", "IMG_{}.jpg_large", "shot {}: beach.png", "what_{}?.jpg",
    "IMG_{}.jpeg.jpg", "a|b {}.png",
]
# For file systems that refuse reserved characters and links (exFAT): only
# the Twitter suffixes that need no reserved character.
PORTABLE_RENAME_FORMS = ["IMG_{}.jpg_large", "IMG_{}.jpeg.jpg", "IMG_{}.jpg_small"]
# Names people give pictures in their own languages (--unicode): accented
# Latin, Greek, Cyrillic, Japanese, Chinese, Korean, emoji, each with the
# serial that keeps it apart.
UNICODE_NAMES = [
    "Café à Paris {}.jpg", "Été {} — plage.jpg", "Straße {}.png", "Ölüdeniz {}.jpeg",
    "Διακοπές {}.jpg", "Фото {} Москва.jpg", "写真 {}.jpg", "東京タワー {}.png", "上海 {}.jpg",
    "서울 {}.jpg", "😀 {} party.jpg", "Ñandú {}.webp", "İstanbul {}.jpg", "Kraków {}.jpg",
]


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("root")
    p.add_argument("--entries", type=int, default=100_000)
    p.add_argument("--fanout", type=int, default=100)
    p.add_argument("--depth", type=int, default=5)
    p.add_argument("--rename-fraction", type=float, default=0.01)
    p.add_argument("--hidden-fraction", type=float, default=0.02)
    p.add_argument("--dir-links", type=int, default=5)
    p.add_argument("--dangling-links", type=int, default=5)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--portable", action="store_true",
                   help="no reserved characters and no links, as exFAT needs")
    p.add_argument("--unicode", action="store_true",
                   help="the clean names in people's own languages, most of them not ASCII")
    args = p.parse_args()
    forms = PORTABLE_RENAME_FORMS if args.portable else RENAME_FORMS
    if args.portable:
        args.dir_links = args.dangling_links = 0

    rng = random.Random(args.seed)
    os.makedirs(args.root)
    # A small directory of clean names that the directory links point at.
    linked = os.path.join(args.root, "linked")
    os.mkdir(linked)
    for i in range(10):
        open(os.path.join(linked, f"clean_{i}.jpg"), "w").close()
    made = 11
    planned = 0
    queue = [(args.root, 0)]
    serial = 0
    while queue and made < args.entries:
        directory, level = queue.pop(0)
        for i in range(args.fanout):
            if made >= args.entries:
                break
            serial += 1
            made += 1
            if level + 1 < args.depth and i % 10 == 0:
                sub = os.path.join(directory, f"album {serial}")
                os.mkdir(sub)
                queue.append((sub, level + 1))
                continue
            roll = rng.random()
            if roll < args.rename_fraction:
                name = rng.choice(forms).format(serial)
                planned += 1
            elif roll < args.rename_fraction + args.hidden_fraction:
                name = f".thumb_{serial}.jpg"
            elif args.unicode and serial % 5 == 0:
                name = UNICODE_NAMES[serial % len(UNICODE_NAMES)].format(serial)
            else:
                name = f"IMG_{serial:07d}.{'jpg' if serial % 3 else 'png'}"
            with open(os.path.join(directory, name), "wb") as f:
                f.write(b"x" * (serial % 7))
    for i in range(args.dir_links):
        os.symlink(linked, os.path.join(args.root, f"link_{i}"))
    for i in range(args.dangling_links):
        os.symlink(f"missing_{i}", os.path.join(args.root, f"dangling_{i}"))
    print(planned)


if __name__ == "__main__":
    sys.exit(main())
