// Text translation: a table file lists the game's glyph encoding and rows of
// text bytes (in the cartridge ROM copy, work RAM or VRAM) with their bytes
// or text per language. A per-frame call writes each row's bytes for the
// current language, following a chain of fallback languages, but only where
// memory still holds one of the row's known variants.
//
// Flat entry points: plain values in, results through returns and caller
// buffers; failures leave a last-error text. Emulation thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Loads the table (resetting everything first); null/empty language: "off".
bool snes_text_xlate_init_c(const char *table_path, const char *language);
void snes_text_xlate_set_language_c(const char *language);
void snes_text_xlate_shutdown_c(void);
// The current language while a table is loaded, else "off"; cut to fit.
void snes_text_xlate_identity_c(char *buffer, int capacity);
// Writes the rows; belongs between guest frames.
void snes_text_xlate_on_frame_c(void);
// Every VRAM data write: only marks the VRAM rows for the next frame call.
void snes_text_xlate_on_vram_write_c(uint16_t vram_word_address);
// Never null; "" when nothing failed.
const char *snes_text_xlate_last_error_c(void);
// "stats" (null means "stats") as one JSON line; the full length is
// returned even when the copy was cut; 0 without a buffer.
int snes_text_xlate_debug_json_c(const char *command, char *buffer, int capacity);

// The loader over a table text already in memory, as init does after
// reading the file (the path is only recorded). Shared with the fuzz entry.
bool snes_text_xlate_load_text(std::string_view text, const char *table_path, const char *language);
