/*
 * Checks the meshes that MakePrimitive generates, the joining of meshes with MeshData::Append, and
 * the MeshFilter component that hands meshes out in a scene. A table of descriptions with expected
 * bounds drives one parameterised suite, so a new row goes through the bounds, attribute, normal
 * and winding tests alike. The cache tests compare the returned pointers rather than vertex data.
 * The component tests lean on that sharing: they ask MakePrimitive for the description they expect
 * and check that the component returned the very same mesh.
 */
#include "platform/mesh/mesh.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/scene/scene.h"

namespace av {
namespace {

// One row of the suite. The name becomes the last part of the test's name, so it must be unique
// and hold only characters that GoogleTest accepts there, which rules out spaces and dashes.
struct ShapeCase {
  const char* name;
  PrimitiveDesc desc;
  Vec3 min, max;  // expected bounds
};

const ShapeCase kShapes[] = {
    {"Box", {PrimitiveShape::Box, {2, 1, 4}}, {-1, -0.5f, -2}, {1, 0.5f, 2}},
    {"Plane", {PrimitiveShape::Plane, {10, 1, 6}}, {-5, 0, -3}, {5, 0, 3}},
    {"Cylinder", {PrimitiveShape::Cylinder, {1, 3, 1}, 16}, {-0.5f, -1.5f, -0.5f}, {0.5f, 1.5f, 0.5f}},
    {"Cone", {PrimitiveShape::Cone, {2, 2, 1}, 12}, {-1, -1, -1}, {1, 1, 1}},
    {"Sphere", {PrimitiveShape::Sphere, {3, 1, 1}, 16}, {-1.5f, -1.5f, -1.5f}, {1.5f, 1.5f, 1.5f}},
    {"Capsule", {PrimitiveShape::Capsule, {1, 3, 1}, 16}, {-0.5f, -1.5f, -0.5f}, {0.5f, 1.5f, 0.5f}},
    {"ShortCapsuleIsASphere", {PrimitiveShape::Capsule, {2, 1, 1}, 16}, {-1, -1, -1}, {1, 1, 1}},
    {"RoundedBox", {PrimitiveShape::RoundedBox, {2, 1, 1}, 16, 0.2f}, {-1, -0.5f, -0.5f}, {1, 0.5f, 0.5f}},
    {"RoundedBoxAllRound", {PrimitiveShape::RoundedBox, {1, 1, 1}, 16, 0.5f}, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
    {"Torus", {PrimitiveShape::Torus, {2, 1, 1}, 16, 0.25f}, {-1, -0.25f, -1}, {1, 0.25f, 1}},
    // Rounded off by subdivision (face_mesh.h), within the plain shape's bounds.
    {"SmoothBox", {PrimitiveShape::Box, {2, 1, 4}, 16, 0.1f, 2}, {-1, -0.5f, -2}, {1, 0.5f, 2}},
    {"SmoothRoundedBox", {PrimitiveShape::RoundedBox, {1.2f, 0.75f, 0.95f}, 4, 0.28f, 2},
     {-0.6f, -0.375f, -0.475f}, {0.6f, 0.375f, 0.475f}},
    {"SmoothSphere", {PrimitiveShape::Sphere, {3, 1, 1}, 8, 0.1f, 1}, {-1.5f, -1.5f, -1.5f}, {1.5f, 1.5f, 1.5f}},
    {"SmoothCone", {PrimitiveShape::Cone, {2, 2, 1}, 8, 0.1f, 2}, {-1, -1, -1}, {1, 1, 1}},
    {"SmoothCylinder", {PrimitiveShape::Cylinder, {1, 3, 1}, 8, 0.1f, 1}, {-0.5f, -1.5f, -0.5f}, {0.5f, 1.5f, 0.5f}},
    {"SmoothPlane", {PrimitiveShape::Plane, {10, 1, 6}, 16, 0.1f, 2}, {-5, 0, -3}, {5, 0, 3}},
    {"SmoothTorus", {PrimitiveShape::Torus, {2, 1, 1}, 16, 0.25f, 1}, {-1, -0.25f, -1}, {1, 0.25f, 1}},
};

class Primitive : public ::testing::TestWithParam<ShapeCase> {};

// The point the surface's normal should point away from: the centre for convex shapes, the
// nearest point of the ring for the torus, below the plane for the plane.
Vec3 InsideReference(const ShapeCase& c, const Vec3& p) {
  if (c.desc.shape == PrimitiveShape::Torus) {
    // Radius of the circle through the middle of the tube. For size 2 and radius 0.25 it is 1 -
    // 0.25 = 0.75, so the tube spans 0.5 to 1 from the axis. No vertex lies on the y axis, which
    // keeps the normalize below from dividing by zero.
    float major = c.desc.size.x * 0.5f - c.desc.radius;
    Vec3 flat{p.x, 0, p.z};
    return glm::normalize(flat) * major;
  }
  // The reference moves along with the vertex, so the difference is (0, 1, 0) for a vertex at
  // height 0 and the test comes down to the normal having a positive y.
  if (c.desc.shape == PrimitiveShape::Plane) return {p.x, -1, p.z};
  return {0, 0, 0};
}

TEST_P(Primitive, BoundsMatchTheAuthoredSize) {
  const ShapeCase& c = GetParam();
  auto m = MakePrimitive(c.desc);
  ASSERT_TRUE(m);
  for (int a = 0; a < 3; ++a) {
    // Comparing both ends per axis also catches a shape of the right size that is not centred
    // where expected.
    EXPECT_NEAR(m->boundsMin[a], c.min[a], 1e-4f) << "axis " << a;
    EXPECT_NEAR(m->boundsMax[a], c.max[a], 1e-4f) << "axis " << a;
  }
}

TEST_P(Primitive, AttributesAndIndicesAreConsistent) {
  const ShapeCase& c = GetParam();
  auto m = MakePrimitive(c.desc);
  ASSERT_FALSE(m->positions.empty());
  EXPECT_EQ(m->normals.size(), m->positions.size());
  EXPECT_EQ(m->uvs.size(), m->positions.size());
  ASSERT_FALSE(m->indices.empty());
  EXPECT_EQ(m->indices.size() % 3, 0u);
  for (std::uint32_t i : m->indices) ASSERT_LT(i, m->positions.size());
  // The small slack on both sides allows for rounding in coordinates computed at the edges of the
  // 0 to 1 range.
  for (const Vec2& uv : m->uvs) {
    EXPECT_GE(uv.x, -1e-5f);
    EXPECT_LE(uv.x, 1 + 1e-5f);
    EXPECT_GE(uv.y, -1e-5f);
    EXPECT_LE(uv.y, 1 + 1e-5f);
  }
}

TEST_P(Primitive, NormalsAreUnitAndOutward) {
  const ShapeCase& c = GetParam();
  auto m = MakePrimitive(c.desc);
  for (std::size_t i = 0; i < m->positions.size(); ++i) {
    const Vec3& n = m->normals[i];
    ASSERT_NEAR(glm::length(n), 1, 1e-4f) << "vertex " << i;
    Vec3 away = m->positions[i] - InsideReference(c, m->positions[i]);
    ASSERT_GT(glm::dot(n, away), 0) << "vertex " << i;
  }
}

// Seen from outside in the left-handed view, faces wind counter-clockwise: the right-handed cross
// product of their edges points into the shape, against the vertex normals.
TEST_P(Primitive, TrianglesFaceOutwards) {
  const ShapeCase& c = GetParam();
  auto m = MakePrimitive(c.desc);
  for (std::size_t t = 0; t < m->indices.size(); t += 3) {
    std::uint32_t a = m->indices[t], b = m->indices[t + 1], d = m->indices[t + 2];
    Vec3 cr = glm::cross(m->positions[b] - m->positions[a], m->positions[d] - m->positions[a]);
    // A triangle without area has a zero cross product, which would also fail the check below, but
    // with a misleading message about its facing.
    ASSERT_GT(glm::length(cr), 0) << "degenerate triangle " << t / 3;
    // Only the sign matters, so the sum is not normalised. For an upward face a=(0,0,0),
    // b=(1,0,0), d=(0,0,1) the cross product is (0,-1,0); against normals of (0,1,0) the dot
    // product is negative and the triangle passes.
    Vec3 n = m->normals[a] + m->normals[b] + m->normals[d];
    ASSERT_LT(glm::dot(cr, n), 0) << "triangle " << t / 3 << " faces inwards";
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Primitive, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrimitiveCache, EqualDescriptionsShareOneMesh) {
  PrimitiveDesc a{PrimitiveShape::Cylinder, {1, 2, 1}, 12};
  EXPECT_EQ(MakePrimitive(a), MakePrimitive(a));
  // Fields the shape does not read do not make a new mesh.
  PrimitiveDesc b = a;
  b.radius = 0.4f;
  b.size.z = 7;
  EXPECT_EQ(MakePrimitive(a), MakePrimitive(b));
  PrimitiveDesc box1{PrimitiveShape::Box, {1, 1, 1}, 8}, box2{PrimitiveShape::Box, {1, 1, 1}, 32};
  EXPECT_EQ(MakePrimitive(box1), MakePrimitive(box2));
}

TEST(PrimitiveCache, DifferentDescriptionsGetDifferentMeshes) {
  PrimitiveDesc base{PrimitiveShape::Sphere, {1, 1, 1}, 16};
  PrimitiveDesc bigger = base, finer = base, other = base;
  bigger.size.x = 2;
  finer.segments = 24;
  // By size this capsule is as high as it is wide, so it has the outline of a sphere; the shape
  // alone must be enough to keep the two meshes apart.
  other.shape = PrimitiveShape::Capsule;
  auto m = MakePrimitive(base);
  EXPECT_NE(m, MakePrimitive(bigger));
  EXPECT_NE(m, MakePrimitive(finer));
  EXPECT_NE(m, MakePrimitive(other));
  EXPECT_GT(MakePrimitive(finer)->positions.size(), m->positions.size());
}

TEST(PrimitiveCache, BadSizesAndSegmentsStillMakeAUsableMesh) {
  // Three bad inputs at once: a negative diameter, a height that is not a number, and too few
  // segments to enclose any area.
  PrimitiveDesc d{PrimitiveShape::Cylinder, {-2, NAN, 1}, 1};
  auto m = MakePrimitive(d);
  ASSERT_TRUE(m);
  for (const Vec3& p : m->positions) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  EXPECT_NEAR(m->boundsMax.z, 1, 1e-4f);  // the diameter's sign is ignored (3 segments: a vertex on +z)
  PrimitiveDesc huge{PrimitiveShape::Sphere, {1, 1, 1}, 100000};
  // A grid of 128 by 128 cells has 129 vertices a side, 16641 in all, so the requested 100000
  // segments must have been limited.
  EXPECT_LE(MakePrimitive(huge)->positions.size(), 129u * 129u);
}

TEST(MeshDataAppend, TransformsPositionsNormalsAndIndices) {
  auto box = MakePrimitive({PrimitiveShape::Box, {1, 1, 1}});
  MeshData out;
  out.Append(*box, Mat4(1.0f));
  // The scale applies first, then the move: x from -0.5 to 0.5 becomes -1 to 1, then 9 to 11. The
  // joined bounds therefore run from the first copy's -0.5 to 11.
  Mat4 moved = glm::translate(Mat4(1.0f), Vec3{10, 0, 0}) * glm::scale(Mat4(1.0f), Vec3{2, 1, 1});
  out.Append(*box, moved);
  ASSERT_EQ(out.positions.size(), 2 * box->positions.size());
  ASSERT_EQ(out.indices.size(), 2 * box->indices.size());
  // The second copy's indices must be shifted by the vertices already present, or its triangles
  // would point into the first copy.
  EXPECT_EQ(out.indices[box->indices.size()], box->indices[0] + box->positions.size());
  EXPECT_NEAR(out.boundsMin.x, -0.5f, 1e-5f);
  EXPECT_NEAR(out.boundsMax.x, 11, 1e-5f);
  for (const Vec3& n : out.normals) EXPECT_NEAR(glm::length(n), 1, 1e-5f);
}

TEST(MeshDataAppend, MirroringKeepsFacesOutward) {
  auto sphere = MakePrimitive({PrimitiveShape::Sphere, {1, 1, 1}, 8});
  MeshData out;
  out.Append(*sphere, glm::scale(Mat4(1.0f), Vec3{-1, 1, 1}));
  for (std::size_t t = 0; t < out.indices.size(); t += 3) {
    const Vec3 &a = out.positions[out.indices[t]], &b = out.positions[out.indices[t + 1]],
               &c = out.positions[out.indices[t + 2]];
    // Mirroring one axis reverses the winding, so Append has to turn the triangles round again.
    // The sphere is centred on the origin, so the sum of the corners serves as the outward
    // direction without using the normals.
    ASSERT_LT(glm::dot(glm::cross(b - a, c - a), a + b + c), 0);
  }
}

TEST(MeshFilterComponent, FollowsItsAuthoredFieldsAndCodeSetMeshes) {
  Scene scene;
  auto& f = scene.CreateObject("o").AddComponent<MeshFilter>();
  f.shape = PrimitiveShape::Sphere;
  auto first = f.mesh();
  auto v1 = f.version();
  EXPECT_EQ(first, MakePrimitive({PrimitiveShape::Sphere, {1, 1, 1}, 16, 0.1f}));
  EXPECT_EQ(f.mesh(), first);
  EXPECT_EQ(f.version(), v1);  // asking again does not rebuild

  // The field is written directly, with no call to announce it, so mesh() has to notice the change
  // when it is next asked.
  f.size = {2, 2, 2};
  EXPECT_NE(f.mesh(), first);
  EXPECT_NEAR(f.mesh()->boundsMax.x, 1, 1e-4f);
  EXPECT_GT(f.version(), v1);

  auto custom = std::make_shared<MeshData>();
  custom->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  custom->indices = {0, 1, 2};
  f.SetMesh(custom);
  auto v2 = f.version();
  f.shape = PrimitiveShape::Box;  // authored fields no longer apply to a code-set mesh
  EXPECT_EQ(f.mesh(), custom);
  EXPECT_EQ(f.version(), v2);

  f.SetMesh(nullptr);  // back to the authored primitive
  // The shape was changed while the custom mesh was in place, and that edit takes effect now,
  // together with the size of 2 set earlier.
  EXPECT_EQ(f.mesh(), MakePrimitive({PrimitiveShape::Box, {2, 2, 2}}));
}

TEST(MeshFilterComponent, RegistersWithItsFields) {
  ComponentRegistry r;
  RegisterMeshComponents(r);
  const ComponentType* t = r.Find("MeshFilter");
  ASSERT_TRUE(t);
  for (const char* name : {"shape", "size", "segments", "radius", "smooth"}) EXPECT_TRUE(t->Field(name)) << name;
  EXPECT_EQ(t->Field("shape")->type->kind, FieldKind::Enum);
}

}  // namespace
}  // namespace av
