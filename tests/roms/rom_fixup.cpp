// Writes the internal header's checksum pair into an assembled test image.
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s image.sfc\n", argv[0]);
    return 2;
  }
  FILE *f = std::fopen(argv[1], "r+b");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> rom;
  int c;
  while ((c = std::fgetc(f)) != EOF) rom.push_back((uint8_t)c);
  // The map mode byte at 0xFFD5 and a header reaching up to 0xFFDF must both lie inside the image.
  if (rom.size() < 0x10000) {
    std::fprintf(stderr, "%s: image too small\n", argv[1]);
    std::fclose(f);
    return 1;
  }
  // The map mode byte tells where the header sits.
  size_t hdr = (rom[0xFFD5] & 0xEF) == 0x21 ? 0xFFC0 : 0x7FC0;
  // The pair is set to FF FF 00 00 before summing; the final complement and checksum bytes also
  // add up to 0xFF + 0xFF, so the checksum that gets written still matches the image's sum.
  rom[hdr + 0x1C] = 0xFF; rom[hdr + 0x1D] = 0xFF;
  rom[hdr + 0x1E] = 0x00; rom[hdr + 0x1F] = 0x00;
  uint32_t sum = 0;
  for (uint8_t b : rom) sum += b;
  uint16_t checksum = (uint16_t)sum;
  uint16_t complement = (uint16_t)~checksum;
  rom[hdr + 0x1C] = (uint8_t)complement; rom[hdr + 0x1D] = (uint8_t)(complement >> 8);
  rom[hdr + 0x1E] = (uint8_t)checksum; rom[hdr + 0x1F] = (uint8_t)(checksum >> 8);
  std::fseek(f, 0, SEEK_SET);
  size_t n = std::fwrite(rom.data(), 1, rom.size(), f);
  std::fclose(f);
  // A short write gives exit status 1.
  return n == rom.size() ? 0 : 1;
}
