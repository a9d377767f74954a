#pragma once
// The GS summary (VEXRA_GS_RESUMEN=S, off when unset): the primitives drawn
// between seconds S and S + 1 of the process, grouped by their drawing state,
// reported once on standard error, largest area first, with where a pixel of
// interest (VEXRA_GS_PIXEL="x,y") was drawn and which textured triangles mix
// signs of Q. It shows where a frame's drawing work goes.
//
// GsSummary is the collector, with the time given by the caller;
// printGsSummary feeds the process-wide one from the software backend's
// renderPrimitive (the settings read once, the time since the process began).

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "gs/gs_raster_backend.h"

class GsSummary {
public:
  // startSeconds below 0: collects nothing. pixelX below 0: no pixel of interest.
  GsSummary(double startSeconds, float pixelX, float pixelY);

  // One primitive at `seconds`. Text to write at once is appended to `out`:
  // the line of a mixed-Q triangle, or the whole report at the first primitive
  // from S + 1 on (after which nothing more is collected).
  void add(const GsPrimitive& primitive, double seconds, std::string& out);
  bool done() const { return m_done; }

private:
  struct Group {
    std::string key;
    uint64_t n = 0;
    double area = 0;  // pixels of the scissor-clipped boxes
    std::string example;
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    uint64_t mixedQ = 0;
    uint64_t pixelHits = 0;
    int64_t smallestOrder = std::numeric_limits<int64_t>::max();
    int64_t largestOrder = std::numeric_limits<int64_t>::min();
    std::string pixelExample;
  };
  void collect(const GsPrimitive& primitive, std::string& out);
  std::string report() const;

  double m_start;
  float m_pixelX, m_pixelY;
  bool m_done = false;
  std::map<std::string, Group> m_groups;
  int64_t m_primitiveNumber = 0, m_lastZClear = 0;
  uint32_t m_mixedQLines = 0;
};

// The process-wide summary; thread-safe.
void printGsSummary(const GsPrimitive& primitive);
