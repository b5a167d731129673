#version 330
// Pass 0 of scanlines.preset: the game's picture at twice its size, each
// pixel copied (the preset samples it without filtering), so that the
// scanline pass's linear filter blurs only across pixel edges.
#if defined(VERTEX)
in vec2 VertexCoord;
in vec2 TexCoord;
out vec2 uv;
uniform mat4 MVPMatrix;
void main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); uv = TexCoord; }
#elif defined(FRAGMENT)
in vec2 uv;
out vec4 color;
uniform sampler2D Texture;
void main() { color = texture(Texture, uv); }
#endif
