#!/usr/bin/env python3
"""Writes ISO-639.plist from the iso-codes package's table (Debian's iso-codes).

Every ISO 639-2 code is listed, the bibliographic form too where it differs, with the
first of its English names; ISO 639-1 lists the two-letter codes. The common lists are
the languages offered first in the choosers. Run again when iso-codes changes.
"""
import json
import plistlib
import sys

COMMON_1 = ["en", "fr", "de", "es", "it", "nl", "pt", "sv", "da", "no", "fi", "is", "ja", "zh",
            "ko", "ru", "pl", "cs", "hu", "el", "tr", "he", "ar", "hi", "th"]
COMMON_2 = ["eng", "fra", "deu", "spa", "ita", "nld", "por", "swe", "dan", "nor", "fin", "isl",
            "jpn", "zho", "kor", "rus", "pol", "ces", "hun", "ell", "tur", "heb", "ara", "hin", "tha"]

source = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/iso-codes/json/iso_639-2.json"
rows = json.load(open(source, encoding="utf-8"))["639-2"]
one, two = {}, {}
for row in rows:
    name = row["name"].split(";")[0].strip()
    two[row["alpha_3"]] = name
    if "bibliographic" in row:
        two[row["bibliographic"]] = name
    if "alpha_2" in row:
        one[row["alpha_2"]] = name
for code in COMMON_1:
    assert code[:2] in one, code
for code in COMMON_2:
    assert code in two, code
out = sys.argv[2] if len(sys.argv) > 2 else "ISO-639.plist"
with open(out, "wb") as f:
    plistlib.dump({"ISO-639-1": one, "ISO-639-2": two, "ISO-639-1 Common": COMMON_1,
                   "ISO-639-2 Common": COMMON_2}, f, sort_keys=True)
