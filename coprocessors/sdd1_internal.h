// Private to the S-DD1 family: the decompressor's state and byte readers,
// and the trace switches.
#pragma once
#include <cstddef>
#include <cstdint>

struct Sdd1;

// Reads the compressed byte at an address (a 24-bit bus address or a
// buffer offset, as the reader defines).
typedef uint8_t Sdd1ByteReader(void *context, uint32_t address);

uint8_t sdd1_read_from_stream(void *sdd1, uint32_t address);  // context: Sdd1
struct Sdd1Buffer {
  const uint8_t *data;
  size_t length;
};
uint8_t sdd1_read_from_buf(void *buffer, uint32_t address);  // context: Sdd1Buffer

struct Sdd1Decoder {
  Sdd1ByteReader *read;
  void *context;
  uint32_t byte_address;    // input manager: the byte being read
  uint8_t bit_count;        // bits of that byte already used
  uint8_t run_count[8];     // bit generators, one per Golomb code order
  uint8_t lps_pending[8];
  uint8_t status[32];       // probability estimation, per context
  uint8_t mps[32];
  uint8_t bitplane_type;    // header & $C0
  uint8_t context_bits;     // header & $30
  uint8_t bitplane;
  uint16_t history[8];
  uint16_t bit_number;
};

// Sets the decoder up at the stream's header byte.
void sdd1_decoder_start(Sdd1Decoder *d, Sdd1ByteReader *read, void *context, uint32_t address);
uint8_t sdd1_cm_getBit(Sdd1Decoder *d);
// Writes `length` bytes (1-65536) of output.
void sdd1_ol_launch(Sdd1Decoder *d, uint8_t *out, uint32_t length);
// The address just past the compressed bytes consumed so far.
uint32_t sdd1_decoder_end(const Sdd1Decoder *d);

// HALVEX_SDD1_DEBUG: on when set to anything; read once.
bool sdd1_debug_on(void);
