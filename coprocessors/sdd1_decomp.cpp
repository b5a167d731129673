// The S-DD1 decompressor: input manager, Golomb-code decoder, eight bit
// generators, probability estimation, context model and output logic, as
// the chip's published decompression algorithm describes them.
#include <cstdio>

#include "coprocessors/sdd1_internal.h"
#include "coprocessors/sdd1_tables.h"

namespace {

// Input manager: one Golomb codeword of order n. The bit count starts at 4
// because the stream's first nibble is the header.
uint8_t im_get_codeword(Sdd1Decoder *d, uint8_t order) {
  const bool trace = sdd1_debug_on();
  const uint8_t byte0 = d->read(d->context, d->byte_address);
  // Shifting by the bits already used puts the next unread bit at bit 7, and the uint8_t cast
  // drops the used ones. For example, with bit_count 4, byte0's low nibble lands in bits 7-4.
  uint8_t codeword = (uint8_t)(byte0 << d->bit_count);
  d->bit_count++;
  if (trace)
    std::fprintf(stderr, "[SDD1_GCR_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u codeword_partial=%02X\n",
                 d->byte_address, byte0, d->bit_count, order, codeword);
  // A leading 1 means the codeword carries `order` more bits. byte1 shifted right by 9 - bit_count
  // fills the low bits left empty above, so the codeword holds eight consecutive stream bits. For
  // example, from bit_count 4 (now 5), byte1 >> 4 fills bits 3-0.
  if (codeword & 0x80) {
    const uint8_t byte1 = d->read(d->context, (d->byte_address + 1) & 0xFFFFFFu);
    codeword |= (uint8_t)(byte1 >> (9 - d->bit_count));
    d->bit_count += order;
    if (trace)
      std::fprintf(stderr, "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n",
                   byte0, byte1, d->bit_count, order, codeword);
  } else if (trace) {
    std::fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", byte0,
                 d->bit_count, order, codeword);
  }
  // bit_count is at most 7 + 1 + 7 = 15, so one step to the next byte is always enough, and the &
  // 7 keeps the count of that byte's bits already used.
  if (d->bit_count & 0x08) {
    d->byte_address = (d->byte_address + 1) & 0xFFFFFFu;
    d->bit_count &= 0x07;
  }
  return codeword;
}

// Golomb-code decoder: a run of 2^n most probable symbols, or a shorter run
// closed by one least probable symbol.
void gcd_get_run_count(Sdd1Decoder *d, uint8_t order) {
  const uint8_t codeword = im_get_codeword(d, order);
  // A leading 1 makes index that 1 plus the `order` bits after it, so index lies in 2^order to
  // 2^(order+1) - 1, and the table gives the run length before the least probable symbol. With
  // order 1 and codeword $80, index is 2 and the run count is 1. With order 0, index is 1 and the
  // run count is 0, a lone least probable symbol.
  if (codeword & 0x80) {
    const uint8_t index = (uint8_t)(codeword >> (order ^ 7));
    d->lps_pending[order] = 1;
    d->run_count[order] = kSdd1RunCount[index];
    if (sdd1_debug_on())
      std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n",
                   order, codeword, d->run_count[order], index);
  } else {
    // A leading 0 is a full run of 2^order most probable symbols with no least probable one after
    // it.
    d->run_count[order] = (uint8_t)(1u << order);
    if (sdd1_debug_on())
      std::fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", order,
                   codeword, d->run_count[order]);
  }
}

// Bit generator of one order: 0 for each most probable symbol of the run,
// then 1 for a pending least probable one.
uint8_t bg_get_bit(Sdd1Decoder *d, uint8_t order, uint8_t *end_of_run) {
  const bool trace = sdd1_debug_on();
  uint8_t &count = d->run_count[order];
  uint8_t &lps = d->lps_pending[order];
  // A new codeword is read only when the previous run, including its closing least probable
  // symbol, is used up.
  const bool fetch = !(count || lps);
  if (trace)
    std::fprintf(stderr, "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n",
                 order, count, lps, fetch ? 1u : 0u);
  if (fetch) {
    gcd_get_run_count(d, order);
    if (trace)
      std::fprintf(stderr, "[SDD1_BG_MID] code_num=%u MPScount(AFTER)=%u LPSind(AFTER)=%u\n", order, count, lps);
  }
  uint8_t bit;
  if (count) {
    bit = 0;
    count--;
  } else {
    bit = 1;
    lps = 0;
  }
  *end_of_run = (count || lps) ? 0 : 1;
  if (trace) {
    std::fprintf(stderr, "[SDD1_BG_POST] code_num=%u MPScount=%u LPSind=%u -> bit=%u\n", order, count, lps, bit);
    std::fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", order, count,
                 lps, bit, *end_of_run);
  }
  return bit;
}

// Probability estimation: the context's status picks the generator; the
// status evolves at the end of each run.
uint8_t pem_get_bit(Sdd1Decoder *d, uint8_t context) {
  const uint8_t status = d->status[context];
  const Sdd1Evolution &state = kSdd1Evolution[status];
  // mps is read before any flip below, so the returned symbol uses the sense in force for this
  // bit.
  const uint8_t mps = d->mps[context];
  uint8_t end_of_run;
  const uint8_t bit = bg_get_bit(d, state.order, &end_of_run);
  // Status changes only when a run ends. A least probable symbol moves it to next_lps, and in
  // statuses 0 and 1 it also swaps which value is most probable. A full run moves it to next_mps.
  if (end_of_run) {
    if (bit) {
      if (!(status & 0xFE)) d->mps[context] ^= 1;
      d->status[context] = state.next_lps;
    } else {
      d->status[context] = state.next_mps;
    }
  }
  if (sdd1_debug_on())
    std::fprintf(stderr, "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n",
                 context, status, state.order, mps, bit, end_of_run);
  // The generator's 0 or 1 means most or least probable; xor with mps turns it into the decoded
  // bit.
  return (uint8_t)(bit ^ mps);
}

}  // namespace

// Value-initialising the decoder zeroes every run, status, MPS, history and bit number, so each
// stream starts every context at status 0 with MPS 0.
void sdd1_decoder_start(Sdd1Decoder *d, Sdd1ByteReader *read, void *context, uint32_t address) {
  *d = Sdd1Decoder{};
  d->read = read;
  d->context = context;
  d->byte_address = address;
  // The header is the first nibble of the first byte, so the codeword reader starts at bit 4 of
  // that same byte.
  d->bit_count = 4;
  const uint8_t header = read(context, address);
  d->bitplane_type = header & 0xC0;
  d->context_bits = header & 0x30;
  // Each start value makes the first sdd1_cm_getBit land on plane 0: 1 ^ 1 = 0; 7 ^ 1 = 6, then +
  // 2 = 0; 3 ^ 1 = 2, then ^ 2 = 0; and for $C0, bit_number & 7 = 0.
  switch (d->bitplane_type) {
    case 0x00: d->bitplane = 1; break;
    case 0x40: d->bitplane = 7; break;
    case 0x80: d->bitplane = 3; break;
    default: d->bitplane = 0; break;
  }
}

uint8_t sdd1_cm_getBit(Sdd1Decoder *d) {
  // Plane order by type: $00 alternates planes 0 and 1. $40 alternates within a pair and every 128
  // bits moves to the next pair (0/1, 2/3, 4/5, 6/7, then 0/1 again). $80 does the same over pairs
  // 0/1 and 2/3. $C0 takes planes 0-7 in turn, one per bit.
  switch (d->bitplane_type) {
    case 0x00:
      d->bitplane ^= 1;
      break;
    case 0x40:
      d->bitplane ^= 1;
      if (!(d->bit_number & 0x7F)) d->bitplane = (uint8_t)((d->bitplane + 2) & 7);
      break;
    case 0x80:
      d->bitplane ^= 1;
      if (!(d->bit_number & 0x7F)) d->bitplane ^= 2;
      break;
    default:
      d->bitplane = d->bit_number & 7;
      break;
  }
  uint16_t &h = d->history[d->bitplane];
  // The context has the plane's parity in bit 4 and, in bits 3-0, bits of this plane's own history
  // chosen by the header, so it stays within 0-31, the size of status and mps. Bit k of h is the
  // bit decoded k + 1 steps earlier in this plane, so case $00 uses the last bit and the bits 7, 8
  // and 9 steps back.
  uint8_t context = (uint8_t)((d->bitplane & 1) << 4);
  switch (d->context_bits) {
    case 0x00: context |= (uint8_t)(((h & 0x1C0) >> 5) | (h & 1)); break;
    case 0x10: context |= (uint8_t)(((h & 0x180) >> 5) | (h & 1)); break;
    case 0x20: context |= (uint8_t)(((h & 0x0C0) >> 5) | (h & 1)); break;
    default: context |= (uint8_t)(((h & 0x180) >> 5) | (h & 3)); break;
  }
  const uint8_t bit = pem_get_bit(d, context);
  if (sdd1_debug_on())
    std::fprintf(stderr,
                 "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> bit=%u\n",
                 d->bitplane_type, d->context_bits, d->bit_number, d->bitplane, context, bit);
  // The plane's history takes the decoded bit itself, after the MPS sense is applied.
  h = (uint16_t)(h << 1 | bit);
  d->bit_number++;
  return bit;
}

void sdd1_ol_launch(Sdd1Decoder *d, uint8_t *out, uint32_t length) {
  // Types other than $C0 fill each byte pair MSB first, the first byte from the even plane and the
  // second from the odd one. $C0 fills each byte LSB first, bit b from plane b. A length of 0
  // writes nothing.
  if (d->bitplane_type != 0xC0) {
    // Bitplane pairs: 16 bits feed the two bytes alternately from bit 7
    // down; an odd length still decodes the last pair's second byte.
    for (uint32_t i = 0; i < length; i += 2) {
      uint8_t first = 0, second = 0;
      for (uint8_t mask = 0x80; mask; mask >>= 1) {
        if (sdd1_cm_getBit(d)) first |= mask;
        if (sdd1_cm_getBit(d)) second |= mask;
      }
      out[i] = first;
      if (i + 1 < length) out[i + 1] = second;
    }
  } else {
    for (uint32_t i = 0; i < length; i++) {
      uint8_t byte = 0;
      for (int b = 0; b < 8; b++)
        if (sdd1_cm_getBit(d)) byte |= (uint8_t)(1u << b);
      out[i] = byte;
    }
  }
}

uint32_t sdd1_decoder_end(const Sdd1Decoder *d) {
  // A partly used byte counts as consumed, so the address lands past it, wrapped to 24 bits like
  // the reader's addresses.
  return (d->byte_address + (d->bit_count ? 1u : 0u)) & 0xFFFFFFu;
}

uint8_t sdd1_read_from_buf(void *buffer, uint32_t address) {
  const Sdd1Buffer *b = static_cast<const Sdd1Buffer *>(buffer);
  // Offsets past the buffer read as 0, so decoding never indexes outside data.
  return address < b->length ? b->data[address] : 0;
}
