// ROM loading: finds the internal header among the four places it can sit,
// chooses the board kind, fills the image to a power of two and picks the
// battery RAM size.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/rom_identity.h"
#include "console/cart.h"
#include "console/console_hooks.h"
#include "console/snes.h"

// Sizes are computed in 32 bits, so a size byte of 22 or more wraps to 0 and
// the battery RAM rules then fall back to the synthetic size.
static uint32_t kib_shift(uint8_t byte) { return (uint32_t)1024 << (byte & 31); }

static void copy_printable(char *out, const uint8_t *in, int n) {
  for (int i = 0; i < n; i++) out[i] = (in[i] >= 0x20 && in[i] <= 0x7E) ? (char)in[i] : '.';
  out[n] = 0;
}

// Where the reset routine of the header at h begins, as loading runs it: the
// bank-0 half of the ROM that the candidate's layout maps. False when that
// lies outside the image.
static bool reset_target(const uint8_t *image, uint32_t size, uint32_t h, uint16_t *reset, uint8_t *opcode) {
  const uint8_t *b = image + h;
  *reset = (uint16_t)(b[60] | b[61] << 8);
  const uint64_t offset = (uint64_t)(h - 0x7FC0) + (*reset & 0x7FFF);
  *opcode = offset < size ? image[offset] : 0xFF;
  return offset < size;
}

// The two halves of the map byte that the score rewards: a low nibble of a
// known layout (0-3 or 5), and $20-$3F.
static bool map_layout_known(uint8_t map_mode_low) { return map_mode_low <= 3 || map_mode_low == 5; }
static bool map_byte_in_range(uint8_t byte) { return (byte & 0xE0) == 0x20; }

// The opcodes a reset routine does not begin with: BRK, SBC long,X (an
// erased $FF bank) and STP.
static bool opcode_is_code(uint8_t opcode) { return opcode != 0x00 && opcode != 0xFF && opcode != 0xDB; }

void readHeader(const uint8_t *image, uint32_t size, uint32_t h, CartHeader *out) {
  std::memset(out, 0, sizeof *out);
  out->score = -50;
  if ((uint64_t)h + 0x40 > size) return;
  const uint8_t *b = image + h;
  out->header_version = 1;
  if (b[20] == 0) out->header_version = 2;
  if (b[26] == 0x33) out->header_version = 3;
  copy_printable(out->title, b, 21);
  out->map_mode_high = b[21] >> 4;
  out->map_mode_low = b[21] & 15;
  out->coprocessor = b[22] >> 4;
  out->chips = b[22] & 15;
  out->rom_size = kib_shift(b[23]);
  out->ram_size = kib_shift(b[24]);
  out->region = b[25];
  out->maker = b[26];
  out->version = b[27];
  out->checksum_complement = (uint16_t)(b[28] | b[29] << 8);
  out->checksum = (uint16_t)(b[30] | b[31] << 8);
  if (out->header_version == 3 && h >= 16) {
    copy_printable(out->maker_code, image + h - 16, 2);
    copy_printable(out->game_code, image + h - 14, 4);
    out->flash_size = kib_shift(image[h - 4]);
    out->exp_ram_size = kib_shift(image[h - 3]);
    out->special_version = image[h - 2];
  }
  if (out->header_version >= 2 && h >= 1) out->chip_subtype = image[h - 1];
  out->pal = (out->region >= 2 && out->region <= 12) || out->region == 17;
  out->layout = h < 0x9000 ? 1 : 2;

  int16_t score = 0;
  score += map_layout_known(out->map_mode_low) ? 5 : -2;
  score += map_byte_in_range(b[21]) ? 5 : -4;
  score += (b[22] < 0x60 || b[22] >= 0xE0) ? 5 : -2;
  score += (out->chips <= 6 || out->chips == 9 || out->chips == 10) ? 5 : -2;
  score += out->region < 21 ? 5 : -2;
  score += (uint16_t)(out->checksum + out->checksum_complement) == 0xFFFF ? 8 : -6;
  uint16_t reset;
  uint8_t opcode;
  const bool in_image = reset_target(image, size, h, &reset, &opcode);
  score += reset >= 0x8000 ? 8 : -20;
  if (!in_image) score -= 14;
  else if (opcode == 0x78 || opcode == 0x18) score += 6;
  if (opcode == 0x4C || opcode == 0x5C || opcode == 0x9C) score += 3;
  if (!opcode_is_code(opcode)) score -= 6;
  out->score = score;
}

static bool starts_with(const char *title, const char *prefix) {
  return std::strncmp(title, prefix, std::strlen(prefix)) == 0;
}

static uint32_t cap_sram(uint32_t size) {
  if (size > kCartMaxSramSize) {
    std::fprintf(stderr, "[cart] header asks for %u bytes of battery RAM; using %u\n", size,
                 (uint32_t)kCartMaxSramSize);
    return kCartMaxSramSize;
  }
  return size;
}

static uint32_t choose_sram_size(const CartHeader &hdr, int kind) {
  const uint32_t synthetic =
      g_console_hooks.synthetic_sram_size ? g_console_hooks.synthetic_sram_size() : 0;
  switch (kind) {
    case kCartLoRom:
    case kCartHiRom:
      if (hdr.chips == 0) return synthetic;
      return hdr.ram_size ? hdr.ram_size : synthetic;
    case kCartSuperFx:
      if (hdr.header_version == 3 && hdr.exp_ram_size >= 1025 && hdr.exp_ram_size <= 262144)
        return hdr.exp_ram_size;
      return hdr.ram_size > 1024 ? hdr.ram_size : 65536;
    case kCartCx4:
      return synthetic;
    default:
      return hdr.ram_size > 1024 ? hdr.ram_size : synthetic;
  }
}

// The four places a header can sit, in the order a tie goes by: LoROM and
// HiROM, each without and after a 512-byte copier header.
static const uint32_t kHeaderPlaces[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};

// The candidate loading trusts: the best score, a tie to the earlier place,
// and the first place whenever every score is negative. Its place.
static uint32_t choose_header(const uint8_t *image, uint32_t size, CartHeader *chosen) {
  CartHeader headers[4];
  for (int i = 0; i < 4; i++) readHeader(image, size, kHeaderPlaces[i], &headers[i]);
  if (headers[0].score < 0) headers[0].score = 0;
  int best = 0;
  for (int i = 1; i < 4; i++)
    if (headers[i].score > headers[best].score) best = i;
  *chosen = headers[best];
  return kHeaderPlaces[best];
}

// What loading makes of an image: the header it trusts, whether a copier
// header sits in front, and the board kind; or why it cannot be loaded.
struct RomPlan {
  CartHeader hdr;
  bool copier_header;
  int kind;
  bool unmodelled_coprocessor;
  char refusal[96];
};

static bool size_refusal(uint64_t size, char *why, size_t cap) {
  if (size < kMinRomImageSize) {
    std::snprintf(why, cap, "ROM too small (%llu bytes)", (unsigned long long)size);
    return true;
  }
  if (size > kMaxRomImageSize) {
    std::snprintf(why, cap, "ROM too large (%llu bytes, at most %u)", (unsigned long long)size,
                  (uint32_t)kMaxRomImageSize);
    return true;
  }
  return false;
}

static bool plan_rom(const uint8_t *image, uint32_t size, RomPlan *plan) {
  *plan = RomPlan{};
  if (size_refusal(size, plan->refusal, sizeof plan->refusal)) return false;
  const uint32_t chosen = choose_header(image, size, &plan->hdr);
  CartHeader &hdr = plan->hdr;
  plan->copier_header = chosen == kHeaderPlaces[1] || chosen == kHeaderPlaces[3];

  int kind = hdr.layout;
  if (hdr.coprocessor == 0 && (hdr.chips == 3 || hdr.chips == 5)) {
    int map = hdr.map_mode_high << 4 | hdr.map_mode_low;
    if (map == 0x20 && hdr.chips == 3) {
      kind = kCartDsp1LoRom;
    } else if (std::strcmp(hdr.title, "SUPER MARIO KART     ") == 0 && map == 0x31 && hdr.chips == 5) {
      kind = kCartDsp1HiRom;
    } else {
      std::snprintf(plan->refusal, sizeof plan->refusal, "unsupported NEC DSP board (map=%x, cartridge type=%02x)",
                    map, hdr.chips);
      return false;
    }
  } else if (hdr.coprocessor == 1) {
    kind = kCartSuperFx;
  } else if (hdr.coprocessor == 3) {
    kind = kCartSa1;
  } else if (hdr.coprocessor == 15) {
    if (hdr.chip_subtype == 0x10) kind = kCartCx4;
    else plan->unmodelled_coprocessor = true;
  }
  if (starts_with(hdr.title, "STAR OCEAN") || starts_with(hdr.title, "STREET FIGHTER ALPHA2") ||
      starts_with(hdr.title, "STREET FIGHTER ZERO2") ||
      (hdr.coprocessor == 4 && (hdr.chips == 3 || hdr.chips == 5) && hdr.maker == 0x33))
    kind = kCartSdd1;
  hdr.layout = (uint8_t)kind;
  plan->kind = kind;
  return true;
}

bool snes_rom_refused(const uint8_t *image, uint64_t size, char *why, size_t cap) {
  char text[96];
  if (!why || cap == 0) why = text, cap = sizeof text;
  why[0] = 0;
  if (size_refusal(size, why, cap)) return true;
  if (!image) {
    std::snprintf(why, cap, "no ROM image");
    return true;
  }
  RomPlan plan;
  if (plan_rom(image, (uint32_t)size, &plan)) return false;
  std::snprintf(why, cap, "%s", plan.refusal);
  return true;
}

bool snes_rom_header_signs(const uint8_t *image, uint64_t size, CartHeaderSigns *out) {
  CartHeaderSigns s = {};
  s.offset = kHeaderPlaces[0];
  char why[96];
  if (image && !size_refusal(size, why, sizeof why)) {
    CartHeader hdr;
    s.offset = choose_header(image, (uint32_t)size, &hdr);
    // The chosen place is always readable: an unreadable one scores -50
    // and the first place, readable in every accepted size, scores 0 or more.
    const uint8_t *b = image + s.offset;
    s.title = snes_rom_title_printable(b);
    s.map_byte = map_layout_known(hdr.map_mode_low) && map_byte_in_range(b[21]);
    uint16_t reset;
    uint8_t opcode;
    s.reset_to_code = reset_target(image, (uint32_t)size, s.offset, &reset, &opcode) && reset >= 0x8000 &&
                      opcode_is_code(opcode);
    s.checksum_pair = (uint16_t)(hdr.checksum + hdr.checksum_complement) == 0xFFFF;
    s.plausible = s.map_byte && s.reset_to_code && (s.title || s.checksum_pair);
  }
  if (out) *out = s;
  return s.plausible;
}

bool snes_loadRom(Snes *snes, const uint8_t *image, uint32_t size) {
  if (!snes || !snes->cart || !image) return false;
  RomPlan plan;
  if (!plan_rom(image, size, &plan)) {
    std::printf("Failed to load rom: %s\n", plan.refusal);
    return false;
  }
  const CartHeader &hdr = plan.hdr;
  const bool copier_header = plan.copier_header;
  const int kind = plan.kind;
  if (plan.unmodelled_coprocessor)
    std::printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \xE2\x80\x94 its register "
                "window is unbacked; expect off-rails reads.\n",
                hdr.chip_subtype);
  std::printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", hdr.title,
              hdr.coprocessor, hdr.chips, hdr.maker, kind);

  const uint8_t *rom = copier_header ? image + 512 : image;
  const uint32_t length = copier_header ? size - 512 : size;
  uint32_t padded = 32768;
  while (padded < length) padded <<= 1;
  uint8_t *buffer = (uint8_t *)std::malloc(padded);
  if (!buffer) {
    std::fprintf(stderr, "[cart] out of memory padding a %u-byte ROM\n", length);
    return false;
  }
  std::memcpy(buffer, rom, length);
  // Mirror the tail: for each set bit of the filled length, from the lowest,
  // append the last n bytes again, until the length is the power of two.
  uint32_t filled = length;
  for (uint32_t n = 1; filled < padded; n <<= 1) {
    if (filled & n) {
      std::memcpy(buffer + filled, buffer + filled - n, n);
      filled += n;
    }
  }
  const uint32_t sram_size = cap_sram(choose_sram_size(hdr, kind));
  const bool ok = cart_load(snes->cart, kind, buffer, padded, sram_size);
  std::free(buffer);
  if (!ok) return false;
  snes->cart->real_size = length;
  return true;
}
