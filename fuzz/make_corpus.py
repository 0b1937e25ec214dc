#!/usr/bin/env python3
"""Writes the crafted seeds of the fuzz corpus (fuzz/corpus/crafted_*).

The small real files beside them (tiny_*) were made once with ffmpeg and
AtomicParsley; regressions found by the fuzzer are kept as regress_* files.
Run from anywhere: python3 fuzz/make_corpus.py
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def box(t, payload=b"", size=None):
    t = t.encode("latin-1") if isinstance(t, str) else t
    return struct.pack(">I", 8 + len(payload) if size is None else size) + t + payload


def box64(t, payload=b"", size=None):
    t = t.encode("latin-1") if isinstance(t, str) else t
    return struct.pack(">I", 1) + t + struct.pack(">Q", 16 + len(payload) if size is None else size) + payload


def full(version=0, flags=0):
    return struct.pack(">I", (version << 24) | flags)


def u32(*values):
    return b"".join(struct.pack(">I", v) for v in values)


def table(count, *values):
    return full() + u32(count, *values)


def descr(tag, payload):
    # tag, 4-byte expandable length, payload
    n = len(payload)
    return bytes([tag, 0x80 | (n >> 21) & 0x7F, 0x80 | (n >> 14) & 0x7F, 0x80 | (n >> 7) & 0x7F, n & 0x7F]) + payload


def descr1(tag, payload):
    # tag, 1-byte length, payload
    return bytes([tag, len(payload)]) + payload


SEEDS = {
    "header_forms": box64("free", b"\0" * 8) + box("uuid", bytes(range(16)) + b"abcd") +
                    box(b"\0\0\0\0", b"", 100) + box("abcd", b"xyz") + box("zzzz", b"\1\2\3", 0),
    "nested_size0": box("moov", box("abcd", b"12345678", 0)) + box("free", b"\0" * 8),
    "overrun_child": box("moov", box("aaaa") + box("bbbb", b"\0" * 32, 100)) + box("cccc"),
    "smaller_than_header": box("moov", box("aaaa") + box("abcd", b"\0" * 8, 5) + box("bbbb")) +
                           box("moov", box("aaaa") + u32(1) + b"abcd" + struct.pack(">Q", 12)) +
                           box("moov", box("aaaa") + u32(20) + b"uuid" + b"\0" * 24),
    "header_does_not_fit": box("moov", box("aaaa") + u32(1) + b"abcd" + b"\0" * 4) +
                           box("trak", u32(30) + b"uuid" + b"\0" * 8),
    "deep_nesting": None,  # filled below
    "trailing_bytes": box("moov", box("mvhd") + b"\0\0\0\0") + box("trak", box("tkhd") + b"\1\2\3"),
    "sample_tables": box("moov", box("mvhd") + box("trak", box("tkhd") + box("mdia", box("mdhd") + box("hdlr") +
                     box("minf", box("dinf", box("dref")) + box("stbl"))))) +
                     box("stts", table(2, 10, 100, 20, 200)) + box("ctts", table(1, 5, 7)) +
                     box("stss", table(3, 1, 5, 9)) + box("stco", table(2, 4096, 8192)) +
                     box("co64", table(1, 1, 0)) + box("stsh", table(1, 2, 3)),
    "huge_counts": box("stts", table(0x7FFFFFFF, 1, 2)) + box("stco", table(0xFFFFFFFF)) +
                   box("co64", table(0x20000000, 1, 2, 3, 4)),
    "descriptors": box("moov", box("mvhd") + box("iods", full() + descr(0x10, b"\x00\x4f\xff\xff\x29\xff" +
                       descr(0x0E, u32(1)))) + box("trak", box("tkhd"))) +
                   box("esds", full() + descr(0x03, b"\0\1\0" + descr(0x04, b"\x40\x15" + b"\0" * 11 +
                       descr(0x05, b"\x12\x10")) + descr(0x06, b"\2"))) +
                   box("imif", full() + descr(0x0B, b"abc") + descr(0x0B, b"")),
    # Every descriptor family reachable from 'esds' and 'iods', with 1-byte
    # lengths (descr1) beside the 4-byte ones.
    "descriptor_families": box("esds", full() + descr(0x03, b"\0\1\xe0\0\2\x02hi\0\3" +
                               descr(0x04, b"\x40\x15" + b"\0" * 11 + descr1(0x05, b"\x12\x10") +
                                     descr(0x13, b"\1" * 7) + descr1(0x14, b"\0")) +
                               descr(0x06, b"\0\xa0" + u32(90000, 0) + b"\x21\0\0\0\x51\x0f" + b"\x55" * 9) +
                               descr1(0x09, b"\0\1") + descr(0x07, b"\x30\1\2abc") +
                               descr1(0x08, b"eng\x01t\x01v") + descr(0x0A, b"\1") + descr1(0x43, b"eng") +
                               descr(0x0C, b"\0" + descr1(0x03, b"\x3f\0\0\0") + descr1(0x10, b"xyz")) +
                               descr1(0x0D, b"abcdef") + descr(0x80, b"ext"))) +
                           box("iods", full() + descr(0x10, b"\x00\x4f\xff\xff\xff\xff\xff" + descr1(0x0E, u32(1)) +
                               descr(0x40, u32(1) + b"\0\2ab") + descr(0x41, b"eng\x7f\x01\x01\0a") +
                               descr1(0x42, u32(3) + b"\0\4c") + descr(0x44, b"eng\x80\x01n\x01t") +
                               descr(0x45, b"eng\x80\x01\x01a\x01b\xff\x01" + b"x" * 256) +
                               descr(0x46, b"\x02eng\x80\x01Bfra\x00\x01\0C") + descr1(0x47, b"12345") +
                               descr(0x4A, b"\x01\x01" + u32(2)) + descr1(0x50, b"raw") +
                               descr(0x0A, b"\1") + descr(0xFE, b""))) +
                           box("iods", full() + descr1(0x10, b"\x00\x6f\x03url" + descr1(0x81, b"x"))) +
                           box("esds", full() + descr1(0x03, b"\0\1\0" + descr1(0x04, b"\x40\x15\0") +
                               descr1(0x06, b"\1"))),
    "itunes_items": box("moov", box("udta", box("meta", full() + box("hdlr", b"\0" * 8 + b"mdirappl" + b"\0" * 9) +
                        box("ilst", box("\xa9nam", box("data", u32(1, 0) + b"Title")) +
                                    box("----", box("mean", full() + b"com.apple.iTunes") +
                                        box("name", full() + b"iTunEXTC") + box("data", u32(1, 0) + b"x")) +
                                    box("covr", box("data", u32(13, 0) + b"\xff\xd8\xff")))))) +
                    box("meta", full() + box("hdlr") + box("ilst", box("\xa9nam") + box("\xa9nam"))),
    "fragments": box("moov", box("mvhd") + box("mvex", box("trex", full() + u32(1, 1, 1024, 0, 0)))) +
                 box("moof", box("mfhd", full() + u32(1)) + box("traf", box("tfhd", full() + u32(1)) + box("trun"))) +
                 box("mdat", b"\0" * 16),
    "protected": box("sinf", box("frma", b"avc1") + box("schm", full() + b"cenc" + u32(0x10000)) +
                     box("schi", box("iKMS", full() + b"http://x\0") + box("iSFM", full() + b"\x80\x04\x10") +
                         box("odkm", full() + box("ohdr", b"\0" * 12)))) +
                 box("pinf", box("frma", b"mp4a")),
    "hint_boxes": box("udta", box("hinf", box("trpy", b"\0" * 8) + box("nump", b"\0" * 8) + box("maxr", u32(1, 2)) +
                                  box("payt", u32(96) + b"\x03abc") + box("dmax", u32(5)))) +
                  box("payt", u32(96) + b"\xffabc") + box("tims", u32(90000)) + box("tsro", u32(1)) +
                  box("burl", b"no terminator") + box("iKMS", full() + b"abc"),
    "strange_types": box(b"\0abc", b"12") + box(b"ab\x01d", b"3") + box("a cd") + box(b"\xff\xff\xff\xff", b"z") +
                     box("smi ") + box("SMI ", b"x"),
    "large_sizes": box64("abcd", b"\0" * 8, 0xFFFFFFFFFFFFFFFF) + box("moov", b"", 0xFFFFFFFF) +
                   box64("mdat", b"", 0x100000000),
    "short_boxes": box("mfhd", b"\0" * 6) + box("trex", b"\0" * 3) + box("btrt", b"\0" * 11),
}



def u16(*values):
    return b"".join(struct.pack(">H", v) for v in values)


def trak(track_id, handler, entry, stts, stsz, stsc, chunk_offsets):
    """A track the file object binds: headers of full size and the sample tables given."""
    matrix = u32(0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    tkhd = box("tkhd", full(0, 1) + u32(0, 0, track_id, 0, 0) + b"\0" * 8 + u16(0, 0, 0, 0) + matrix + u32(0, 0))
    mdhd = box("mdhd", full() + u32(0, 0, 1000, 0) + u16(0x55C4, 0))
    hdlr = box("hdlr", full() + u32(0) + handler + b"\0" * 12 + b"\0")
    dref = box("dref", full() + u32(1) + box("url ", full(0, 1)))
    stbl = box("stbl", box("stsd", full() + u32(1) + entry) + box("stts", table(len(stts) // 2, *stts)) +
               box("stsz", full() + u32(*stsz)) + box("stsc", table(len(stsc) // 3, *stsc)) +
               box("stco", table(len(chunk_offsets), *chunk_offsets)))
    return box("trak", tkhd + box("mdia", mdhd + hdlr + box("minf", box("dinf", dref) + stbl)))


def movie(*traks):
    mvhd = box("mvhd", full() + u32(0, 0, 1000, 0, 0x10000) + u16(0x100) + b"\0" * 10 +
               u32(0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000) + b"\0" * 24 + u32(3))
    return box("ftyp", b"qt  " + u32(0) + b"qt  ") + box("moov", mvhd + b"".join(traks))


# Tables that claim two billion samples in a file of a few hundred bytes (one
# size for all, so no table bounds them; one chunk run of two billion samples
# a chunk), and an 'stts' timing fewer samples than 'stsz' counts. The sample
# entries have no class of their own: their data-reference index is read from
# their first 8 bytes.
CLAIM = 0x800000EC
SEEDS["sample_count_claims"] = movie(
    trak(1, b"soun", box("Opus", b"\0" * 6 + u16(1) + b"\0" * 20),
         [CLAIM, 1], [2, CLAIM], [1, CLAIM, 1], [8]),
    trak(2, b"vide", box("hvc1", b"\0" * 6 + u16(1) + b"\0" * 70),
         [2, 40], [0, 3, 5, 6, 7], [1, 3, 1], [8]),
    trak(3, b"tmcd", box("tmcd", b"\0" * 6 + u16(2)), [CLAIM, 1], [4, CLAIM], [1, 1, 1], [8])) + \
    box("mdat", b"\0" * 64)

nest = box("moov")
for _ in range(259):
    nest = box("moov", nest)
SEEDS["deep_nesting"] = nest


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, "crafted_" + name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
