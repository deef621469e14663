/*
 * Holds the fragment program's text, which finds the Y, U and V bytes of a pixel by their offset
 * in the packed frame and converts them to RGB. The string is built on the first call and lives
 * until the program ends, so a pointer into it stays valid.
 */
#include <media/tav_yuv420_shader.h>

const std::string& yuv420_packed_fragment_source() {
  // byte_at() maps a byte offset to a texel and one of its four components. With 640 texels a row,
  // offset 2565 is texel 641, component 1: row 1, column 1, green.
  static const std::string source = R"(uniform sampler2D packed_frame;
uniform vec2 texels;
uniform vec2 picture;
uniform float luma_bytes;
uniform float full_range;

float byte_at(float offset) {
  float texel = floor(offset / 4.0 + 0.01);
  float component = offset - texel * 4.0;
  float row = floor((texel + 0.5) / texels.x);
  float column = texel - row * texels.x;
  vec4 c = texture2D(packed_frame, vec2(column + 0.5, row + 0.5) / texels);
  // Bytes B, G, R, A of each texel in memory order.
  if (component < 0.5) return c.b;
  if (component < 1.5) return c.g;
  if (component < 2.5) return c.r;
  return c.a;
}

void main() {
  vec2 p = min(floor(gl_TexCoord[0].st * picture), picture - 1.0);
  float chroma_width = floor(picture.x / 2.0);
  float chroma = floor(p.y / 2.0) * chroma_width + min(floor(p.x / 2.0), chroma_width - 1.0);
  float y = byte_at(p.y * picture.x + p.x);
  float u = byte_at(luma_bytes + chroma) - 128.0 / 255.0;
  float v = byte_at(luma_bytes + luma_bytes / 4.0 + chroma) - 128.0 / 255.0;
  vec3 rgb;
  if (full_range > 0.5) {
    rgb = vec3(y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u);
  } else {
    float l = 1.164383 * (y - 16.0 / 255.0);
    rgb = vec3(l + 1.596027 * v, l - 0.391762 * u - 0.812968 * v, l + 2.017232 * u);
  }
  gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), 1.0);
}
)";
  return source;
}
