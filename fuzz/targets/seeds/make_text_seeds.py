#!/usr/bin/env python3
"""Writes the seed inputs of the handoff, plist and text fuzz targets into fuzz/corpus/.

Run from anywhere: python3 fuzz/targets/seeds/make_text_seeds.py. Seeds are named seed-*; inputs
the fuzzers found are kept beside them under their hashes.
"""
import pathlib
import plistlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parents[2] / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    (folder / ("seed-" + name)).write_bytes(data)


# --- hand-off texts ---------------------------------------------------------------------------
def handoff(text):
    raw = text.encode("ascii")
    return raw + b"\0" * max(0, 128 - len(raw))


write("handoff", "written", handoff("scaleVal=50 offsetfrom=2 hOffset=10 vOffset=-5"))
write("handoff", "reordered", handoff("vOffset=3 scaleVal=70 hOffset=1 offsetfrom=9"))
write("handoff", "extremes", handoff(
    "scaleVal=-2147483648 offsetfrom=-2147483648 hOffset=-2147483648 vOffset=-2147483648"))
write("handoff", "saturating", handoff("scaleVal=99999999999 offsetfrom=+7 hOffset=  -0x vOffset=\t12abc"))
write("handoff", "missing-key", handoff("scaleVal=50 offsetfrom=2 hOffset=10"))
write("handoff", "empty", b"")
write("handoff", "past-128", b"x" * 120 + b"scaleVal=1 offsetfrom=2 hOffset=3 vOffset=4")
write("handoff", "zero-inside", b"scaleVal=1 offsetfrom=2\0hOffset=3 vOffset=4")

# --- property lists ---------------------------------------------------------------------------
text_settings = {
    "SAMPLE": ["DejaVu Sans Bold", "48", "25", "45", "0", "0", "FALSE", "FALSE", "FALSE"],
    "CONFIDENTIAL": ["Liberation Serif", "72", "100", "-30", "10", "-10", "TRUE", "TRUE", "TRUE"],
    "short": ["DejaVu Sans"],
    "typed": [12, 3.75, True, False, b"data", [1, 2], {"k": "v"}],
    "not an array": "value",
    "日本語 テキスト": ["Droid Sans Fallback", "30", "50", "90", "0", "0", "FALSE", "FALSE", "FALSE"],
}
picture_settings = {
    "/pictures/logo.png": ["50", "2", "10", "-5"],
    "/pictures/tile.png": ["100", "10", "0", "0"],
    "/pictures/huge.png": ["-2147483648", "99999999999", " +7", "abc"],
}
write("plist", "text.xml", plistlib.dumps(text_settings, fmt=plistlib.FMT_XML, sort_keys=False))
write("plist", "text.bin", plistlib.dumps(text_settings, fmt=plistlib.FMT_BINARY, sort_keys=False))
write("plist", "picture.xml", plistlib.dumps(picture_settings, fmt=plistlib.FMT_XML))
write("plist", "picture.bin", plistlib.dumps(picture_settings, fmt=plistlib.FMT_BINARY))
write("plist", "bom.xml", b"\xef\xbb\xbf" + plistlib.dumps({"A": ["1"]}))
write("plist", "root-array.xml", plistlib.dumps(["a", "b"]))
write("plist", "entities.xml", """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>
<plist version="1.0"><dict><key>&b;</key><array><string>&b;</string></array></dict></plist>
""")
write("plist", "predefined-entities.xml", """<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>a&amp;b&lt;&gt;&quot;&apos;&#65;&#x263A;</key>
<array><string><![CDATA[x<y]]></string><integer>-12</integer><real>1.5e300</real><true/>
<date>2020-01-02T03:04:05Z</date><data>AAEC</data></array></dict></plist>
""")
write("plist", "nested.xml", "<plist><dict><key>k</key>" + "<array>" * 70 + "</array>" * 70 +
      "</dict></plist>")
# Binary: an array object whose only element is itself.
objects = [bytes([0xA1, 0x00])]
offsets = [8]
trailer = struct.pack(">6xBBQQQ", 1, 1, 1, 0, 8 + len(objects[0]))
write("plist", "cyclic.bin", b"bplist00" + objects[0] + bytes(offsets) + trailer)
# Integers beyond 64 bits, which read as the nearest int32 limit: XML digits of both signs (also
# split by a comment, in CDATA, in hexadecimal) and binary 16-byte integers.
write("plist", "big-integers.xml", """<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>k</key><array>
<integer>18446744073709551615</integer><integer>9223372036854775808</integer>
<integer>-99999999999999999999</integer><integer>-9223372036854775809</integer>
<integer>1844674407<!-- split -->3709551616</integer><integer><![CDATA[-18446744073709551616]]></integer>
<integer>0x1FFFFFFFFFFFFFFFF</integer><string>99999999999999999999</string><real>-1e30</real>
</array></dict></plist>
""")


def binary_integers(values):
    """A binary property list {"k": [values]}, each a 16-byte (signed 128-bit) integer."""
    objects = [b"\x51k"] + [b"\x14" + (v % (1 << 128)).to_bytes(16, "big") for v in values]
    objects.append(bytes([0xA0 | len(values)]) + bytes(range(1, len(values) + 1)))
    objects.append(bytes([0xD1, 0, len(objects) - 1]))
    out, table = b"bplist00", b""
    for obj in objects:
        table += bytes([len(out)])
        out += obj
    return out + table + struct.pack(">6xBBQQQ", 1, 1, len(objects), len(objects) - 1, len(out))


write("plist", "big-integers.bin",
      binary_integers([2**64 - 1, 2**63, -(2**63) - 1, -(10**20), 2**127 - 1, -(2**127), -7]))
write("plist", "invalid-utf8.xml", b"<plist><dict><key>\xc3\x28</key><array/></dict></plist>")

# --- text watermark inputs --------------------------------------------------------------------
def text_input(width, height, text, fields):
    parts = [text.encode("utf-8")] + [f if isinstance(f, bytes) else b"\x01" + f.encode() for f in fields]
    return bytes([width % 256, height % 256]) + b"\0".join(parts)


def integer(value):
    return b"\x02" + str(value).encode()


def real(value):
    return b"\x03" + repr(value).encode()


write("text", "sample", text_input(199, 149, "SAMPLE",
                                  ["DejaVu Sans Bold", "4", "25", "45", "0", "0", "FALSE", "FALSE", "FALSE"]))
write("text", "outline", text_input(255, 99, "Outline",
                                   ["Liberation Serif", "6", "100", "-30", "1", "-1", "TRUE", "TRUE", "TRUE"]))
write("text", "typed", text_input(120, 120, "Typed",
                                 [b"\x84\x01", integer(5), real(64.5), integer(400), real(-1.0),
                                  integer(0), b"\x04\x01", b"\x04", b"\x05"]))
write("text", "fallback", text_input(200, 60, "Ab 日本 שלום مرحبا",
                                    ["DejaVu Sans", "3", "50", "0", "0", "0", "FALSE", "TRUE", "FALSE"]))
write("text", "defaults", text_input(90, 90, "x", []))
write("text", "huge-size", text_input(50, 50, "W",
                                     ["", "3900", "100", "10", "0", "0", "TRUE", "FALSE", "TRUE"]))
write("text", "not-drawable", text_input(10, 10, "W", ["", "-5"]))
write("text", "offset-angle", text_input(300, 300, "Offsets",
                                        ["No Such Font", "5", "75", "2147483647", "-3", "4"]))
