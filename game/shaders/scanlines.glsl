#version 330
#pragma parameter STRENGTH "Scanline strength" 0.3 0.0 1.0 0.05
#if defined(VERTEX)
in vec2 VertexCoord;
in vec2 TexCoord;
out vec2 uv;
uniform mat4 MVPMatrix;
void main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); uv = TexCoord; }
#elif defined(FRAGMENT)
in vec2 uv;
out vec4 color;
uniform sampler2D Texture;   // the previous pass, or the game's picture
uniform vec2 OrigInputSize;  // the game's picture size in pixels
uniform vec2 OutputSize;     // this pass's size
uniform sampler2D grain;     // the preset's lookup texture, by its name
uniform float STRENGTH;
void main() {
  // The lower half of each of the game's lines is darkened.
  float row = fract(uv.y * OrigInputSize.y);
  float noise = texture(grain, uv * OutputSize / 64.0).r;
  color = texture(Texture, uv) * (1.0 - STRENGTH * step(0.5, row)) * (0.97 + 0.06 * noise);
}
#endif
