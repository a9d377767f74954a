// The VU0 maths library: vector and matrix operations on single-precision
// values in guest memory, computed on the host in IEEE single precision. The
// VU0 unit itself is never touched; operands in the VU memories' window are
// read and written there, as the guest's own loads and stores would.
//
// A vector is four floats x, y, z, w (16 bytes); a matrix four vectors m[0]
// to m[3] (64 bytes). Applying m to v gives v.x m[0] + v.y m[1] + v.z m[2] +
// v.w m[3], so a point (w = 1) is moved by m[3]; the product A.B applies B
// to each vector of A, and applying A.B equals applying A, then B.
//
// Operands are guest addresses in a0-a3 and t0, floats in f12 upward (a ninth
// float at sp+0). When an operand or the destination cannot be reached the
// handler writes nothing. v0 is 0 unless a handler answers otherwise.

#include "ps2_stubs.h"
#include "stub_support.h"

#include "core/float_bits.h"
#include "core/ps2_runtime.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace ps2_stubs {
namespace {

using Vec4 = std::array<float, 4>;
using Mat4 = std::array<Vec4, 4>;

// The length threshold of every normalisation and the screen clip bound.
constexpr float kLengthEpsilon = 1e-6f;
constexpr float kClipBound = 4096.0f;
constexpr uint32_t kUnitMatrixWarningLimit = 8;

struct Vu0Call {
  uint8_t* rdram;
  R5900Context* ctx;
  PS2Runtime* runtime;

  uint32_t address(int slot) const { return argWord(ctx, slot); }
  float f(int reg) const { return fpuFloat(ctx, reg); }

  // An operand or destination lies inside one memory: RAM, the scratchpad or
  // a VU memory (VU0's data memory is where the library's own vectors may sit).
  GuestRun run(uint32_t at, uint32_t bytes) const {
    const GuestRun r = guestRun(rdram, runtime, at, bytes);
    return r.length == bytes ? r : GuestRun{};
  }
  template <class T>
  std::optional<T> load(uint32_t at) const {
    const GuestRun r = run(at, sizeof(T));
    if (!r) return std::nullopt;
    T value;
    std::memcpy(&value, r.data, sizeof(T));
    return value;
  }
  std::optional<Vec4> vector(int slot) const { return load<Vec4>(address(slot)); }
  std::optional<Mat4> matrix(int slot) const { return load<Mat4>(address(slot)); }

  // The destination must be reachable before anything is computed into it.
  bool reachable(int slot, uint32_t bytes) const { return static_cast<bool>(run(address(slot), bytes)); }
  template <class T>
  void store(uint32_t at, const T& value) const {
    if (const GuestRun r = run(at, sizeof(T))) storeGuestRun(r, reinterpret_cast<const uint8_t*>(&value), sizeof(T));
  }
  template <class T>
  void storeAt(int slot, const T& value) const {
    store(address(slot), value);
  }
};

Vu0Call call(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setReturn(ctx, 0);
  return {rdram, ctx, runtime};
}

Vec4 apply(const Mat4& m, const Vec4& v) {
  Vec4 out;
  for (int j = 0; j < 4; ++j) out[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + v[3] * m[3][j];
  return out;
}

Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 out;
  for (int k = 0; k < 4; ++k) out[k] = apply(b, a[k]);
  return out;
}

Mat4 identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}; }

Mat4 rotationX(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  Mat4 r = identity();
  r[1] = {0, c, s, 0};
  r[2] = {0, -s, c, 0};
  return r;
}
Mat4 rotationY(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  Mat4 r = identity();
  r[0] = {c, 0, -s, 0};
  r[2] = {s, 0, c, 0};
  return r;
}
Mat4 rotationZ(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  Mat4 r = identity();
  r[0] = {c, s, 0, 0};
  r[1] = {-s, c, 0, 0};
  return r;
}

float dot3(const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float dot4(const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }
Vec4 cross(const Vec4& a, const Vec4& b) {
  return {a[1] * b[2] - b[1] * a[2], b[0] * a[2] - a[0] * b[2], a[0] * b[1] - b[0] * a[1], 0};
}
// 1 / length, or 0 when the length is not above the threshold.
float inverseLength(float squared) {
  const float length = std::sqrt(squared);
  return length > kLengthEpsilon ? 1.0f / length : 0.0f;
}
Vec4 scaled(Vec4 v, float factor, int lanes = 4) {
  for (int i = 0; i < lanes; ++i) v[i] *= factor;
  return v;
}
float reciprocalOrZero(float value) { return value == 0.0f ? 0.0f : 1.0f / value; }

// Truncation toward zero; out of range or NaN gives 0x80000000.
int32_t floatToInt(float value) {
  if (!(value > -2147483904.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

uint32_t clipBits(const Vec4& v) {
  return (v[0] > kClipBound ? 1u : 0u) | (v[0] < -kClipBound ? 2u : 0u) | (v[1] > kClipBound ? 4u : 0u) |
         (v[1] < -kClipBound ? 8u : 0u);
}

using UnaryVectorOp = Vec4 (*)(const Vec4&, const Vu0Call&);
void unaryVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, UnaryVectorOp op) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto v = c.vector(1);
  if (v && c.reachable(0, 16)) c.storeAt(0, op(*v, c));
}

using BinaryVectorOp = Vec4 (*)(const Vec4&, const Vec4&, const Vu0Call&);
void binaryVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, BinaryVectorOp op) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto a = c.vector(1), b = c.vector(2);
  if (a && b && c.reachable(0, 16)) c.storeAt(0, op(*a, *b, c));
}

void rotateMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, Mat4 (*rotation)(float)) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto m = c.matrix(1);
  if (m && c.reachable(0, 64)) c.storeAt(0, multiply(*m, rotation(c.f(12))));
}

// The integer vector of a perspective-divided point: x, y (and z in mode
// non-zero) in 1/16 pixel.
std::array<int32_t, 4> rotTransPers(const Mat4& m, const Vec4& v, bool fixedPointZ) {
  const Vec4 p = apply(m, v);
  const float q = reciprocalOrZero(p[3]);
  return {floatToInt(p[0] * q * 16.0f), floatToInt(p[1] * q * 16.0f),
          floatToInt(fixedPointZ ? p[2] * q * 16.0f : p[2] * q), floatToInt(fixedPointZ ? p[3] * 16.0f : p[3])};
}

}  // namespace

void sceVpu0Reset(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn(ctx, 0); }

void sceVu0AddVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  binaryVector(rdram, ctx, runtime, [](const Vec4& a, const Vec4& b, const Vu0Call&) {
    return Vec4{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
  });
}
void sceVu0SubVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  binaryVector(rdram, ctx, runtime, [](const Vec4& a, const Vec4& b, const Vu0Call&) {
    return Vec4{a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]};
  });
}
void sceVu0MulVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  binaryVector(rdram, ctx, runtime, [](const Vec4& a, const Vec4& b, const Vu0Call&) {
    return Vec4{a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]};
  });
}

// The scale comes in f12, or as its bits in a2 from callers that pass it in
// an integer register; the call's own code says which (call_form.cpp).
void sceVu0ScaleVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  unaryVector(rdram, ctx, runtime, [](const Vec4& v, const Vu0Call& c) {
    float scale = c.f(12);
    if (callArgumentRegister(c.rdram, c.ctx, 12, kRegA2) == ArgumentRegister::Integer) scale = asFloat(argWord(c.ctx, 2));
    return scaled(v, scale);
  });
}
void sceVu0ScaleVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  unaryVector(rdram, ctx, runtime, [](const Vec4& v, const Vu0Call& c) { return scaled(v, c.f(12), 3); });
}
void sceVu0DivVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  unaryVector(rdram, ctx, runtime,
              [](const Vec4& v, const Vu0Call& c) { return scaled(v, reciprocalOrZero(c.f(12))); });
}
void sceVu0DivVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  unaryVector(rdram, ctx, runtime,
              [](const Vec4& v, const Vu0Call& c) { return scaled(v, reciprocalOrZero(c.f(12)), 3); });
}
void sceVu0InterVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  binaryVector(rdram, ctx, runtime, [](const Vec4& a, const Vec4& b, const Vu0Call& c) {
    const float t = c.f(12);
    Vec4 out;
    for (int i = 0; i < 4; ++i) out[i] = t * a[i] + (1.0f - t) * b[i];
    return out;
  });
}
void sceVu0InterVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  binaryVector(rdram, ctx, runtime, [](const Vec4& a, const Vec4& b, const Vu0Call& c) {
    const float t = c.f(12);
    Vec4 out = a;
    for (int i = 0; i < 3; ++i) out[i] = t * a[i] + (1.0f - t) * b[i];
    return out;
  });
}

// The dot product of all four lanes, in f0 and as its bit pattern in v0.
void sceVu0InnerProduct(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto a = c.vector(0), b = c.vector(1);
  if (!a || !b) return;
  const float product = dot4(*a, *b);
  setFpuFloat(ctx, 0, product);
  setReturnU32(ctx, asBits(product));
}
void sceVu0OuterProduct(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  binaryVector(rdram, ctx, runtime, [](const Vec4& a, const Vec4& b, const Vu0Call&) { return cross(a, b); });
}
void sceVu0Normalize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  unaryVector(rdram, ctx, runtime, [](const Vec4& v, const Vu0Call&) { return scaled(v, inverseLength(dot4(v, v))); });
}
// A NaN lane passes through.
void sceVu0ClampVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  unaryVector(rdram, ctx, runtime, [](const Vec4& v, const Vu0Call& c) {
    const float low = c.f(12), high = c.f(13);
    Vec4 out = v;
    for (float& lane : out)
      if (!std::isnan(lane)) lane = std::fmin(high, std::fmax(low, lane));
    return out;
  });
}
void sceVu0CopyVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  unaryVector(rdram, ctx, runtime, [](const Vec4& v, const Vu0Call&) { return v; });
}
// x, y and z only: the destination's w is not written.
void sceVu0CopyVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto v = c.vector(1);
  if (v && c.reachable(0, 12)) c.storeAt(0, std::array<float, 3>{(*v)[0], (*v)[1], (*v)[2]});
}

namespace {
void floatsToInts(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, float factor) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto v = c.vector(1);
  if (!v || !c.reachable(0, 16)) return;
  std::array<int32_t, 4> out;
  for (int i = 0; i < 4; ++i) out[i] = floatToInt((*v)[i] * factor);
  c.storeAt(0, out);
}
void intsToFloats(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, float factor) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto v = c.load<std::array<int32_t, 4>>(c.address(1));
  if (!v || !c.reachable(0, 16)) return;
  Vec4 out;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>((*v)[i]) * factor;
  c.storeAt(0, out);
}
}  // namespace

void sceVu0FTOI0Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  floatsToInts(rdram, ctx, runtime, 1.0f);
}
void sceVu0FTOI4Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  floatsToInts(rdram, ctx, runtime, 16.0f);
}
void sceVu0ITOF0Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  intsToFloats(rdram, ctx, runtime, 1.0f);
}
void sceVu0ITOF4Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  intsToFloats(rdram, ctx, runtime, 0.0625f);
}
void sceVu0ITOF12Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  intsToFloats(rdram, ctx, runtime, 1.0f / 4096.0f);
}

void sceVu0ecossin(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const float angle = c.f(12);
  c.storeAt(0, Vec4{std::cos(angle), std::sin(angle), 0, 0});
}

// Written through writeGuestBytes, which also takes the machine's store path
// where the memories' views end.
void sceVu0UnitMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  static uint32_t warnings = 0;  // game thread only
  setReturn(ctx, 0);
  const Mat4 unit = identity();
  const uint32_t destination = argWord(ctx, 0);
  if (writeGuestBytes(rdram, runtime, destination, reinterpret_cast<const uint8_t*>(unit.data()), sizeof unit)) return;
  if (warnings < kUnitMatrixWarningLimit) {
    ++warnings;
    std::fprintf(stderr, "sceVu0UnitMatrix: failed to write matrix at 0x%x\n", destination);
  }
}

void sceVu0CopyMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto m = c.matrix(1);
  if (m && c.reachable(0, 64)) c.storeAt(0, *m);
}

void sceVu0TransposeMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto m = c.matrix(1);
  if (!m || !c.reachable(0, 64)) return;
  Mat4 out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out[i][j] = (*m)[j][i];
  c.storeAt(0, out);
}

void sceVu0TransMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto m = c.matrix(1);
  const auto t = c.vector(2);
  if (!m || !t || !c.reachable(0, 64)) return;
  Mat4 out = *m;
  for (int i = 0; i < 3; ++i) out[3][i] += (*t)[i];
  c.storeAt(0, out);
}

void sceVu0MulMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto a = c.matrix(1), b = c.matrix(2);
  if (a && b && c.reachable(0, 64)) c.storeAt(0, multiply(*a, *b));
}

void sceVu0ApplyMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto m = c.matrix(1);
  const auto v = c.vector(2);
  if (m && v && c.reachable(0, 16)) c.storeAt(0, apply(*m, *v));
}

// The inverse of a rotation plus translation: the transposed 3 x 3 part, and
// the translation rotated back and negated.
void sceVu0InversMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto m = c.matrix(1);
  if (!m || !c.reachable(0, 64)) return;
  Mat4 out;
  for (int j = 0; j < 3; ++j) out[j] = {(*m)[0][j], (*m)[1][j], (*m)[2][j], 0};
  const Vec4& t = (*m)[3];
  out[3] = {-dot3((*m)[0], t), -dot3((*m)[1], t), -dot3((*m)[2], t), (*m)[3][3]};
  c.storeAt(0, out);
}

void sceVu0RotMatrixX(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  rotateMatrix(rdram, ctx, runtime, rotationX);
}
void sceVu0RotMatrixY(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  rotateMatrix(rdram, ctx, runtime, rotationY);
}
void sceVu0RotMatrixZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  rotateMatrix(rdram, ctx, runtime, rotationZ);
}

// M . Rz(z) . Ry(y) . Rx(x): the angles vector's z is applied first.
void sceVu0RotMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto m = c.matrix(1);
  const auto angles = c.vector(2);
  if (!m || !angles || !c.reachable(0, 64)) return;
  Mat4 out = multiply(*m, rotationZ((*angles)[2]));
  out = multiply(out, rotationY((*angles)[1]));
  c.storeAt(0, multiply(out, rotationX((*angles)[0])));
}

void sceVu0LightColorMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto a = c.vector(1), b = c.vector(2), d = c.vector(3), e = c.vector(4);
  if (a && b && d && e && c.reachable(0, 64)) c.storeAt(0, Mat4{*a, *b, *d, *e});
}

// Each light direction normalised over four lanes and negated, as columns.
void sceVu0NormalLightMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  std::array<Vec4, 3> n;
  for (int i = 0; i < 3; ++i) {
    const auto light = c.vector(1 + i);
    if (!light) return;
    n[i] = scaled(*light, -inverseLength(dot4(*light, *light)));
  }
  if (!c.reachable(0, 64)) return;
  Mat4 out;
  for (int k = 0; k < 3; ++k) out[k] = {n[0][k], n[1][k], n[2][k], 0};
  out[3] = {n[0][3], n[1][3], n[2][3], 1};
  c.storeAt(0, out);
}

// The world-to-camera matrix of a camera at P looking along Z with up Y:
// applied to a point p it gives ((p - P).X, (p - P).Y', (p - P).Z, 1).
void sceVu0CameraMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto p = c.vector(1), zDirection = c.vector(2), yDirection = c.vector(3);
  if (!p || !zDirection || !yDirection || !c.reachable(0, 64)) return;
  Vec4 x = cross(*yDirection, *zDirection);
  x = scaled(x, inverseLength(dot3(x, x)));
  const Vec4 z = scaled(*zDirection, inverseLength(dot4(*zDirection, *zDirection)));
  const Vec4 y = cross(z, x);
  const Mat4 out = {{{x[0], y[0], z[0], 0},
                     {x[1], y[1], z[1], 0},
                     {x[2], y[2], z[2], 0},
                     {-dot3(*p, x), -dot3(*p, y), -dot3(*p, z), 1}}};
  c.storeAt(0, out);
}

// Camera space to screen: scrz the projection distance, ax and ay the aspect
// factors, cx and cy the screen centre, Z mapped from [nearz, farz] onto
// [zmax, zmin] after the divide by depth.
void sceVu0ViewScreenMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto farzValue = c.load<float>(ctx->gpr[kRegSp].u32[0]);
  if (!farzValue || !c.reachable(0, 64)) return;
  const float scrz = c.f(12), ax = c.f(13), ay = c.f(14), cx = c.f(15), cy = c.f(16);
  const float zmin = c.f(17), zmax = c.f(18), nearz = c.f(19), farz = *farzValue;
  const float d = farz - nearz;
  float cz = 0, dz = 0;
  if (d != 0.0f) {
    cz = farz * nearz * (zmax - zmin) / d;
    dz = (farz * zmin - nearz * zmax) / d;
  }
  const Mat4 a = {{{scrz, 0, 0, 0}, {0, scrz, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}}};
  const Mat4 b = {{{ax, 0, 0, 0}, {0, ay, 0, 0}, {0, 0, cz, 0}, {cx, cy, dz, 1}}};
  c.storeAt(0, multiply(a, b));
}

// The projection of points onto the plane n.p = 1 along the light L: mode
// non-zero for a point light (homogeneous result), 0 for a directional one.
void sceVu0DropShadowMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto light = c.vector(1);
  if (!light || !c.reachable(0, 64)) return;
  const Vec4& l = *light;
  const Vec4 n = {c.f(12), c.f(13), c.f(14), 0};
  const float v = l[0] * n[0] + l[1] * n[1] + l[2] * n[2];
  Mat4 out;
  if (argWord(ctx, 2) != 0) {
    const float k = 1.0f - v;
    for (int r = 0; r < 3; ++r) {
      for (int j = 0; j < 3; ++j) out[r][j] = l[j] * n[r];
      out[r][r] += k;
      out[r][3] = n[r];
    }
    out[3] = {-l[0], -l[1], -l[2], -v};
  } else {
    const float f = v == 0.0f ? 0.0f : -1.0f / v;
    for (int r = 0; r < 3; ++r) {
      for (int j = 0; j < 3; ++j) out[r][j] = (l[j] * n[r] - (j == r ? v : 0.0f)) * f;
      out[r][3] = 0;
    }
    out[3] = {-l[0] * f, -l[1] * f, -l[2] * f, 1};
  }
  c.storeAt(0, out);
}

void sceVu0RotTransPers(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto m = c.matrix(1);
  const auto v = c.vector(2);
  if (m && v && c.reachable(0, 16)) c.storeAt(0, rotTransPers(*m, *v, argWord(ctx, 3) != 0));
}

// count vectors, 16 bytes apart in source and destination; stops at the
// first one that cannot be reached.
void sceVu0RotTransPersN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto m = c.matrix(1);
  if (!m) return;
  const uint32_t count = argWord(ctx, 3);
  const bool fixedPointZ = argWord(ctx, 4) != 0;
  for (uint32_t i = 0; i < count; ++i) {
    const auto v = c.load<Vec4>(c.address(2) + 16 * i);
    const uint32_t destination = c.address(0) + 16 * i;
    if (!v || !c.run(destination, 16)) return;
    c.store(destination, rotTransPers(*m, *v, fixedPointZ));
  }
}

void sceVu0ClipScreen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  if (const auto v = c.vector(0)) setReturnU32(ctx, clipBits(*v));
}

void sceVu0ClipScreen3(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto a = c.vector(0), b = c.vector(1), d = c.vector(2);
  if (a && b && d) setReturnU32(ctx, clipBits(*a) | clipBits(*b) | clipBits(*d));
}

// 0 as soon as one vector of the list lands inside [min, max] in x and y
// after the projection (scaled by its w); 1 when every one lies outside or a
// list vector cannot be reached. min, max or the matrix unreachable: 0.
void sceVu0ClipAll(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const Vu0Call c = call(rdram, ctx, runtime);
  const auto low = c.vector(0), high = c.vector(1);
  const auto m = c.matrix(2);
  if (!low || !high || !m) return;
  const uint32_t count = argWord(ctx, 4);
  for (uint32_t i = 0; i < count; ++i) {
    const auto u = c.load<Vec4>(c.address(3) + 16 * i);
    if (!u) break;
    const Vec4 p = apply(*m, *u);
    const bool inside =
        (*low)[0] * p[3] <= p[0] && p[0] <= (*high)[0] * p[3] && (*low)[1] * p[3] <= p[1] && p[1] <= (*high)[1] * p[3];
    if (inside) return setReturn(ctx, 0);
  }
  setReturn(ctx, 1);
}

}  // namespace ps2_stubs
