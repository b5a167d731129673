// The one translation unit that holds stb_image's code: PNG only, since
// lookup textures are the only images a preset loads.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
