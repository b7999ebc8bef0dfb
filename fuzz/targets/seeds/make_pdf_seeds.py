#!/usr/bin/env python3
"""Writes the seed inputs of the pdf_geometry and pdf_input fuzz targets into fuzz/corpus/.

Run from anywhere: python3 fuzz/targets/seeds/make_pdf_seeds.py (the encrypted seed needs the qpdf
program). Seeds are named seed-*; inputs the fuzzers found are kept beside them under their hashes.
"""
import pathlib
import struct
import subprocess
import tempfile
import zlib

CORPUS = pathlib.Path(__file__).resolve().parents[2] / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    (folder / ("seed-" + name)).write_bytes(data)


# --- page geometry ----------------------------------------------------------------------------
MEDIA, CROP, ROTATE, UNIT = 1, 2, 4, 8


def geometry(flags, media=(0, 0, 0, 0), crop=(0, 0, 0, 0), rotate=0.0, unit=0.0, doubles=False):
    values = list(media) + list(crop) + [rotate, unit]
    if doubles:
        body = b"".join(struct.pack("<d", v) for v in values)
    else:
        body = b"".join(struct.pack("<i", int(round(v * 64))) for v in values)
    return bytes([flags, 1 if doubles else 0]) + body


write("pdf_geometry", "a4", geometry(MEDIA, (0, 0, 595, 842)))
write("pdf_geometry", "letter-turned", geometry(MEDIA | ROTATE, (0, 0, 612, 792), rotate=90))
write("pdf_geometry", "crop-offset",
      geometry(MEDIA | CROP, (-20, -30, 700, 900), (33.3, 41.7, 628.3, 883.7)))
write("pdf_geometry", "crop-outside", geometry(MEDIA | CROP, (0, 0, 100, 200), (300, 300, 400, 400)))
write("pdf_geometry", "unit-crop-turn",
      geometry(MEDIA | CROP | ROTATE | UNIT, (0, 0, 100, 100), (10, 10, 60, 90), -90, 2))
write("pdf_geometry", "rotate-odd", geometry(MEDIA | ROTATE, (0, 0, 595, 842), rotate=-150))
write("pdf_geometry", "unit-huge",
      geometry(MEDIA | UNIT, (0, 0, 595, 842), unit=75000, doubles=True))
write("pdf_geometry", "unit-zero", geometry(MEDIA | UNIT, (0, 0, 595, 842), unit=0))
write("pdf_geometry", "box-enormous",
      geometry(MEDIA, (-1.7e308, 0, 1.7e308, 100), doubles=True))
write("pdf_geometry", "nan", geometry(MEDIA | ROTATE | UNIT, (0, 0, float("nan"), 100),
                                      rotate=float("inf"), unit=float("nan"), doubles=True))
write("pdf_geometry", "no-media", geometry(CROP | ROTATE, crop=(0, 0, 10, 10), rotate=270))


# --- PDF files --------------------------------------------------------------------------------
def pdf(objects, root=1, trailer=""):
    out = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        if isinstance(body, str):
            body = body.encode("latin-1")
        out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += (b"trailer\n<< /Size %d /Root %d 0 R " % (len(objects) + 1, root) +
            trailer.encode() + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref)
    return out


def stream(dictionary, data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    return (dictionary[:-2] + b" /Length %d >>" % len(data) if isinstance(dictionary, bytes) else
            (dictionary[:-2] + " /Length %d >>" % len(data)).encode()) + b"\nstream\n" + data + \
        b"\nendstream"


def pages(specs, tree_entries=""):
    """A catalog, a page tree and one page per (entries, content)."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    for entries, content in specs:
        objects.append(stream("<< >>", content))
        content_number = len(objects)
        objects.append("<< /Type /Page /Parent 2 0 R %s /Contents %d 0 R >>" %
                       (entries, content_number))
        kids.append("%d 0 R" % len(objects))
    objects[1] = "<< /Type /Pages /Kids [%s] /Count %d %s >>" % (" ".join(kids), len(kids),
                                                                 tree_entries)
    return pdf(objects)


simple = pages([("/MediaBox [0 0 612 792]", "0 g 10 10 100 100 re f")])
write("pdf_input", "simple", simple)
write("pdf_input", "sizes-and-turns",
      pages([("/MediaBox [0 0 595 842]", "q 0.5 g 0 0 10 10 re f Q"),
             ("/MediaBox [0 0 612 792] /Rotate 90", "q q 2 0 0 2 0 0 cm"),
             ("/MediaBox [0 0 842 1191] /Rotate -90", "Q Q 0 g"),
             ("/MediaBox [-20 -30 700 900] /CropBox [33.3 41.7 628.3 883.7]", ""),
             ("/MediaBox [0 0 306 396] /UserUnit 2", "BI /W 1 /H 1 /BPC 8 /CS /G ID \xffQ EI Q")]))
write("pdf_input", "inherited",
      pages([("", "/Fm Do"), ("/Rotate 180", "/Fm Do")],
            "/MediaBox [0 0 300 300] /Rotate 90 /Resources << /XObject << >> >>"))
flated = zlib.compress(b"q 1 0 0 1 5 5 cm 0 g 0 0 5 5 re f Q Q q")
write("pdf_input", "flate-content",
      pdf(["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R] >>",
           stream(b"<< /Filter /FlateDecode >>", flated), stream("<< >>", "Q 0 g")]))
write("pdf_input", "bad-xref", simple.replace(b"0000000009 00000 n", b"0000000019 00000 n"))
write("pdf_input", "cut", simple[:len(simple) // 2])
write("pdf_input", "page-loop",
      pdf(["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"]))
with tempfile.TemporaryDirectory() as folder:
    plain = pathlib.Path(folder) / "plain.pdf"
    plain.write_bytes(simple)
    encrypted = pathlib.Path(folder) / "encrypted.pdf"
    try:
        subprocess.run(["qpdf", "--encrypt", "", "owner", "256", "--print=full", "--",
                        str(plain), str(encrypted)], check=True)
        write("pdf_input", "encrypted", encrypted.read_bytes())
    except (OSError, subprocess.CalledProcessError) as error:
        print("make_pdf_seeds: no encrypted seed:", error)
