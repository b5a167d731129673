/*
 * Emulates up to eight controller seats behind the two ports, with all state in the global g_jp. A
 * strobe write or an automatic read calls latch, which captures the seat words into latched and
 * zeroes the per-line bit counters; serial reads then shift those words out one bit per read,
 * through a multitap's line pair when one is plugged. Without any multitap the two port words come
 * from the Snes record's live pad_word, and its latched words and serial counters are kept in
 * step. The automatic read bit-reverses the latched words into results for $4218-$421F, and
 * saveload moves the block as a fixed 58-byte little-endian image.
 */
#include "console/joypad.h"

#include <cstring>

#include "base/state/saveload.h"
#include "console/snes.h"

JoypadState g_jp;

namespace {

// Seat numbers come from callers and from arithmetic on loaded state; any
// seat outside the eight is treated as absent.
inline bool seat_ok(int seat) { return seat >= 0 && seat < kJoypadSeats; }
// Reading an out-of-range seat as 0 means no buttons pressed, so multitap and port arithmetic can
// never index past the eight seats.
inline uint16_t latched_word(int seat) { return seat_ok(seat) ? g_jp.latched[seat] : 0; }
inline bool any_multitap() { return g_jp.multitap[0] || g_jp.multitap[1]; }

// Port 2's first seat follows the seats a port-1 multitap takes.
inline int port2_base() { return g_jp.multitap[0] ? 4 : 1; }
// With a multitap on port 1, port 2 starts at seat 4; otherwise it starts at seat 1, so a lone
// port-2 multitap covers seats 1-4.
inline int port_base(int port) { return port == 0 ? 0 : port2_base(); }

// A multitap answers the seat pair of its I/O line: low selects seats 2-3
// of its four.
inline int port_select(int port) { return g_jp.iobit[port] ? 0 : 1; }

// Mirrors the bit order: bit i moves to bit 15 - i. A word with only B pressed (bit 0, 0x0001)
// becomes 0x8000, which puts B in bit 7 of the high register byte.
uint16_t reverse16(uint16_t w) {
  uint16_t r = 0;
  for (int i = 0; i < 16; i++) r = static_cast<uint16_t>(r | ((w >> i) & 1) << (15 - i));
  return r;
}

// Only sets flags and never clears them, so seats beyond the current count keep whatever was set
// before.
void mark_players_connected() {
  int count = joypad_player_count();
  for (int s = 0; s < count; s++) g_jp.connected[s] = 1;
}

// With no multitap the two port words come from the Snes record's live pad_word, cut to 12 bits
// and copied into pads; with any multitap, pads is the only source. Seats 2-7 always come from
// pads.
void latch(Snes *snes) {
  uint16_t w0 = g_jp.pads[0], w1 = g_jp.pads[1];
  if (!any_multitap() && snes) {
    w0 = snes->pad_word[0] & 0x0FFF;
    w1 = snes->pad_word[1] & 0x0FFF;
    g_jp.pads[0] = w0;
    g_jp.pads[1] = w1;
  }
  g_jp.latched[0] = w0;
  g_jp.latched[1] = w1;
  for (int s = 2; s < kJoypadSeats; s++) g_jp.latched[s] = g_jp.pads[s];
  // Restarting every line's counter makes the next serial read return bit 0 of each latched word.
  memset(g_jp.counter, 0, sizeof g_jp.counter);
  if (snes) {
    snes->latched_word[0] = w0;
    snes->latched_word[1] = w1;
    snes->serial_counter[0] = 0;
    snes->serial_counter[1] = 0;
  }
}

// One bit of a multitap line: the word's 16 bits, then the connected flag,
// then ones.
uint8_t multitap_bit(int seat, uint8_t count) {
  // An absent seat reads as 0 on every bit, including the connected bit.
  if (!seat_ok(seat)) return 0;
  if (count < 16) return (g_jp.latched[seat] >> count) & 1;
  if (count == 16) return g_jp.connected[seat] ? 1 : 0;
  return 1;
}

// Block layout: each part starts where the one before it ends.
constexpr size_t kImagePads = 0;                        // 8 x u16
constexpr size_t kImageConnected = kImagePads + 16;     // 8 x u8
constexpr size_t kImageMultitap = kImageConnected + 8;  // 2 x u8
constexpr size_t kImageIobit = kImageMultitap + 2;      // 2 x u8
constexpr size_t kImageLatched = kImageIobit + 2;       // 8 x u16
constexpr size_t kImageCounter = kImageLatched + 16;    // 4 x u8
constexpr size_t kImageResults = kImageCounter + 4;     // 4 x u16
constexpr size_t kImageValid = kImageResults + 8;       // u8, then one spare
constexpr size_t kImageEnd = kImageValid + 1 + 1;
static_assert(kImageEnd == kJoypadBlockSize, "the joypad block's parts add up to its size");

void to_image(uint8_t *p) {
  for (int s = 0; s < 8; s++) {
    p[kImagePads + 2 * s] = static_cast<uint8_t>(g_jp.pads[s]);
    p[kImagePads + 2 * s + 1] = static_cast<uint8_t>(g_jp.pads[s] >> 8);
    p[kImageLatched + 2 * s] = static_cast<uint8_t>(g_jp.latched[s]);
    p[kImageLatched + 2 * s + 1] = static_cast<uint8_t>(g_jp.latched[s] >> 8);
  }
  memcpy(p + kImageConnected, g_jp.connected, 8);
  memcpy(p + kImageMultitap, g_jp.multitap, 2);
  memcpy(p + kImageIobit, g_jp.iobit, 2);
  memcpy(p + kImageCounter, g_jp.counter, 4);
  for (int k = 0; k < 4; k++) {
    p[kImageResults + 2 * k] = static_cast<uint8_t>(g_jp.results[k]);
    p[kImageResults + 2 * k + 1] = static_cast<uint8_t>(g_jp.results[k] >> 8);
  }
  p[kImageValid] = g_jp.results_valid;
  p[kImageValid + 1] = 0;
}

void from_image(const uint8_t *p) {
  for (int s = 0; s < 8; s++) {
    g_jp.pads[s] = static_cast<uint16_t>(p[kImagePads + 2 * s] | p[kImagePads + 2 * s + 1] << 8);
    g_jp.latched[s] = static_cast<uint16_t>(p[kImageLatched + 2 * s] | p[kImageLatched + 2 * s + 1] << 8);
  }
  memcpy(g_jp.connected, p + kImageConnected, 8);
  memcpy(g_jp.multitap, p + kImageMultitap, 2);
  memcpy(g_jp.iobit, p + kImageIobit, 2);
  memcpy(g_jp.counter, p + kImageCounter, 4);
  for (int k = 0; k < 4; k++)
    g_jp.results[k] = static_cast<uint16_t>(p[kImageResults + 2 * k] | p[kImageResults + 2 * k + 1] << 8);
  g_jp.results_valid = p[kImageValid];
  g_jp.reserved = 0;
}

}  // namespace

// Resetting keeps which ports have a multitap, then marks the seats of that configuration as
// connected.
void joypad_reset_state(void) {
  uint8_t multitap[2] = {g_jp.multitap[0], g_jp.multitap[1]};
  memset(&g_jp, 0, sizeof g_jp);
  g_jp.multitap[0] = multitap[0];
  g_jp.multitap[1] = multitap[1];
  mark_players_connected();
}

// Counts seats: 2 with no multitap, 5 with one (four on the multitap plus the other port's single
// pad), and 8 with two.
int joypad_player_count(void) {
  int ports = (g_jp.multitap[0] ? 1 : 0) + (g_jp.multitap[1] ? 1 : 0);
  return ports == 0 ? 2 : ports == 1 ? 5 : 8;
}

void joypad_set_pad(int seat, uint16_t word) {
  if (seat_ok(seat)) g_jp.pads[seat] = word & 0x0FFF;
}

uint16_t joypad_get_pad(int seat) { return seat_ok(seat) ? g_jp.pads[seat] : 0; }

void joypad_set_connected(int seat, bool connected) {
  if (seat_ok(seat)) g_jp.connected[seat] = connected ? 1 : 0;
}

bool joypad_get_connected(int seat) { return seat_ok(seat) && g_jp.connected[seat]; }

void joypad_set_multitap(int port, bool on) {
  if (port != 0 && port != 1) return;
  uint8_t v = on ? 1 : 0;
  // Changing the setting marks the new seat range as connected; repeating the same setting does
  // nothing.
  if ((g_jp.multitap[port] != 0) == on) return;
  g_jp.multitap[port] = v;
  mark_players_connected();
}

bool joypad_get_multitap(int port) {
  return (port == 0 || port == 1) && g_jp.multitap[port];
}

void joypad_write_iobit(Snes *, uint8_t value) {
  g_jp.iobit[0] = (value >> 6) & 1;
  g_jp.iobit[1] = (value >> 7) & 1;
}

uint8_t joypad_read_iobit(void) {
  return static_cast<uint8_t>((g_jp.iobit[1] ? 0x80 : 0) | (g_jp.iobit[0] ? 0x40 : 0));
}

// A latch happens on every write with bit 0 set and also on the write that clears a strobe that
// was held; without a Snes record only the first case applies.
void joypad_write_strobe(Snes *snes, uint8_t value) {
  uint8_t bit = value & 1;
  if (bit || (snes && snes->strobe_latch)) latch(snes);
  if (snes) snes->strobe_latch = bit;
}

uint8_t joypad_read_port(Snes *snes, int port) {
  if (!snes || (port != 0 && port != 1)) return 1;
  int base = port_base(port);
  if (g_jp.multitap[port]) {
    // While the strobe is held, a multitap answers 2 on every read and its counters do not move.
    if (snes->strobe_latch) return 2;
    int sel = port_select(port);
    // The counter index is port * 2 + sel: port 1 uses slots 0-1 and port 2 uses slots 2-3, one
    // per line pair.
    uint8_t &count = g_jp.counter[port * 2 + sel];
    uint8_t a = multitap_bit(base + 2 * sel, count);
    uint8_t b = multitap_bit(base + 2 * sel + 1, count);
    // The counter saturates at 255 instead of wrapping to 0, which would replay the word from bit
    // 0.
    if (count < 255) count++;
    return static_cast<uint8_t>(a | b << 1);
  }
  if (snes->strobe_latch) {
    // While the strobe is held the port shows bit 0 (B) of the current word, not the latched one:
    // from pads when any multitap is present, else from the live pad_word.
    uint16_t word = any_multitap() ? joypad_get_pad(base) : snes->pad_word[port];
    return word & 1;
  }
  uint8_t &count = g_jp.counter[port * 2];
  // After 16 bits a plain controller reads 1 on every further read.
  uint8_t bit = count < 16 ? (latched_word(base) >> count) & 1 : 1;
  if (count < 255) count++;
  if (snes->serial_counter[port] < 16) snes->serial_counter[port]++;
  return bit;
}

uint8_t joypad_read_serial(Snes *snes, int port) { return joypad_read_port(snes, port) & 1; }

// Latches first, then fills results as JOY1-JOY4: JOY1 and JOY3 from port 1's selected pair, JOY2
// and JOY4 from port 2's. Setting the counters to 16 makes later serial reads continue past the
// word, as if the 16 bits had already been shifted out.
void joypad_auto_read(Snes *snes) {
  latch(snes);
  if (g_jp.multitap[0]) {
    int sel = port_select(0);
    g_jp.results[0] = reverse16(latched_word(2 * sel));
    g_jp.results[2] = reverse16(latched_word(2 * sel + 1));
    g_jp.counter[sel] = 16;
  } else {
    g_jp.results[0] = reverse16(latched_word(0));
    g_jp.results[2] = 0;
    g_jp.counter[0] = 16;
  }
  if (g_jp.multitap[1]) {
    int sel = port_select(1);
    int seat = port2_base() + 2 * sel;
    g_jp.results[1] = reverse16(latched_word(seat));
    g_jp.results[3] = reverse16(latched_word(seat + 1));
    g_jp.counter[2 + sel] = 16;
  } else {
    g_jp.results[1] = reverse16(latched_word(port2_base()));
    g_jp.results[3] = 0;
    g_jp.counter[2] = 16;
  }
  if (snes) {
    snes->serial_counter[0] = 16;
    snes->serial_counter[1] = 16;
  }
  g_jp.results_valid = 1;
}

// Maps $4218-$421F to result k / 2, low byte on even k: $421B is k = 3, the high byte of JOY2.
// Outside that range, and before any automatic read while a multitap is present, the answer is 0.
uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t address) {
  if (address < 0x4218 || address > 0x421F) return 0;
  int k = address - 0x4218;
  uint16_t word;
  if (any_multitap()) {
    if (!g_jp.results_valid) return 0;
    word = g_jp.results[k >> 1];
  } else {
    // Without a multitap the registers follow the live words, not the last read.
    if (k >= 4 || !snes) return 0;
    word = reverse16(snes->pad_word[k >> 1] & 0x0FFF);
  }
  // Odd offsets give the high byte of the word, even offsets the low byte.
  return static_cast<uint8_t>((k & 1) ? word >> 8 : word);
}

uint16_t joypad_auto_read_word(uint16_t word) { return reverse16(word); }

uint8_t joypad_auto_read_reg(uint16_t word, int index) {
  uint16_t r = reverse16(word);
  return static_cast<uint8_t>((index & 1) ? r >> 8 : r);
}

void joypad_saveload(SaveLoadStream *stream) {
  if (!stream) return;
  uint8_t image[kJoypadBlockSize];
  if (sl_saving(stream)) {
    to_image(image);
    sl_transfer(stream, image, sizeof image);
    return;
  }
  sl_transfer(stream, image, sizeof image);
  // The image is applied only if the transfer had no error, so a failed load leaves the live state
  // untouched.
  if (!stream->error) from_image(image);
}

// Hands out the raw 58-byte struct itself, so the caller reads and writes the live state directly.
void *joypad_state_blob(size_t *size) {
  if (size) *size = sizeof g_jp;
  return &g_jp;
}
