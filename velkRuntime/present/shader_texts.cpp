// The fragment shaders of the presentation filters, GLSL 330, for the quad
// renderer's vertex stage (fragTexCoord from the top-left texel, fragColor,
// texture0, finalColor). Every one writes alpha 1: the window is opaque.

#include "present.h"

#include <string>

namespace velk {
namespace {

// What every filter declares first: the quad renderer's vertex outputs, the
// picture in unit 0 and the one colour output.
constexpr std::string_view kFragmentPrologue = R"(#version 330
in vec2 fragTexCoord;
in vec4 fragColor;
uniform sampler2D texture0;
out vec4 finalColor;
)";

// The prologue, then the filter's own uniforms and code.
std::string fragmentText(std::string_view body) {
  std::string text(kFragmentPrologue);
  text += body;
  return text;
}

}  // namespace

// Sharp bilinear: the middle (1 - 1/prescale) of each texel keeps the
// texel's own colour, a band 1/prescale wide at its edges blends into the
// neighbour; the look of an integer nearest scale followed by bilinear.
std::string_view sharpBilinearShaderText() {
  static const std::string text = fragmentText(R"(uniform vec2 textureSize;
uniform vec2 prescale;
void main() {
  vec2 texel = fragTexCoord * textureSize;
  vec2 base = floor(texel);
  vec2 s = fract(texel);
  vec2 region = 0.5 - 0.5 / prescale;
  vec2 d = s - 0.5;
  vec2 f = (d - clamp(d, -region, region)) * prescale + 0.5;
  finalColor = vec4(texture(texture0, (base + f) / textureSize).rgb, 1.0);
}
)");
  return text;
}

// A CRT: scan lines whose beam widens with brightness, an optional screen
// curvature, and an aperture mask of red, green and blue window columns.
std::string_view crtShaderText() {
  static const std::string text = fragmentText(R"(uniform vec2 textureSize;
uniform vec2 sourceSize;
uniform float scanlines;
uniform float curvature;
void main() {
  vec2 uv = fragTexCoord * textureSize / sourceSize;
  if (curvature > 0.0) {
    vec2 u = uv * 2.0 - 1.0;
    vec2 offset = vec2(abs(u.y) / 6.0, abs(u.x) / 5.0);
    u = u + u * offset * offset * curvature;
    uv = u * 0.5 + 0.5;
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) {
      finalColor = vec4(0.0, 0.0, 0.0, 1.0);
      return;
    }
  }
  float line = uv.y * scanlines;
  float centre = floor(line) + 0.5;
  float d = line - centre;
  vec2 at = vec2(uv.x, centre / scanlines) * sourceSize / textureSize;
  vec3 colour = pow(texture(texture0, at).rgb, vec3(2.2));
  float luma = dot(colour, vec3(0.299, 0.587, 0.114));
  float width = mix(0.30, 0.45, luma);
  float beam = exp(-0.5 * d * d / (width * width));
  colour = colour * beam * 1.45;
  vec3 mask = vec3(0.88);
  mask[int(mod(floor(gl_FragCoord.x), 3.0))] = 1.12;
  colour *= mask;
  finalColor = vec4(pow(clamp(colour, 0.0, 1.0), vec3(1.0 / 2.2)), 1.0);
}
)");
  return text;
}

// Edge-adaptive spatial upsampling (the EASU pass of FidelityFX Super
// Resolution 1.0), full precision. Twelve taps around the pixel's texel
//      b c
//    e f g h
//    i j k l
//      n o
// are fetched unfiltered and clamped to the picture; the edge direction and
// length come from the four bilinear quadrants; a lanczos-like lobe,
// stretched along the edge, weights the taps; the result is clamped to the
// four nearest taps.
std::string_view fsrEasuShaderText() {
  static const std::string text = fragmentText(R"(uniform vec2 textureSize;
uniform vec2 sourceSize;

vec3 tap(vec2 base, vec2 offset) {
  ivec2 at = ivec2(clamp(base + offset, vec2(0.0), sourceSize - 1.0));
  return texelFetch(texture0, at, 0).rgb;
}

float luma(vec3 c) { return c.b * 0.5 + (c.r * 0.5 + c.g); }

float rcp(float x) { return 1.0 / max(x, 1e-20); }

void quadrant(inout vec2 dir, inout float len, float w,
              float la, float lb, float lc, float ld, float le) {
  float dc = ld - lc;
  float cb = lc - lb;
  float lenX = rcp(max(abs(dc), abs(cb)));
  float dirX = ld - lb;
  dir.x += dirX * w;
  lenX = clamp(abs(dirX) * lenX, 0.0, 1.0);
  lenX *= lenX;
  len += lenX * w;
  float ec = le - lc;
  float ca = lc - la;
  float lenY = rcp(max(abs(ec), abs(ca)));
  float dirY = le - la;
  dir.y += dirY * w;
  lenY = clamp(abs(dirY) * lenY, 0.0, 1.0);
  lenY *= lenY;
  len += lenY * w;
}

void accumulate(inout vec3 colour, inout float weight, vec2 offset, vec2 dir, vec2 len,
                float lob, float clp, vec3 c) {
  vec2 v = vec2(offset.x * dir.x + offset.y * dir.y, offset.x * -dir.y + offset.y * dir.x);
  v *= len;
  float d2 = min(v.x * v.x + v.y * v.y, clp);
  float wB = 2.0 / 5.0 * d2 - 1.0;
  float wA = lob * d2 - 1.0;
  wB *= wB;
  wA *= wA;
  wB = 25.0 / 16.0 * wB - (25.0 / 16.0 - 1.0);
  float w = wB * wA;
  colour += c * w;
  weight += w;
}

void main() {
  vec2 pp = fragTexCoord * textureSize - 0.5;
  vec2 fp = floor(pp);
  pp -= fp;
  vec3 b = tap(fp, vec2(0.0, -1.0));
  vec3 c = tap(fp, vec2(1.0, -1.0));
  vec3 e = tap(fp, vec2(-1.0, 0.0));
  vec3 f = tap(fp, vec2(0.0, 0.0));
  vec3 g = tap(fp, vec2(1.0, 0.0));
  vec3 h = tap(fp, vec2(2.0, 0.0));
  vec3 i = tap(fp, vec2(-1.0, 1.0));
  vec3 j = tap(fp, vec2(0.0, 1.0));
  vec3 k = tap(fp, vec2(1.0, 1.0));
  vec3 l = tap(fp, vec2(2.0, 1.0));
  vec3 n = tap(fp, vec2(0.0, 2.0));
  vec3 o = tap(fp, vec2(1.0, 2.0));
  float bL = luma(b), cL = luma(c), eL = luma(e), fL = luma(f), gL = luma(g), hL = luma(h);
  float iL = luma(i), jL = luma(j), kL = luma(k), lL = luma(l), nL = luma(n), oL = luma(o);

  vec2 dir = vec2(0.0);
  float len = 0.0;
  quadrant(dir, len, (1.0 - pp.x) * (1.0 - pp.y), bL, eL, fL, gL, jL);
  quadrant(dir, len, pp.x * (1.0 - pp.y), cL, fL, gL, hL, kL);
  quadrant(dir, len, (1.0 - pp.x) * pp.y, fL, iL, jL, kL, nL);
  quadrant(dir, len, pp.x * pp.y, gL, jL, kL, lL, oL);

  vec2 dir2 = dir * dir;
  float dirR = dir2.x + dir2.y;
  bool zero = dirR < 1.0 / 32768.0;
  dirR = zero ? 1.0 : inversesqrt(dirR);
  dir.x = zero ? 1.0 : dir.x;
  dir *= dirR;
  len = len * 0.5;
  len *= len;
  float stretch = (dir.x * dir.x + dir.y * dir.y) * rcp(max(abs(dir.x), abs(dir.y)));
  vec2 len2 = vec2(1.0 + (stretch - 1.0) * len, 1.0 - 0.5 * len);
  float lob = 0.5 + ((1.0 / 4.0 - 0.04) - 0.5) * len;
  float clp = rcp(lob);

  vec3 min4 = min(min(f, g), min(j, k));
  vec3 max4 = max(max(f, g), max(j, k));
  vec3 colour = vec3(0.0);
  float weight = 0.0;
  accumulate(colour, weight, vec2(0.0, -1.0) - pp, dir, len2, lob, clp, b);
  accumulate(colour, weight, vec2(1.0, -1.0) - pp, dir, len2, lob, clp, c);
  accumulate(colour, weight, vec2(-1.0, 1.0) - pp, dir, len2, lob, clp, i);
  accumulate(colour, weight, vec2(0.0, 1.0) - pp, dir, len2, lob, clp, j);
  accumulate(colour, weight, vec2(0.0, 0.0) - pp, dir, len2, lob, clp, f);
  accumulate(colour, weight, vec2(-1.0, 0.0) - pp, dir, len2, lob, clp, e);
  accumulate(colour, weight, vec2(1.0, 1.0) - pp, dir, len2, lob, clp, k);
  accumulate(colour, weight, vec2(2.0, 1.0) - pp, dir, len2, lob, clp, l);
  accumulate(colour, weight, vec2(2.0, 0.0) - pp, dir, len2, lob, clp, h);
  accumulate(colour, weight, vec2(1.0, 0.0) - pp, dir, len2, lob, clp, g);
  accumulate(colour, weight, vec2(1.0, 2.0) - pp, dir, len2, lob, clp, o);
  accumulate(colour, weight, vec2(0.0, 2.0) - pp, dir, len2, lob, clp, n);
  finalColor = vec4(min(max4, max(min4, colour * rcp(weight))), 1.0);
}
)");
  return text;
}

// Robust contrast-adaptive sharpening (the RCAS pass of FidelityFX Super
// Resolution 1.0), one output pixel per texel, without the noise term.
std::string_view fsrRcasShaderText() {
  static const std::string text = fragmentText(R"(uniform vec2 textureSize;
uniform float sharpness;

vec3 tap(ivec2 at) {
  return texelFetch(texture0, clamp(at, ivec2(0), ivec2(textureSize) - 1), 0).rgb;
}

void main() {
  ivec2 at = ivec2(floor(fragTexCoord * textureSize));
  vec3 b = tap(at + ivec2(0, -1));
  vec3 d = tap(at + ivec2(-1, 0));
  vec3 e = tap(at);
  vec3 f = tap(at + ivec2(1, 0));
  vec3 h = tap(at + ivec2(0, 1));
  vec3 mn4 = min(min(b, d), min(f, h));
  vec3 mx4 = max(max(b, d), max(f, h));
  const float limit = 0.25 - 1.0 / 16.0;
  vec3 hitMin = min(mn4, e) / max(4.0 * mx4, vec3(1.0 / 256.0));
  vec3 hitMax = (1.0 - max(mx4, e)) / min(4.0 * mn4 - 4.0, vec3(-1.0 / 256.0));
  vec3 lobes = max(-hitMin, hitMax);
  float lobe = max(-limit, min(max(lobes.r, max(lobes.g, lobes.b)), 0.0)) * sharpness;
  vec3 colour = (lobe * (b + d + f + h) + e) / (4.0 * lobe + 1.0);
  finalColor = vec4(clamp(colour, 0.0, 1.0), 1.0);
}
)");
  return text;
}

// The colour-blind correction: one 3 x 3 matrix over the filtered picture.
std::string_view colorBlindShaderText() {
  static const std::string text = fragmentText(R"(uniform vec3 row0;
uniform vec3 row1;
uniform vec3 row2;
void main() {
  vec3 c = texture(texture0, fragTexCoord).rgb;
  finalColor = vec4(clamp(vec3(dot(row0, c), dot(row1, c), dot(row2, c)), 0.0, 1.0), 1.0);
}
)");
  return text;
}

}  // namespace velk
