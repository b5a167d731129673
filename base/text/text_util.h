// Text, INI and byte-array utilities: in-place scanners over NUL-terminated
// text, whole-file reading, a growable byte array, lookups in packed memory
// blocks, a BPS patch applier and its CRC-32.
//
// The scanners cut tokens by writing NUL bytes into the caller's buffer and
// return pointers into it; they never allocate. "Blank" is space or tab.
// Case folding is ASCII only. The configuration reader and writer, the shader
// presets, the mods and the patches all rely on these exact contracts.
#pragma once
#include <cstddef>
#include <cstdint>

// Token up to the byte ch (cut with a NUL, cursor moved past it); without ch
// the rest of the text, and the cursor becomes null. Leading blanks are
// skipped; trailing blanks stay. Null for a null cursor value.
char *NextDelim(char **cursor, int ch);
bool StringEqualsNoCase(const char *a, const char *b);
// Position in str just after prefix (ASCII case-insensitive), else null.
const char *StringStartsWithNoCase(const char *str, const char *prefix);
// The same, comparing bytes exactly.
const char *SkipPrefix(const char *str, const char *prefix);
// The whole regular file with a NUL after its last byte (the caller frees
// it), or null when it cannot be opened, is not a regular file, is too large
// to hold or reads short of its length; *length gets the byte count.
uint8_t *ReadWholeFile(const char *path, size_t *length);
// The UTF-8 byte-order mark that an editor's "UTF-8 with BOM" puts before
// the first line of a text file; it is no part of that line.
extern const char kUtf8Bom[4];
// 3 when the text of `length` bytes begins with that mark, else 0.
size_t Utf8BomLength(const char *text, size_t length);
// Next line with its comment ("#" anywhere) cut, trailing blanks and CRs
// removed and leading blanks skipped; null once the text is used up.
char *NextLineStripComments(char **cursor);
// What a config.ini line may have around its text and is no part of it:
// its blanks (space, tab), the carriage return of a CRLF line end, and the
// NUL bytes a crash leaves where nothing was written. A vertical tab or a
// form feed is a character of the line there.
bool IsLineEdgeBlank(char c);
// What a keybinds.ini line may have around its text: any white space
// (isspace: the vertical tab and form feed too) and those NUL bytes.
bool IsLineEdgeWhiteSpace(char c);
// The text of *length bytes without the bytes around it that is_edge takes
// (one of the two above, each file's own rule), cut in place with a NUL
// after it; *length becomes the text's. The byte at text[*length] must be
// writable.
char *TrimEdgesInPlace(char *text, size_t *length, bool (*is_edge)(char));
// Next blank-separated word, or the text inside double quotes; the cursor
// is left at the following word. Never null.
char *NextPossiblyQuotedString(char **cursor);
// path up to its last "/" or "\" followed by name (newly allocated).
char *ReplaceFilenameWithNewPath(const char *path, const char *name);
// Cuts the key at the first "=" (trailing blanks removed) and returns the
// value after the blanks that follow it; null without "=".
char *SplitKeyValue(char *line);
// Replaces *slot with a newly allocated copy of text (null allowed).
void StrSet(char **slot, const char *text);
// "1", "true", "yes", "on" / "0", "false", "no", "off", whole and in any
// case. With out: 1 and *out set on success, 0 and *out untouched
// otherwise. Without out: the value itself (0 for an unknown word too).
int ParseBool(const char *text, bool *out);

// A growable byte array; a zero-initialised record is empty.
struct ByteArray {
  uint8_t *data;
  uint64_t size;
  uint64_t capacity;
};
void ByteArray_Resize(ByteArray *array, uint64_t size);
void ByteArray_AppendData(ByteArray *array, const void *src, uint64_t length);
// Frees the data; size and capacity stay as they were.
void ByteArray_Destroy(ByteArray *array);

// A view of bytes that the slice does not own; (null, 0) is empty.
struct MemBlk {
  const uint8_t *ptr;
  uint64_t size;
};
// Item index of an indexed memory block (offset table, optional remap table,
// u16 trailer word), or the empty slice.
MemBlk FindIndexInMemblk(MemBlk block, uint64_t index);
// Pointer for a guest address in an address-mapped memory block, or null.
const uint8_t *FindAddrInMemblk(MemBlk block, uint32_t address);
// Applies a BPS patch; the new target (the caller frees it) or null.
uint8_t *ApplyBps(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                  size_t *out_size);
// Reflected CRC-32 (0xEDB88320); 0 for no bytes. The BPS applier's name for
// crc32_compute (base/digest), the one CRC-32.
uint32_t crc32(const void *data, size_t length);
