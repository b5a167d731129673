// Whether an image holds a cartridge header at all, judged at the places and
// by the bytes that loading reads (rom_load.cpp): the start-up check that
// warns of a file that would only play as a black window.
#include "console/cart.h"

namespace {

bool printable(uint8_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xDF); }

int count_signs(const CartHeaderSigns &s) {
  return s.title + s.map_fits + s.reset_in_rom + s.size_byte + s.checksum_pair;
}

CartHeaderSigns signs_at(const uint8_t *image, uint64_t size, uint32_t h) {
  CartHeaderSigns s = {};
  s.offset = h;
  if ((uint64_t)h + 0x40 > size) return s;
  const uint8_t *b = image + h;
  int shown = 0;
  for (int i = 0; i < 21; i++) shown += printable(b[i]);
  s.title = shown >= 19;
  const uint8_t low = b[21] & 15;
  const bool hirom = h >= 0x9000;
  s.map_fits = (b[21] & 0xE0) == 0x20 && (hirom ? (low == 1 || low == 5) : (low == 0 || low == 2 || low == 3));
  // Loading runs the reset routine from where its score looks for the first
  // opcode: the bank-0 half of the ROM that the candidate's layout maps.
  const uint16_t reset = (uint16_t)(b[60] | b[61] << 8);
  s.reset_in_rom = reset >= 0x8000 && (uint64_t)(h - 0x7FC0) + (reset & 0x7FFF) < size;
  s.size_byte = b[23] >= 5 && b[23] <= 13;
  const uint16_t complement = (uint16_t)(b[28] | b[29] << 8), checksum = (uint16_t)(b[30] | b[31] << 8);
  s.checksum_pair = (uint16_t)(complement ^ checksum) == 0xFFFF;
  s.plausible = s.map_fits && s.reset_in_rom && s.title + s.size_byte + s.checksum_pair >= 2;
  return s;
}

}  // namespace

bool snes_rom_header_signs(const uint8_t *image, uint64_t size, CartHeaderSigns *best) {
  static const uint32_t kPlaces[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
  CartHeaderSigns likeliest = {};
  likeliest.offset = kPlaces[0];
  bool found = false;
  for (uint32_t h : kPlaces) {
    const CartHeaderSigns s = image ? signs_at(image, size, h) : CartHeaderSigns{};
    // A plausible candidate outranks any other; among equals, more signs.
    const bool better = s.plausible != likeliest.plausible ? s.plausible : count_signs(s) > count_signs(likeliest);
    if (better) likeliest = s;
    found = found || s.plausible;
  }
  if (best) *best = likeliest;
  return found;
}
