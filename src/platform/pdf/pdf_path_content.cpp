#include "platform/pdf/pdf_path_content.h"

#include <cmath>
#include <cstdio>

namespace wm {

std::string pdfNumber(double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  char text[400];
  const int written = std::snprintf(text, sizeof text, "%.*f", decimals, v);
  std::size_t length = written > 0 ? static_cast<std::size_t>(written) : 0;
  // Trailing zeros of the decimals, then a bare point, go.
  while (length > 0 && text[length - 1] == '0') --length;
  if (length > 0 && text[length - 1] == '.') --length;
  if (length == 0 || (length == 2 && text[0] == '-' && text[1] == '0')) return std::string(1, '0');
  return std::string(text, length);
}

namespace {

struct Pt {
  double x = 0;
  double y = 0;
};

Pt mid(Pt a, Pt b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

void put(std::string& out, Pt p, int decimals) {
  out += pdfNumber(p.x, decimals);
  out += ' ';
  out += pdfNumber(p.y, decimals);
  out += ' ';
}

// Writes one closed contour as FreeType walks one: it starts at an on-curve point (the first,
// or the last when the first is a control point, or the midpoint of the first and last when
// both are quadratic controls).
void writeContour(const PathPoint* points, std::size_t count, int decimals, std::string& out) {
  if (count < 2) return;
  auto at = [&](std::size_t i) { return Pt{points[i].x, points[i].y}; };
  auto on = [&](std::size_t i) { return points[i].kind == PathPointKind::onCurve; };
  auto quadratic = [&](std::size_t i) { return points[i].kind == PathPointKind::quadraticControl; };

  Pt start;
  std::size_t i = 0;
  std::size_t limit = count;  // the points walked after the start: [i, limit)
  if (on(0)) {
    start = at(0);
    i = 1;
  } else if (on(count - 1)) {
    start = at(count - 1);
    limit = count - 1;
  } else if (quadratic(0) && quadratic(count - 1)) {
    start = mid(at(count - 1), at(0));
  } else {
    start = at(0);  // not a contour fonts make: walked from its first point as drawn
    i = 1;
  }
  put(out, start, decimals);
  out += "m\n";

  Pt current = start;
  auto curve = [&](Pt c1, Pt c2, Pt to) {
    put(out, c1, decimals);
    put(out, c2, decimals);
    put(out, to, decimals);
    out += "c\n";
    current = to;
  };
  // A quadratic piece as the cubic curve that traces it exactly.
  auto quadraticTo = [&](Pt control, Pt to) {
    curve({current.x + 2.0 / 3 * (control.x - current.x),
           current.y + 2.0 / 3 * (control.y - current.y)},
          {to.x + 2.0 / 3 * (control.x - to.x), to.y + 2.0 / 3 * (control.y - to.y)}, to);
  };
  while (i < limit) {
    if (on(i)) {
      current = at(i);
      put(out, current, decimals);
      out += "l\n";
      ++i;
    } else if (quadratic(i)) {
      const Pt control = at(i);
      if (i + 1 >= limit) {
        quadraticTo(control, start);
        i = limit;
      } else if (quadratic(i + 1)) {
        quadraticTo(control, mid(control, at(i + 1)));
        i += 1;  // the next control continues from the midpoint
      } else {
        quadraticTo(control, at(i + 1));
        i += 2;
      }
    } else {
      const Pt c1 = at(i);
      const Pt c2 = i + 1 < limit ? at(i + 1) : c1;
      curve(c1, c2, i + 2 < limit ? at(i + 2) : start);
      i += 3;
    }
  }
  out += "h\n";
}

}  // namespace

std::string pdfPathOperators(const VectorPath& path, int decimals) {
  std::string out;
  std::size_t begin = 0;
  for (std::uint32_t end : path.contourEnds) {
    if (end > path.points.size() || end < begin) break;
    writeContour(path.points.data() + begin, end - begin, decimals, out);
    begin = end;
  }
  return out;
}

}  // namespace wm
