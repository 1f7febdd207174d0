/*
 * Holds the GLSL text for meshes, sky, sprites, world triangles, the overlay and the final copy,
 * as vertex and fragment pairs whose out and in names must match. Attribute locations are fixed
 * here, so the caller's vertex layouts have to follow them. kFogFn is only a piece of source: it
 * must come before kMeshFs, kSkyFs, kSpriteFs and kWorldFs, which use ApplyFog or uCamPos without
 * declaring them.
 */
#pragma once
// Internal: the shader sources. Written for GLSL 3.30 core and GLSL ES 3.00 alike: the version line
// is prepended at compile time, precision is stated, and nothing desktop-only is used.
namespace av::detail::shaders {

// The instance matrix comes in as four columns, since one attribute holds at most a vec4. The
// normal leaves here unnormalised; kMeshFs rescales it.
inline constexpr const char* kMeshVs = R"(
precision highp float;
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 3) in vec4 iM0;
layout(location = 4) in vec4 iM1;
layout(location = 5) in vec4 iM2;
layout(location = 6) in vec4 iM3;
layout(location = 7) in vec4 iColor;
uniform mat4 uViewProj;
out vec3 vNormal;
out vec3 vWorld;
out vec4 vColor;
void main() {
  mat4 m = mat4(iM0, iM1, iM2, iM3);
  vec4 w = m * vec4(aPos, 1.0);
  vWorld = w.xyz;
  vNormal = mat3(m) * aNormal;
  vColor = iColor;
  gl_Position = uViewProj * w;
}
)";

// f is the share of its own colour a point keeps. With start 20 and end 100, a point 60 away keeps
// (100 - 60) / 80 = 0.5. Start and end must differ, as their difference is the divisor.
inline constexpr const char* kFogFn = R"(
uniform vec3 uCamPos;
uniform vec4 uFogColor;
uniform vec3 uFog;  // start, end, on
vec3 ApplyFog(vec3 c, vec3 world) {
  if (uFog.z < 0.5) return c;
  float d = distance(world, uCamPos);
  float f = clamp((uFog.y - d) / (uFog.y - uFog.x), 0.0, 1.0);
  return mix(uFogColor.rgb, c, f);
}
)";

// Back faces get their normal flipped, so thin sheets are lit on both sides. uSunDir points the
// way the light travels, hence the minus. A face side-on to the sun still gets 0.25 / 1.25 = 0.2.
inline constexpr const char* kMeshFs = R"(
in vec3 vNormal;
in vec3 vWorld;
in vec4 vColor;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
uniform vec3 uAmbSky;
uniform vec3 uAmbGround;
uniform float uLit;
out vec4 fragColor;
void main() {
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  // Wrapped diffuse keeps the shadowed sides soft and readable.
  float ndl = clamp((dot(n, -uSunDir) + 0.25) / 1.25, 0.0, 1.0);
  vec3 amb = mix(uAmbGround, uAmbSky, n.y * 0.5 + 0.5);
  vec3 light = amb + uSunColor * ndl;
  vec3 c = vColor.rgb * mix(vec3(1.0), light, uLit);
  fragColor = vec4(ApplyFog(c, vWorld), vColor.a);
}
)";

// Needs three vertices and no attributes: ids 0, 1 and 2 give (-1,-1), (3,-1) and (-1,3), one
// triangle that covers the screen.
inline constexpr const char* kSkyVs = R"(
precision highp float;
out vec2 vNdc;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vNdc = p;
  gl_Position = vec4(p, 0.9999, 1.0);
}
)";

// Takes the pixel back to a world point on the far plane and turns it into a view ray. A ray with
// dir.y 0.25 lands midway between the two colours.
inline constexpr const char* kSkyFs = R"(
precision highp float;
in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec4 uBottom;
uniform vec4 uTop;
out vec4 fragColor;
void main() {
  vec4 p = uInvViewProj * vec4(vNdc, 1.0, 1.0);
  vec3 dir = normalize(p.xyz / p.w - uCamPos);
  float t = smoothstep(-0.05, 0.55, dir.y);
  fragColor = vec4(mix(uBottom.rgb, uTop.rgb, t), 1.0);
}
)";

// Soft discs: camera-facing particles, or lying flat for blob shadows (uRight/uUp chosen by caller).
inline constexpr const char* kSpriteVs = R"(
precision highp float;
layout(location = 0) in vec2 aCorner;
layout(location = 1) in vec4 iCenterSize;
layout(location = 2) in vec4 iColor;
uniform mat4 uViewProj;
uniform vec3 uRight;
uniform vec3 uUp;
out vec2 vCorner;
out vec4 vColor;
out vec3 vWorld;
void main() {
  vec3 w = iCenterSize.xyz + (uRight * aCorner.x + uUp * aCorner.y) * iCenterSize.w;
  vCorner = aCorner * 2.0;
  vColor = iColor;
  vWorld = w;
  gl_Position = uViewProj * vec4(w, 1.0);
}
)";

// With uSoftness 0.5 a disc is solid up to r 0.5, half faded at 0.75 and gone at 1. uSoftness must
// be above 0, as smoothstep needs two different edges.
inline constexpr const char* kSpriteFs = R"(
in vec2 vCorner;
in vec4 vColor;
in vec3 vWorld;
uniform float uSoftness;
out vec4 fragColor;
void main() {
  float r = length(vCorner);
  float a = vColor.a * (1.0 - smoothstep(1.0 - uSoftness, 1.0, r));
  if (a <= 0.002) discard;
  fragColor = vec4(ApplyFog(vColor.rgb, vWorld), a);
}
)";

// Coloured, textured triangles in the world (trails, label glyphs).
inline constexpr const char* kWorldVs = R"(
precision highp float;
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUv;
uniform mat4 uViewProj;
out vec4 vColor;
out vec2 vUv;
out vec3 vWorld;
void main() {
  vColor = aColor;
  vUv = aUv;
  vWorld = aPos;
  gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// Fog changes only the rgb, so a faint pixel stays as faint in the distance.
inline constexpr const char* kWorldFs = R"(
in vec4 vColor;
in vec2 vUv;
in vec3 vWorld;
uniform sampler2D uTex;
out vec4 fragColor;
void main() {
  vec4 c = vColor * texture(uTex, vUv);
  if (c.a <= 0.002) discard;
  fragColor = vec4(ApplyFog(c.rgb, vWorld), c.a);
}
)";

// The screen overlay, in render pixels (origin bottom left).
inline constexpr const char* kOverlayVs = R"(
precision highp float;
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUv;
uniform vec2 uScreen;
out vec4 vColor;
out vec2 vUv;
void main() {
  vColor = aColor;
  vUv = aUv;
  gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

inline constexpr const char* kOverlayFs = R"(
precision mediump float;
in vec4 vColor;
in vec2 vUv;
uniform sampler2D uTex;
out vec4 fragColor;
void main() { fragColor = vColor * texture(uTex, vUv); }
)";

// The frame's target copied into the window's letterbox, texel for texel (one triangle covering it).
inline constexpr const char* kCopyVs = R"(
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) << 2), float((gl_VertexID & 2) << 1)) - 1.0;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// gl_FragCoord counts from the window's corner, so with uOrigin.x 100, pixel 110 reads texel 10.
// texelFetch does not clamp, so drawing must stay within the letterbox.
inline constexpr const char* kCopyFs = R"(
uniform sampler2D uTex;
uniform ivec2 uOrigin;
out vec4 fragColor;
void main() { fragColor = texelFetch(uTex, ivec2(gl_FragCoord.xy) - uOrigin, 0); }
)";

}  // namespace av::detail::shaders
