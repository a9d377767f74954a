// The VU0 library: the vector edge cases, and the matrix constructions
// checked against their geometry computed independently in double precision
// (a camera maps its own axes onto the unit axes, a matrix times its inverse
// is the identity, rotations turn vectors as the right-handed rotations do, a
// view-screen matrix puts nearz on zmax and farz on zmin, a shadow lands on
// its plane along the light's ray).

#include "stub_fixture.h"

#include <array>
#include <cmath>
#include <tuple>

namespace {

using V = std::array<double, 3>;

constexpr uint32_t kA = 0x1000, kB = 0x1100, kC = 0x1200, kD = 0x1300, kM = 0x1400, kOut = 0x2000;

V sub(V a, V b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V cross(V a, V b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
double dot(V a, V b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V scale(V a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }
V unit(V a) { return scale(a, 1.0 / std::sqrt(dot(a, a))); }
V add(V a, V b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

class Vu0Test : public StubTest {
 protected:
  void vec(uint32_t at, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    putBytes(at, v, 16);
  }
  void vec(uint32_t at, V v, float w = 1) { vec(at, float(v[0]), float(v[1]), float(v[2]), w); }
  std::array<float, 4> get(uint32_t at) {
    std::array<float, 4> v;
    std::memcpy(v.data(), host(at), 16);
    return v;
  }
  std::array<float, 16> matrix(uint32_t at) {
    std::array<float, 16> m;
    std::memcpy(m.data(), host(at), 64);
    return m;
  }
  void putMatrix(uint32_t at, const std::array<float, 16>& m) { putBytes(at, m.data(), 64); }
  // The handler's matrix at `m` applied to a point.
  std::array<float, 4> applied(uint32_t m, V p, float w = 1) {
    vec(kD, p, w);
    args({kOut + 0x100, m, kD});
    call(ps2_stubs::sceVu0ApplyMatrix);
    return get(kOut + 0x100);
  }
};

void expectNear(const std::array<float, 4>& got, V expected, double tolerance, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << what << " lane " << i;
}

TEST_F(Vu0Test, VectorEdgeCases) {
  vec(kA, 1e-7f, 0, 0, 0);
  args({kOut, kA});
  call(ps2_stubs::sceVu0Normalize);
  EXPECT_EQ(get(kOut), (std::array<float, 4>{0, 0, 0, 0}));
  vec(kA, 0, 0, 0, 2);
  call(ps2_stubs::sceVu0Normalize);
  EXPECT_EQ(get(kOut), (std::array<float, 4>{0, 0, 0, 1}));

  vec(kA, 3, -4, 5, 6);
  setFloat(12, 0);
  call(ps2_stubs::sceVu0DivVector);
  EXPECT_EQ(get(kOut), (std::array<float, 4>{0, 0, 0, 0}));
  setFloat(12, 2);
  call(ps2_stubs::sceVu0DivVectorXYZ);
  EXPECT_EQ(get(kOut), (std::array<float, 4>{1.5f, -2, 2.5f, 6}));

  vec(kA, -1.7f, 1.7f, 3e9f, std::nanf(""));
  call(ps2_stubs::sceVu0FTOI0Vector);
  EXPECT_EQ(word(kOut), static_cast<uint32_t>(-1));
  EXPECT_EQ(word(kOut + 4), 1u);
  EXPECT_EQ(word(kOut + 8), 0x8000'0000u);
  EXPECT_EQ(word(kOut + 12), 0x8000'0000u);
  vec(kA, 1.5f, -0.0625f, 0, 100);
  call(ps2_stubs::sceVu0FTOI4Vector);
  EXPECT_EQ(word(kOut), 24u);
  EXPECT_EQ(word(kOut + 4), static_cast<uint32_t>(-1));
  EXPECT_EQ(word(kOut + 12), 1600u);
  const int32_t ints[4] = {16, -4096, 1, 0};
  putBytes(kA, ints, 16);
  call(ps2_stubs::sceVu0ITOF4Vector);
  EXPECT_EQ(get(kOut), (std::array<float, 4>{1, -256, 0.0625f, 0}));
  call(ps2_stubs::sceVu0ITOF12Vector);
  EXPECT_EQ(get(kOut), (std::array<float, 4>{16.0f / 4096, -1, 1.0f / 4096, 0}));

  vec(kA, 1, 2, 3, 4);
  args({kA, kA});
  setV0(0x55, 0x66);
  call(ps2_stubs::sceVu0InnerProduct);
  EXPECT_EQ(getFloat(0), 30.0f);
  EXPECT_EQ(v0(), 0x41F0'0000);
  EXPECT_EQ(v0High(), 0u);

  vec(kA, 1, 0, 0, 7);
  vec(kB, 0, 1, 0, 9);
  args({kOut, kA, kB});
  call(ps2_stubs::sceVu0OuterProduct);
  EXPECT_EQ(get(kOut), (std::array<float, 4>{0, 0, 1, 0}));
  setFloat(12, 0.25f);
  call(ps2_stubs::sceVu0InterVector);
  EXPECT_EQ(get(kOut), (std::array<float, 4>{0.25f, 0.75f, 0, 8.5f}));
  call(ps2_stubs::sceVu0InterVectorXYZ);
  EXPECT_EQ(get(kOut)[3], 7.0f);

  vec(kA, -5, 0.5f, 5, std::nanf(""));
  args({kOut, kA});
  setFloat(12, -1);
  setFloat(13, 1);
  call(ps2_stubs::sceVu0ClampVector);
  const auto clamped = get(kOut);
  EXPECT_EQ(clamped[0], -1.0f);
  EXPECT_EQ(clamped[1], 0.5f);
  EXPECT_EQ(clamped[2], 1.0f);
  EXPECT_TRUE(std::isnan(clamped[3]));

  vec(kOut, 9, 9, 9, 9);
  vec(kA, 1, 2, 3, 4);
  call(ps2_stubs::sceVu0CopyVectorXYZ);
  EXPECT_EQ(get(kOut), (std::array<float, 4>{1, 2, 3, 9}));
  setFloat(12, 0.5f);
  call(ps2_stubs::sceVu0ScaleVectorXYZ);
  EXPECT_EQ(get(kOut), (std::array<float, 4>{0.5f, 1, 1.5f, 4}));

  // Unreachable operands: nothing written, v0 0.
  vec(kOut, 9, 9, 9, 9);
  args({kOut, 0x4000'0000, kA});
  call(ps2_stubs::sceVu0AddVector);
  EXPECT_EQ(get(kOut), (std::array<float, 4>{9, 9, 9, 9}));
}

TEST_F(Vu0Test, ClipTests) {
  vec(kA, 5000, -5000, 0, 1);
  args({kA});
  call(ps2_stubs::sceVu0ClipScreen);
  EXPECT_EQ(v0(), 9);
  vec(kB, 0, 4097, 0, 1);
  vec(kC, 0, 0, 1e9f, 1);
  args({kA, kB, kC});
  call(ps2_stubs::sceVu0ClipScreen3);
  EXPECT_EQ(v0(), 9 | 4);
  // ClipAll: an empty list is outside; one point inside the box ends it.
  vec(kA, -1, -1, 0, 0);
  vec(kB, 1, 1, 0, 0);
  args({kC});
  call(ps2_stubs::sceVu0UnitMatrix);
  args({kA, kB, kC, 0x3000, 0});
  call(ps2_stubs::sceVu0ClipAll);
  EXPECT_EQ(v0(), 1);
  vec(0x3000, 5, 0, 0, 1);
  vec(0x3010, 0.5f, -0.5f, 0, 1);
  args({kA, kB, kC, 0x3000, 1});
  call(ps2_stubs::sceVu0ClipAll);
  EXPECT_EQ(v0(), 1);
  args({kA, kB, kC, 0x3000, 2});
  call(ps2_stubs::sceVu0ClipAll);
  EXPECT_EQ(v0(), 0);
}

// For a point p = P + a X + b Y + c Z in the camera's own orthonormal axes,
// the camera matrix gives (a, b, c).
TEST_F(Vu0Test, CameraMatrixAgainstItsAxes) {
  const V position{3, -2, 7}, zDirection{1, 2, -2}, yDirection{0, 1, 0.3};
  const V z = unit(zDirection), x = unit(cross(yDirection, zDirection)), y = cross(z, x);
  vec(kA, position);
  vec(kB, zDirection, 0);
  vec(kC, yDirection, 0);
  args({kOut, kA, kB, kC});
  call(ps2_stubs::sceVu0CameraMatrix);
  EXPECT_EQ(v0(), 0);
  for (V abc : {V{0, 0, 0}, V{1, 0, 0}, V{0, 1, 0}, V{0, 0, 1}, V{2.5, -1.5, 10}}) {
    const V p = add(position, add(scale(x, abc[0]), add(scale(y, abc[1]), scale(z, abc[2]))));
    const auto got = applied(kOut, p);
    expectNear(got, abc, 2e-5 * (1 + std::abs(abc[2])), "camera");
    EXPECT_NEAR(got[3], 1.0f, 1e-6);
  }
}

// Rotations by the angles (x, y, z): z first, then y, then x, each the
// right-handed rotation about its axis.
TEST_F(Vu0Test, RotationsTurnVectorsRightHanded) {
  const auto rotZ = [](V v, double t) {
    return V{v[0] * std::cos(t) - v[1] * std::sin(t), v[0] * std::sin(t) + v[1] * std::cos(t), v[2]};
  };
  const auto rotY = [](V v, double t) {
    return V{v[0] * std::cos(t) + v[2] * std::sin(t), v[1], -v[0] * std::sin(t) + v[2] * std::cos(t)};
  };
  const auto rotX = [](V v, double t) {
    return V{v[0], v[1] * std::cos(t) - v[2] * std::sin(t), v[1] * std::sin(t) + v[2] * std::cos(t)};
  };
  args({kA});
  call(ps2_stubs::sceVu0UnitMatrix);
  const float quarter = static_cast<float>(M_PI / 2);
  setFloat(12, quarter);
  args({kOut, kA});
  call(ps2_stubs::sceVu0RotMatrixZ);
  expectNear(applied(kOut, {1, 0, 0}), {0, 1, 0}, 1e-6, "Rz(90) x");
  const V v{0.3, -1.2, 2.0};
  const double tz = 0.7, ty = -1.1, tx = 2.3;
  using Turn = V (*)(V, double);
  for (auto [handler, angle, turn] : {std::tuple{GuestFunction(ps2_stubs::sceVu0RotMatrixX), tx, Turn(+rotX)},
                                      std::tuple{GuestFunction(ps2_stubs::sceVu0RotMatrixY), ty, Turn(+rotY)},
                                      std::tuple{GuestFunction(ps2_stubs::sceVu0RotMatrixZ), tz, Turn(+rotZ)}}) {
    setFloat(12, static_cast<float>(angle));
    args({kOut, kA});
    call(handler);
    expectNear(applied(kOut, v), turn(v, static_cast<float>(angle)), 1e-5, "single axis");
  }
  vec(kB, float(tx), float(ty), float(tz), 0);
  args({kOut, kA, kB});
  call(ps2_stubs::sceVu0RotMatrix);
  const V expected = rotX(rotY(rotZ(v, float(tz)), float(ty)), float(tx));
  expectNear(applied(kOut, v), expected, 1e-5, "RotMatrix");
  // Rotating a matrix rotates what it already does: M . R applies M, then R.
  vec(kC, 5, 6, 7, 0);
  args({kM, kA, kC});
  call(ps2_stubs::sceVu0TransMatrix);  // a translation by (5, 6, 7)
  setFloat(12, static_cast<float>(tz));
  args({kOut, kM});
  call(ps2_stubs::sceVu0RotMatrixZ);
  expectNear(applied(kOut, v), rotZ(add(v, V{5, 6, 7}), float(tz)), 1e-5, "translate then rotate");
}

// A rotation plus translation times its inverse is the identity, and a pure
// translation inverts to the opposite translation.
TEST_F(Vu0Test, InverseOfARigidMotion) {
  args({kA});
  call(ps2_stubs::sceVu0UnitMatrix);
  vec(kB, 1, 2, 3, 0);
  args({kC, kA, kB});
  call(ps2_stubs::sceVu0TransMatrix);
  args({kOut, kC});
  call(ps2_stubs::sceVu0InversMatrix);
  expectNear(applied(kOut, {0, 0, 0}), {-1, -2, -3}, 0, "inverse translation");

  vec(kB, 0.4f, -1.3f, 2.2f, 0);
  args({kC, kA, kB});
  call(ps2_stubs::sceVu0RotMatrix);
  vec(kB, -8, 0.5f, 11, 0);
  args({kC, kC, kB});
  call(ps2_stubs::sceVu0TransMatrix);
  args({kOut, kC});
  call(ps2_stubs::sceVu0InversMatrix);
  args({kM, kC, kOut});
  call(ps2_stubs::sceVu0MulMatrix);
  const auto product = matrix(kM);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(product[4 * i + j], i == j ? 1.0 : 0.0, 5e-6) << i << "," << j;
  // Transpose of the product's rotation is itself (the identity).
  args({kOut, kM});
  call(ps2_stubs::sceVu0TransposeMatrix);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(matrix(kOut)[4 * i + j], i == j ? 1.0 : 0.0, 5e-6);
}

// Camera space to screen: x and y scaled by scrz ax / z and scrz ay / z
// about the centre, Z from nearz..farz onto zmax..zmin after the divide.
TEST_F(Vu0Test, ViewScreenMatrixProjects) {
  const float scrz = 512, ax = 1.2f, ay = 0.8f, cx = 2048, cy = 2048, zmin = 1, zmax = 65535, nearz = 10, farz = 5000;
  const float f[8] = {scrz, ax, ay, cx, cy, zmin, zmax, nearz};
  for (int i = 0; i < 8; ++i) setFloat(12 + i, f[i]);
  const uint32_t sp = ctx.gpr[kRegSp].u32[0];
  putBytes(sp, &farz, 4);
  args({kOut});
  call(ps2_stubs::sceVu0ViewScreenMatrix);
  for (V p : {V{3, -4, nearz}, V{-100, 250, farz}, V{10, 20, 300}}) {
    const auto got = applied(kOut, p);
    const double w = got[3];
    EXPECT_NEAR(w, p[2], 1e-3);
    EXPECT_NEAR(got[0] / w, scrz * ax * p[0] / p[2] + cx, 1e-2);
    EXPECT_NEAR(got[1] / w, scrz * ay * p[1] / p[2] + cy, 1e-2);
    if (p[2] == nearz) {
      EXPECT_NEAR(got[2] / w, zmax, 0.1);
    }
    if (p[2] == farz) {
      EXPECT_NEAR(got[2] / w, zmin, 0.1);
    }
  }
  // nearz == farz: C and D stay 0, so every depth maps to 0.
  setFloat(19, farz);
  args({kOut});
  call(ps2_stubs::sceVu0ViewScreenMatrix);
  EXPECT_EQ(applied(kOut, {1, 2, 3})[2], 0.0f);
}

// A point light's shadow matrix puts every point on the plane n.x = 1, on
// the ray from the light through the point.
TEST_F(Vu0Test, DropShadowLandsOnThePlaneAlongTheRay) {
  const V light{2, 9, -1}, n{0.1, 0.25, -0.05};
  vec(kA, light);
  setFloat(12, float(n[0]));
  setFloat(13, float(n[1]));
  setFloat(14, float(n[2]));
  args({kOut, kA, 1});
  call(ps2_stubs::sceVu0DropShadowMatrix);
  for (V p : {V{0, 0, 0}, V{1, 2, 3}, V{-4, 1, 0.5}}) {
    const auto got = applied(kOut, p);
    const V shadow = scale(V{got[0], got[1], got[2]}, 1.0 / got[3]);
    EXPECT_NEAR(dot(shadow, n), 1.0, 1e-4);
    const V ray = sub(p, light), toShadow = sub(shadow, light);
    const V c = cross(ray, toShadow);
    EXPECT_NEAR(std::sqrt(dot(c, c)) / std::sqrt(dot(ray, ray)), 0.0, 1e-3);
  }
}

TEST_F(Vu0Test, LightMatricesAndPerspective) {
  vec(kA, 0, 0, 2, 0);
  vec(kB, 3, 0, 0, 0);
  vec(kC, 0, -1, 0, 0);
  args({kOut, kA, kB, kC});
  call(ps2_stubs::sceVu0NormalLightMatrix);
  const auto m = matrix(kOut);
  const std::array<float, 16> expected = {0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(m, expected);
  // Perspective: the unit matrix with w = 2 halves x and y, in 1/16 pixel.
  args({kD});
  call(ps2_stubs::sceVu0UnitMatrix);
  vec(kA, 100, -50, 8, 2);
  args({kOut, kD, kA, 1});
  call(ps2_stubs::sceVu0RotTransPers);
  EXPECT_EQ(word(kOut), 800u);
  EXPECT_EQ(word(kOut + 4), static_cast<uint32_t>(-400));
  EXPECT_EQ(word(kOut + 8), 64u);
  EXPECT_EQ(word(kOut + 12), 32u);
  args({kOut, kD, kA, 0});
  call(ps2_stubs::sceVu0RotTransPers);
  EXPECT_EQ(word(kOut + 8), 4u);
  EXPECT_EQ(word(kOut + 12), 2u);
  vec(kA + 16, 2, 2, 2, 1);
  args({kOut, kD, kA, 2, 0});
  call(ps2_stubs::sceVu0RotTransPersN);
  EXPECT_EQ(word(kOut + 16), 32u);
}

TEST_F(Vu0Test, UnitMatrixThroughTheStorePath) {
  // The scratchpad's last 64 bytes are reachable; an address nothing maps is
  // not, and the failure is reported.
  args({0x7000'3FC0});
  call(ps2_stubs::sceVu0UnitMatrix);
  float m[16];
  std::memcpy(m, runtime.memory.getScratchpad() + 0x3FC0, 64);
  EXPECT_EQ(m[0], 1.0f);
  EXPECT_EQ(m[15], 1.0f);
  EXPECT_EQ(m[1], 0.0f);
  testing::internal::CaptureStderr();
  args({0xC000'0000});  // no TLB entry maps it
  call(ps2_stubs::sceVu0UnitMatrix);
  EXPECT_EQ(v0(), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("sceVu0UnitMatrix: failed to write matrix at 0xc0000000\n"),
            std::string::npos);
}

}  // namespace
