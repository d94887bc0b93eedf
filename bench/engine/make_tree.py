#!/usr/bin/env python3
"""Builds a synthetic folder tree for the engine benchmark.

About ENTRIES entries spread over two levels of folders; about 30% of all names are Hangul
stored decomposed (NFD), 20% Hangul already composed, the rest ASCII. A few decomposed files
get a composed twin beside them, so that collisions are planned too.
"""

import os
import random
import sys
import unicodedata

FILES_PER_FOLDER = 99
TOP_FOLDERS = 50


def hangul_word(rng, syllables):
    return "".join(chr(0xAC00 + rng.randrange(11172)) for _ in range(syllables))


def make_name(rng, index, extension):
    roll = rng.random()
    if roll < 0.30:
        name = f"{hangul_word(rng, rng.randint(2, 6))} {index}{extension}"
        return unicodedata.normalize("NFD", name), True
    if roll < 0.50:
        return f"{hangul_word(rng, rng.randint(2, 6))} {index}{extension}", False
    return f"file_{index:07d}{extension}", False


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_tree.py TREE ENTRIES")
    root, entries = sys.argv[1], int(sys.argv[2])
    rng = random.Random(20240611)
    folders = max(1, entries // (FILES_PER_FOLDER + 1))
    per_top = max(1, folders // TOP_FOLDERS)
    created = decomposed = twins = 0
    index = 0
    os.makedirs(root, exist_ok=True)
    for folder_number in range(folders):
        top = os.path.join(root, f"top_{folder_number // per_top:03d}")
        os.makedirs(top, exist_ok=True)
        name, is_decomposed = make_name(rng, index, "")
        index += 1
        folder = os.path.join(top, name)
        os.makedirs(folder, exist_ok=True)
        created += 1
        decomposed += is_decomposed
        for _ in range(FILES_PER_FOLDER):
            name, is_decomposed = make_name(rng, index, rng.choice([".txt", ".jpg", ".hwp", ".pdf"]))
            index += 1
            with open(os.path.join(folder, name), "wb") as out:
                out.write(b"x")
            created += 1
            decomposed += is_decomposed
            if is_decomposed and rng.random() < 0.03:
                with open(os.path.join(folder, unicodedata.normalize("NFC", name)), "wb") as out:
                    out.write(b"twin")
                created += 1
                twins += 1
    print(f"{created} entries, {decomposed} decomposed names, {twins} composed twins")


if __name__ == "__main__":
    main()
