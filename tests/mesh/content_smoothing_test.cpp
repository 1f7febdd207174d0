// The game's own templates that ask for smoothed primitives: every such mesh really is smoothed (a
// shape that cannot be rounded off would quietly stay plain), keeps the plain shape's bounds and faces
// outwards; and the rocks, bushes and round tree crowns of the islands do ask for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/mesh/face_mesh.h"
#include "platform/mesh/mesh.h"

namespace av {
namespace {

namespace fs = std::filesystem;

// Walks the JSON under content and turns each MeshFilter into a primitive description tagged with
// its file and object name. Both tests read that list afresh from disk. One builds each smoothed
// mesh beside its plain twin and compares their geometry; the other builds nothing and only checks
// the smoothing level that named objects ask for.
struct AuthoredMesh {
  std::string file, object;
  PrimitiveDesc desc;
};

// A missing field arrives as null, which is not an array, so it takes the fallback just as a list
// of the wrong length does.
Vec3 ReadVec3(const nlohmann::json& j, Vec3 fallback) {
  if (!j.is_array() || j.size() != 3) return fallback;
  return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}

// Every MeshFilter of every template under content/Prefabs and scene under content/Scenes.
std::vector<AuthoredMesh> ContentMeshes() {
  std::vector<AuthoredMesh> out;
  const fs::path root = fs::path(AV_SOURCE_DIR) / "content";
  for (const char* folder : {"Prefabs", "Scenes"})
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path());
      const nlohmann::json doc = nlohmann::json::parse(in);
      // Relative to content and with forward slashes on every platform, so that it compares equal
      // to the paths listed in the last test.
      const std::string file = fs::relative(entry.path(), root).generic_string();
      // A std::function, because the lambda has to call itself by name.
      std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
        if (node.is_array()) {
          for (const auto& n : node) walk(n);
          return;
        }
        if (!node.is_object()) return;
        if (auto comps = node.find("components"); comps != node.end() && comps->is_array())
          for (const auto& c : *comps) {
            if (c.value("type", "") != "MeshFilter") continue;
            AuthoredMesh m{file, node.value("name", "?"), {}};
            int shape = 0;
            EnumTraits<PrimitiveShape>::Info().ValueOf(c.value("shape", "Box"), shape);
            m.desc.shape = static_cast<PrimitiveShape>(shape);
            // The fallbacks here and below stand in for fields a template omits, so they must
            // match MeshFilter's own defaults, or the test would build a different mesh from the
            // game's.
            m.desc.size = ReadVec3(c.value("size", nlohmann::json()), {1, 1, 1});
            m.desc.segments = c.value("segments", 16);
            m.desc.radius = c.value("radius", 0.1f);
            m.desc.smooth = c.value("smooth", 0);
            out.push_back(m);
          }
        // Descends through every key, so nested objects are found whatever field holds them.
        for (const auto& [key, value] : node.items())
          if (value.is_object() || value.is_array()) walk(value);
      };
      walk(doc);
    }
  return out;
}

TEST(ContentSmoothing, EverySmoothedMeshIsRoundedOffWithinItsBounds) {
  int smoothed = 0;
  for (const AuthoredMesh& m : ContentMeshes()) {
    if (m.desc.smooth <= 0) continue;
    ++smoothed;
    SCOPED_TRACE(m.file + " " + m.object);
    PrimitiveDesc plainDesc = m.desc;
    plainDesc.smooth = 0;
    auto plain = MakePrimitive(plainDesc), mesh = MakePrimitive(m.desc);
    // Compares pointers, not contents: MakePrimitive hands back the plain mesh itself when
    // smoothing fails, as for a box of size 0, 0, 0.
    ASSERT_NE(mesh, plain) << "stayed plain: the shape could not be smoothed";
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(mesh->boundsMin[a], plain->boundsMin[a], 1e-5f) << "axis " << a;
      EXPECT_NEAR(mesh->boundsMax[a], plain->boundsMax[a], 1e-5f) << "axis " << a;
    }
    ASSERT_EQ(mesh->normals.size(), mesh->positions.size());
    for (std::size_t t = 0; t < mesh->indices.size(); t += 3) {
      const std::uint32_t a = mesh->indices[t], b = mesh->indices[t + 1], c = mesh->indices[t + 2];
      const Vec3 cr = glm::cross(mesh->positions[b] - mesh->positions[a], mesh->positions[c] - mesh->positions[a]);
      // Front faces wind so that the right-handed cross product points inwards, against the
      // normals. For (0,0,0), (1,0,0), (0,0,1) it is (0,-1,0); with three normals of (0,1,0) the
      // dot is -3. A triangle without area gives 0 and fails too.
      ASSERT_LT(glm::dot(cr, mesh->normals[a] + mesh->normals[b] + mesh->normals[c]), 0) << "triangle " << t / 3;
    }
    // Closed shapes stay closed: the smoothed mesh welds back into a mesh without a boundary.
    if (m.desc.shape != PrimitiveShape::Plane) {
      // Welding comes first because vertices duplicated along a seam would otherwise count as open
      // edges.
      FaceMesh fm = FaceMesh::FromTriangles(WeldVertices(*mesh, 1e-6f));
      std::vector<std::uint32_t> boundary;
      fm.BoundaryEdges(boundary);
      EXPECT_TRUE(boundary.empty());
    }
  }
  // Without this, the test would pass having checked nothing.
  EXPECT_GT(smoothed, 0);
}

// The islands' rocks, bushes and round tree crowns, by template and object.
TEST(ContentSmoothing, RocksBushesAndRoundCrownsAreSmoothed) {
  const std::pair<const char*, const char*> kSmoothed[] = {
      {"Prefabs/Levels/Props/Rock.json", "Big"},     {"Prefabs/Levels/Props/Rock.json", "Small"},
      {"Prefabs/Levels/Props/Bush.json", "Ball1"},   {"Prefabs/Levels/Props/Bush.json", "Ball2"},
      {"Prefabs/Levels/Props/RoundTree.json", "Crown"},
      {"Prefabs/Rocks/LegacyRock.json", "LegacyRock"}, {"Prefabs/Rocks/LegacyRock.json", "Rock1_0"},
      {"Prefabs/Rocks/StoneRock.json", "Piece0"},    {"Prefabs/Trees/OakTree.json", "Crown"},
      {"Prefabs/Trees/OakTree.json", "CrownSide"},
  };
  const std::vector<AuthoredMesh> meshes = ContentMeshes();
  for (const auto& [file, object] : kSmoothed) {
    bool found = false;
    for (const AuthoredMesh& m : meshes)
      if (m.file == file && m.object == object) {
        // No break here: objects in one file may share a name, and each must be smoothed.
        found = true;
        EXPECT_GE(m.desc.smooth, 1) << file << " " << object;
      }
    // Catches a renamed or moved object, which would otherwise skip its check unnoticed.
    EXPECT_TRUE(found) << file << " " << object;
  }
}

}  // namespace
}  // namespace av
