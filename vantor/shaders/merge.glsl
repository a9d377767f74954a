// The console's output merge of the two read circuits, shared by the scan-out
// and the composition program. Pixels are packed RGBA8 (R in bits 0 to 7).

uvec3 unpackRgb(uint p) { return uvec3(p & 255u, (p >> 8) & 255u, (p >> 16) & 255u); }

// A 16-bit frame buffer's five-bit channels arrive as c << 3; the merge
// circuit widens them by repeating their top bits.
uint widen16(uint p) {
  uvec3 c = unpackRgb(p);
  c |= c >> 5u;
  return c.r | (c.g << 8) | (c.b << 16) | (p & 0xFF000000u);
}

uint blendChannel(uint d, uint s, uint f) {
  return s >= d ? d + (s - d) * f / 255u : d - (d - s) * f / 255u;
}

// have1/have2: the circuit takes part; in1/in2: the position lies in that
// circuit's display area. The result is always opaque.
uint mergeCircuits(bool have1, bool have2, uint p1, uint p2, bool in1, bool in2, bool mmod,
                   bool slbg, uint alp, uint bgcolor) {
  uvec3 c;
  if (have1 && have2) {
    c = unpackRgb(bgcolor);
    if (!slbg && in2) c = unpackRgb(p2);
    if (in1) {
      // Circuit alpha 0x80 is full weight (and 0xFF no more than full).
      uint f = mmod ? alp : min(255u, 2u * (p1 >> 24));
      uvec3 s = unpackRgb(p1);
      c = uvec3(blendChannel(c.r, s.r, f), blendChannel(c.g, s.g, f), blendChannel(c.b, s.b, f));
    }
  } else if (have1) {
    c = unpackRgb(p1);
  } else {
    c = unpackRgb(p2);
  }
  return c.r | (c.g << 8) | (c.b << 16) | 0xFF000000u;
}
