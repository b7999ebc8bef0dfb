#!/usr/bin/env python3
"""Writes the hostile documents of bench/hostile-run into the folder given:
bomb.pdf (one page whose content inflates to 2 GiB), saves.pdf (one page of 50 million saves,
"q"), pages.pdf (2000 pages of about 1 KB each)."""
import os
import sys
import zlib


def write_pdf(path, contents):
    """A PDF of A4 pages, one a content stream (already Flate-compressed bytes)."""
    objects = [None, None]
    kids = []
    for data in contents:
        objects.append(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data +
                       b"\nendstream")
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << "
                       b"/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> "
                       b"/Contents %d 0 R >>" % len(objects))
        kids.append(len(objects))
    objects[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objects[1] = (b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) +
                  b"] /Count %d >>" % len(kids))
    with open(path, "wb") as out:
        position = out.write(b"%PDF-1.4\n")
        offsets = []
        for number, body in enumerate(objects, 1):
            offsets.append(position)
            position += out.write(b"%d 0 obj\n" % number + body + b"\nendobj\n")
        out.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
        out.write(b"".join(b"%010d 00000 n \n" % o for o in offsets))
        out.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" %
                  (len(objects) + 1, position))


def repeated(unit, total):
    """`unit` repeated to `total` bytes, compressed as it comes."""
    compressor = zlib.compressobj(9)
    block = unit * ((1 << 20) // len(unit))
    parts = []
    done = 0
    while done < total:
        parts.append(compressor.compress(block))
        done += len(block)
    parts.append(compressor.flush())
    return b"".join(parts)


def main():
    folder = sys.argv[1]
    write_pdf(os.path.join(folder, "bomb.pdf"), [repeated(b"0 0 1 1 re f\n", 2 << 30)])
    write_pdf(os.path.join(folder, "saves.pdf"), [repeated(b"q\n", 100_000_000)])
    page = (b"BT /F1 11 Tf 72 760 Td (A page of a long job) Tj ET\n" +
            b"0.8 g 72 72 451 600 re f\n" * 20)
    write_pdf(os.path.join(folder, "pages.pdf"), [zlib.compress(page)] * 2000)


if __name__ == "__main__":
    main()
