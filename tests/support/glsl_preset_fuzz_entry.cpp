/*
 * Feeds one fuzz input to either the preset parser or the shader file reader, chosen by the parity
 * of the first byte, on a zeroed GlslShader whose records are freed afterward. The preset path
 * copies the remaining bytes into a null-terminated buffer, and the reader path goes through a
 * file in the working directory.
 */
#include "support/glsl_preset_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text/text_util.h"
#include "video/shader/glsl_shader.h"

size_t glsl_preset_fuzz_one(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  GlslShader *gs = (GlslShader *)std::calloc(1, sizeof(GlslShader));
  size_t result = 0;
  if (data[0] % 2 == 0) {
    char *text = (char *)std::malloc(size);
    std::memcpy(text, data + 1, size - 1);
    text[size - 1] = 0;
    if (GlslShader_ParsePreset(gs, "fuzz.glslp", text)) result = (size_t)gs->n_pass;
    std::free(text);
  } else {
    if (FILE *f = std::fopen("fuzz_source.glsl", "wb")) {
      std::fwrite(data + 1, 1, size - 1, f);
      std::fclose(f);
      ByteArray out = {};
      GlslShader_ReadShaderFile(gs, "fuzz_source.glsl", &out);
      result = (size_t)out.size;
      ByteArray_Destroy(&out);
    }
  }
  GlslShader_FreeRecords(gs);
  return result;
}
