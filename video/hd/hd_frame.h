// HD frame store: one PPU frame kept line by line so that its mode-7 picture
// can be drawn again at a higher resolution. Lines are written while the
// frame is open; sealing checks every line is present, groups consecutive
// mode-7 lines that share one camera and fits each group with
// reciprocal-linear curves so the matrix can be evaluated between lines.
#pragma once
#include <cstdint>

enum {
  kSnesHdMaxWidth = 1024,
  kSnesHdMaxLines = 512,
  kSnesHdMaxPictures = 512,
  kSnesHdMaxTilemaps = 16,
  kSnesHdPictureBytes = 65536,
};

// One drawn line as the frame keeps it: its native pixels always, and the
// state the enhanced path needs to draw it again.
struct SnesHdLine {
  uint32_t native[1024];
  uint32_t overlay[1024];
  uint16_t obj_pixel[1024];
  uint16_t obj_color[1024];
  uint16_t cgram[256];
  uint8_t window_mask[1024];
  uint8_t native_only[1024];
  int32_t fixed_origin[2];
  int32_t fixed_column_step[2];
  int32_t fixed_line_step[2];
  int16_t column_offset;
  int16_t visible_left;
  int16_t visible_right;
  uint16_t picture;
  uint16_t fixed_color;
  uint8_t kind;           // 1 native, 2 fixed-point affine, 3 affine, 4 mode 7
  uint8_t m7sel;
  uint8_t brightness;
  uint8_t cgwsel;
  uint8_t cgadsub;
  double affine[8];
  double matrix[4];
  double centre[2];
  double scroll[2];
  double fit_offset[4];
  double fit_slope[4];
  uint16_t line;
  int16_t group_tag;
  uint8_t fit_flags;
  uint8_t color_flags;
  int32_t tile_offset[2];
  uint16_t tilemap;
};

// A picture entry: the 64-bit hash followed by the VRAM snapshot.
struct SnesHdPicture {
  uint64_t hash;
  uint16_t vram[32768];
};

// A tilemap entry: hash, tile columns and rows, then columns x rows bytes.
struct SnesHdTilemap {
  uint64_t hash;
  uint32_t columns, rows;
  uint8_t bytes[1024 * 512];
};

struct SnesHdFrame {
  uint32_t width;
  uint32_t line_count;
  uint32_t picture_count;
  uint32_t sampling;
  uint8_t sealed;
  uint8_t failed;
  SnesHdLine *lines;
  SnesHdPicture *pictures[kSnesHdMaxPictures];
  uint32_t tilemap_count;
  SnesHdTilemap *tilemaps[kSnesHdMaxTilemaps];
  const void *last_picture_source;
  uint32_t last_picture_changes;
  int32_t last_picture_index;
};

struct SnesHdView {
  uint32_t width;
  uint32_t line_count;
  uint64_t picture_count;
  const SnesHdLine *lines;
  SnesHdPicture *const *pictures;
  uint64_t total_bytes;
  uint64_t tilemap_count;
  SnesHdTilemap *const *tilemaps;
  uint64_t sampling;
};

SnesHdFrame *SnesHdFrameCreate(uint32_t width, uint32_t lines);
bool SnesHdFrameSetSampling(SnesHdFrame *frame, uint32_t sampling);
bool SnesHdFrameSetLine(SnesHdFrame *frame, uint32_t index, const SnesHdLine *line);
bool SnesHdFrameSeal(SnesHdFrame *frame);
void SnesHdFrameDestroy(SnesHdFrame *frame);
uint32_t SnesHdFramePictureCount(const SnesHdFrame *frame);
int SnesHdFrameAddPicture(SnesHdFrame *frame, const void *vram);
int SnesHdFrameAddTilemap(SnesHdFrame *frame, const uint8_t *bytes, uint32_t columns,
                          uint32_t rows);
bool SnesHdFrameTransform(const SnesHdFrame *frame, uint32_t index, double position, double out[4]);
bool SnesHdFrameView(const SnesHdFrame *frame, SnesHdView *out);
bool SnesHdFrameCopyLine(SnesHdFrame *dst, uint32_t index, const SnesHdFrame *src,
                         uint32_t src_index, uint32_t first_column);
bool SnesHdFrameCopyRows(SnesHdFrame *dst, uint32_t first, const SnesHdFrame *src);
bool SnesHdFrameSetOverlay(SnesHdFrame *frame, const uint32_t *pixels, uint64_t pitch);
bool SnesHdFrameSetNative(SnesHdFrame *frame, const uint32_t *pixels, uint64_t pitch,
                          const uint8_t *mask, uint64_t mask_pitch);

// Fits lines [first, end) with 1/coefficient = t * line + o; writes offsets
// (A, B, C, D) then slopes to out and returns the mask of fitted
// coefficients, 0 when the run cannot be fitted.
int hd_fit(const SnesHdFrame *frame, uint32_t first, uint32_t end, bool two_point, double out[8]);
bool hd_same_camera(const SnesHdLine *a, const SnesHdLine *b);
