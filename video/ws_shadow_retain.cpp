// Retained history: for a layer whose world position the module cannot
// tell exactly, the shadow keeps the columns that scrolled off the west edge
// in screen rows, follows vertical motion by estimating it from how the
// captured grid moved, and extends the kept columns from the visible ones.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "video/ws_shadow_internal.h"

// Caps the motion log at 200 lines a machine; log_votes lets the first 16 lines print even frames
// where every vote is zero.
int g_ws_ylog_lines;

namespace {

int sign(int v) { return (v > 0) - (v < 0); }
// Gives a result in [0, m) for positive m even when v is negative: floor_mod(-3, 16) is 13, where
// -3 % 16 alone is -3.
int floor_mod(int v, int m) { return ((v % m) + m) % m; }

// Rows with their count of non-blank cells, and the grid's total.
struct RowCounts {
  int count[32];
  int total;
};

// Row k is read at offset k * 32 because grids are stored 32 columns a row whatever their width,
// so cols and rows must not exceed 32.
RowCounts row_counts(const uint8_t *nonblank, int cols, int rows) {
  RowCounts rc = {};
  for (int k = 0; k < rows; k++) {
    for (int j = 0; j < cols; j++) rc.count[k] += nonblank[k * 32 + j];
    rc.total += rc.count[k];
  }
  return rc;
}

// The row with the most non-blank cells among rows holding at least 5 (a
// later row wins a tie), else the last row with any; -1 for an empty grid.
int deck_row(const RowCounts &rc, int rows) {
  // The >= against best makes a later row win a tie: counts {6, 3, 6} give row 2; counts {0, 2,
  // 1}, none reaching 5, also give row 2 as the last non-empty row.
  int deck = -1, best = -1;
  for (int k = 0; k < rows; k++)
    if (rc.count[k] >= 5 && rc.count[k] >= best) deck = k, best = rc.count[k];
  if (deck >= 0) return deck;
  for (int k = rows - 1; k >= 0; k--)
    if (rc.count[k] > 0) return k;
  return -1;
}

// Divides by the total, so the grid must hold a non-blank cell; estimate_motion only calls it when
// both totals exceed 7. Counts {0, 4, 4} give (24 + 8) / 16 = 2, so 1.5 rounds up.
int centre_row(const RowCounts &rc, int rows) {
  long weighted = 0;
  for (int k = 0; k < rows; k++) weighted += (long)k * rc.count[k];
  return (int)((2 * weighted + rc.total) / (2 * rc.total));  // nearest whole row
}

struct Score {
  int score, counted;
};

// Compares current rows k with previous rows k + shift over world columns
// [lo, hi): a previous non-blank cell scores 2 against a non-blank current
// cell with the same entry, 1 against another non-blank one; cells where
// either side is non-blank are counted.
Score compare(const WsShadowLayer &L, const WsShadowGrid &g, int shift, int lo, int hi) {
  // Only rows whose shifted partner lies inside the previous grid take part, and [lo, hi) must lie
  // inside both grids' column spans so cj and pj stay within 0-31. A cell non-blank on one side
  // only is counted but adds nothing to the score.
  Score s = {0, 0};
  for (int k = 0; k < g.rows; k++) {
    const int pk = k + shift;
    if (pk < 0 || pk >= L.prevRows) continue;
    for (int w = lo; w < hi; w++) {
      const int cj = w - g.col0, pj = w - L.prevCol0;
      const bool pn = L.prevNonblank[pk * 32 + pj], cn = g.nonblank[k * 32 + cj];
      if (pn || cn) s.counted++;
      if (pn && cn) s.score += g.entry[k * 32 + cj] == L.prevEntries[pk * 32 + pj] ? 2 : 1;
    }
  }
  return s;
}

struct Votes {
  // apply and each vote except est and world_dty is -1, 0 or 1; est is a row shift of -8 to 8.
  // best and id stay -1 when no shift had 16 counted cells.
  int est = 0, mass = 0, reveal = 0, deck_d = 0, world_dty = 0, apply = 0;
  int ldeck = -1, best = -1, id = -1;
  bool wrap = false;
};

// Gathers several independent signs of vertical motion and picks one into apply, in priority
// order: deck row move, row-mass match, revealed edge rows, best entry-match shift, then the
// module's world row change. t is the tile size in pixels, r0 the layer's world tile row.
Votes estimate_motion(const WsShadowLayer &L, const WsShadowGrid &g, int t, int r0) {
  Votes v;
  const RowCounts cur = row_counts(g.nonblank, g.cols, g.rows);
  v.ldeck = deck_row(cur, g.rows);
  if (L.historyValid) {
    const int d = r0 - L.historyRow;
    // Change of the module's world tile row since the last commit; a jump beyond 8 rows is
    // ignored.
    v.world_dty = d >= -8 && d <= 8 ? d : 0;
  }
  // Without a previous grid only ldeck and world_dty are known, so only world_dty can set apply.
  if (!L.prevValid) return v;
  const RowCounts prev = row_counts(L.prevNonblank, L.prevCols, L.prevRows);
  const int pf = floor_mod(L.prevScrollY, t), cf = floor_mod(L.scrollY, t);
  // True when the fine vertical scroll moved between a tile's first three and last three pixels,
  // e.g. 6 to 1 with t = 8. While it is set, only world_dty can become apply.
  v.wrap = (pf >= t - 3 && cf <= 2) || (cf >= t - 3 && pf < 3);
  const int pdeck = deck_row(prev, L.prevRows);
  // +1 when the deck row now sits higher on screen than before, matching apply_step's K = 1, where
  // row k takes the old row k + 1.
  v.deck_d = pdeck >= 0 && v.ldeck >= 0 ? sign(pdeck - v.ldeck) : 0;

  // lo and hi bound the world columns both grids cover.
  const int lo = L.prevCol0 > g.col0 ? L.prevCol0 : g.col0;
  const int hi = g.col0 + g.cols < L.prevCol0 + L.prevCols ? g.col0 + g.cols : L.prevCol0 + L.prevCols;
  int best_shift = 0;
  // Entry matching needs at least 4 shared columns, and a shift counting fewer than 16 cells is
  // skipped.
  if (hi - lo >= 4) {
    for (int s = -8; s <= 8; s++) {
      const Score sc = compare(L, g, s, lo, hi);
      if (sc.counted < 16) continue;
      if (sc.score > v.best) v.best = sc.score, best_shift = s;
      if (s == 0) v.id = sc.score;
    }
    // A shift wins only by beating the unshifted score by at least 2: with id = 20, a best of 21
    // at shift 2 leaves est 0, a best of 22 sets est to 2.
    if (v.best >= 0 && best_shift != 0 && (v.id < 0 || v.best >= v.id + 2)) v.est = best_shift;
  }

  // For each shift, sums the smaller of the paired rows' counts; a shift must beat the unshifted
  // sum by 3 to vote.
  if (cur.total >= 8 && prev.total >= 8) {
    int best_sum = -1, mass_shift = 0, sum0 = 0;
    for (int s = -8; s <= 8; s++) {
      int sum = 0;
      for (int k = 0; k < g.rows; k++) {
        const int pk = k + s;
        if (pk >= 0 && pk < L.prevRows) sum += prev.count[pk] < cur.count[k] ? prev.count[pk] : cur.count[k];
      }
      if (sum > best_sum) best_sum = sum, mass_shift = s;
      if (s == 0) sum0 = sum;
    }
    if (best_sum >= sum0 + 3) v.mass = sign(mass_shift);
  }

  // Stricter than est: a shifted match must beat the unshifted one by more than 2, unless matching
  // gave no score.
  const bool reveal_allowed = v.best < 0 || v.id < 0 || v.best > v.id + 2;
  if (reveal_allowed && cur.total > 7 && prev.total > 7) {
    const int ctop = cur.count[0] + cur.count[1], ptop = prev.count[0] + prev.count[1];
    const int cbot = cur.count[g.rows - 2] + cur.count[g.rows - 1];
    const int pbot = L.prevRows >= 2 ? prev.count[L.prevRows - 2] + prev.count[L.prevRows - 1] : 0;
    // Newly filled top rows vote -1 and newly filled bottom rows +1; otherwise the vote follows
    // the move of the centre row.
    if (ctop >= ptop + 2 && ctop >= 3) v.reveal = -1;
    else if (cbot >= pbot + 2 && cbot >= 3) v.reveal = 1;
    else v.reveal = sign(centre_row(prev, L.prevRows) - centre_row(cur, g.rows));
  }

  // wrap blocks the first four votes; rejectEastEcho blocks reveal, est and world_dty.
  if (!v.wrap && v.deck_d) v.apply = v.deck_d;
  else if (v.mass && !v.wrap) v.apply = v.mass;
  else if (v.reveal && !v.wrap && !L.rejectEastEcho) v.apply = v.reveal;
  else if (v.est && !v.wrap && !L.rejectEastEcho) v.apply = sign(v.est);
  else if (v.world_dty && !L.rejectEastEcho) {
    // The module's own vertical motion, checked against the view's first four
    // world columns when the previous grid covered them.
    const int c0 = g.col0;
    // When the previous grid covered the view's first four world columns, the module's motion is
    // taken only if the unshifted comparison counts under 16 cells or the moved comparison counts
    // 16 and scores higher.
    if (L.prevCol0 <= c0 && c0 + 4 <= L.prevCol0 + L.prevCols && g.cols >= 4) {
      const Score moved = compare(L, g, v.world_dty, c0, c0 + 4);
      const Score still = compare(L, g, 0, c0, c0 + 4);
      if (still.counted < 16 || (moved.counted >= 16 && moved.score > still.score)) v.apply = sign(v.world_dty);
    } else {
      v.apply = sign(v.world_dty);
    }
  }
  return v;
}

// Zero or a negative count keeps 12 columns.
int west_keep(const WsShadowLayer &L) { return L.westKeep <= 0 ? 12 : L.westKeep; }

// Blank entries are not stored, so the cell keeps its former state.
void write_cell(WsShadowLayer &L, long x, int row, uint16_t entry) {
  if (ws_blank_entry(entry)) return;
  ws_store(L, ws_cell((unsigned)x, (unsigned)row), entry);
}

bool usable_grid_cell(const WsShadowGrid &g, int row, int col) {
  return g.nonblank[row * 32 + col] && !ws_blank_entry(g.entry[row * 32 + col]);
}

// Reflects a column west of the grid across its left edge, clamped: with col0 = 100 and 32
// columns, x = 99 gives 0, x = 95 gives 4, x = 60 gives 39 clamped to 31.
int mirrored_column(const WsShadowGrid &g, long x) {
  long o = g.col0 - 1 - x;
  return (int)(o < 0 ? 0 : o > g.cols - 1 ? g.cols - 1 : o);
}

// Moves the kept west columns by K screen rows and fills the rows the move
// opened.
void apply_step(WsShadowLayer &L, const WsShadowGrid &g, int K) {
  // Each kept column is copied first so the shift never reads its own output. K is always -1 or 1
  // from the frame step: with K = 1 and 28 rows, rows 0-26 take rows 1-27 and row 27 opens.
  const int R = g.rows, W = west_keep(L);
  for (long x = (long)g.col0 - W; x < g.col0; x++) {
    if (x < 0 || x > 4095) continue;
    uint16_t entry[32];
    bool valid[32], guessed[32];
    for (int k = 0; k < R; k++) {
      const uint32_t c = ws_cell((unsigned)x, (unsigned)k);
      entry[k] = L.world[c], valid[k] = ws_valid(L, c), guessed[k] = L.guess[c >> 3] >> (c & 7) & 1;
    }
    bool any = false;
    for (int k = 0; k < R; k++) {
      const int from = k + K;
      const bool keep = from >= 0 && from < R && valid[from];
      const uint32_t c = ws_cell((unsigned)x, (unsigned)k);
      if (keep) L.world[c] = entry[from];
      ws_set_bit(L.valid, c, keep);
      ws_set_bit(L.guess, c, keep && guessed[from]);
      any |= keep;
    }
    // A column with nothing remembered stays empty instead of being filled from the grid.
    if (!any) continue;
    const int first = K < 0 ? 0 : R - K, last = K < 0 ? -K - 1 : R - 1;
    const int col = mirrored_column(g, x);
    for (int k = first; k <= last; k++) {
      if (ws_valid(L, ws_cell((unsigned)x, (unsigned)k))) continue;
      if (usable_grid_cell(g, k, col)) {
        write_cell(L, x, k, g.entry[k * 32 + col]);
        continue;
      }
      // The nearest remembered cell of the column beyond the opened rows.
      const int start = K > 0 ? R - K - 1 : -K, step = K > 0 ? -1 : 1;
      for (int r = start; r >= 0 && r < R; r += step) {
        const uint32_t c = ws_cell((unsigned)x, (unsigned)r);
        if (ws_valid(L, c)) {
          write_cell(L, x, k, L.world[c]);
          break;
        }
      }
    }
  }
}

// Extends each kept west column up and down from the visible grid column
// that matches it best.
void extend_west(WsShadowLayer &L, const WsShadowGrid &g) {
  // f and e are the first and last remembered non-blank rows; top and bottom hold their entries.
  const int R = g.rows, W = west_keep(L);
  for (long x = (long)g.col0 - W; x < g.col0; x++) {
    if (x < 0 || x > 4095) continue;
    auto usable = [&](int row, uint16_t *out) {
      const uint32_t c = ws_cell((unsigned)x, (unsigned)row);
      if (!ws_valid(L, c) || ws_blank_entry(L.world[c])) return false;
      if (out) *out = L.world[c];
      return true;
    };
    int f = -1, e = -1;
    uint16_t top = 0, bottom = 0;
    for (int k = 0; k < R; k++)
      if (usable(k, f < 0 ? &top : nullptr)) {
        if (f < 0) f = k;
        e = k;
      }
    if (f < 0) continue;
    usable(e, &bottom);
    int best = -1, best_col = 0;
    const int candidates = g.cols < 12 ? g.cols : 12;
    for (int k = 0; k < candidates; k++) {
      int score = 0;
      for (int row = f; row <= e; row++)
        if (usable(row, nullptr)) score += g.nonblank[row * 32 + k] ? 2 : -1;
      if (score > best) best = score, best_col = k;
    }
    const bool match = best >= 2;
    const int o = match ? best_col : mirrored_column(g, x);
    int q = -1, p = -1;
    for (int k = 0; k < R; k++)
      if (g.nonblank[k * 32 + o]) {
        if (q < 0) q = k;
        p = k;
      }
    // Never overwrites a valid cell; prefers the grid's entry and falls back to the edge entry
    // only while extending a match.
    auto fill = [&](int row, bool use_edge, uint16_t edge) {
      if (ws_valid(L, ws_cell((unsigned)x, (unsigned)row))) return;
      if (usable_grid_cell(g, row, o)) write_cell(L, x, row, g.entry[row * 32 + o]);
      else if (use_edge) write_cell(L, x, row, edge);
    };
    // When the matched column's content starts above the remembered span, rows q to f - 1 are
    // filled; otherwise rows above f fill only if the grid column is non-blank at f.
    const bool up_edge = match && q >= 0 && q < f;
    if (g.nonblank[f * 32 + o] || up_edge)
      for (int row = up_edge ? q : 0; row < f; row++) fill(row, up_edge, top);
    // With rejectEastEcho set, the column is extended upward only.
    if (!L.rejectEastEcho) {
      const bool down_edge = match && p > e;
      if (g.nonblank[e * 32 + o] || down_edge)
        for (int row = e + 1; row <= (down_edge ? p : R - 1); row++) fill(row, down_edge, bottom);
    }
  }
}

bool same_column(const WsShadowGrid &g, int a, int b) {
  for (int k = 0; k < g.rows; k++)
    if (g.entry[k * 32 + a] != g.entry[k * 32 + b] || g.nonblank[k * 32 + a] != g.nonblank[k * 32 + b])
      return false;
  return true;
}

// Records the history position, stores the grid into the world, saves it for the next frame's
// comparisons, then forgets cells just outside the kept span.
void commit(WsShadowLayer &L, const WsShadowGrid &g, int t, int r0) {
  const int R = g.rows, W = west_keep(L);
  L.historyRow = r0, L.historyCol = g.col0, L.historyValid = 1;
  for (int j = 0; j < g.cols; j++) {
    const long x = (long)g.col0 + j;
    if (x < 0 || x > 4095) continue;
    bool echo = false;
    // Grid columns 256 pixels or more into the view (j of 16 or more for 16-pixel tiles) that
    // repeat an earlier column exactly are marked invalid instead of stored.
    if (L.rejectEastEcho && j >= 256 / t)
      for (int i = 0; i < j && !echo; i++) echo = same_column(g, i, j);
    for (int k = 0; k < R; k++) {
      const uint32_t c = ws_cell((unsigned)x, (unsigned)k);
      if (echo) ws_set_bit(L.valid, c, false);
      else ws_store(L, c, g.entry[k * 32 + j]);
    }
  }
  // The whole 32 x 32 arrays are copied whatever the grid's size.
  std::memcpy(L.prevEntries, g.entry, sizeof L.prevEntries);
  std::memcpy(L.prevNonblank, g.nonblank, sizeof L.prevNonblank);
  L.prevCols = g.cols, L.prevRows = g.rows, L.prevCol0 = g.col0, L.prevScrollY = L.scrollY, L.prevValid = 1;
  // The history follows the view: columns just outside the kept span forget.
  const int east = L.eastKeep > 0 ? L.eastKeep : 0;
  const long keep_lo = (long)g.col0 - W, keep_hi = (long)g.col0 + g.cols + L.eastKeep - 1;
  // With col0 = 100, 32 columns, W = 12 and eastKeep 0, columns 88-131 are kept and columns 72-87
  // and 132-139 are cleared in rows 0 to R + 3.
  for (long x = (long)g.col0 - W - 16; x <= (long)g.col0 + g.cols + east + 7; x++) {
    if (x >= keep_lo && x <= keep_hi) continue;
    if (x < 0 || x > 4095) continue;
    for (int k = 0; k <= R + 3; k++) ws_set_bit(L.valid, ws_cell((unsigned)x, (unsigned)k), false);
  }
}

void log_votes(int layer, const WsShadowLayer &L, const Votes &v) {
  int &lines = g_ws_ylog_lines;
  // Silent unless the environment switch is on.
  if (lines >= 200 || !env_switch_on("HALVEX_WS_YLOG")) return;
  const bool quiet = !v.est && !v.mass && !v.reveal && !v.deck_d && !v.world_dty && !v.apply;
  if (lines >= 16 && quiet) return;
  lines++;
  (void)layer;
  std::fprintf(stderr,
               "[ws_ylog] est=%d mass=%d reveal=%d deck_d=%d world_dty=%d apply=%d ldeck=%d best=%d id=%d "
               "wy=%u sy=%u wrap=%d\n",
               v.est, v.mass, v.reveal, v.deck_d, v.world_dty, v.apply, v.ldeck, v.best, v.id, (unsigned)L.worldY,
               (unsigned)L.scrollY, v.wrap ? 1 : 0);
}

}  // namespace

// commit must come last because estimate_motion reads the previous grid and history row it leaves;
// apply_step shifts the kept columns before extend_west fills them from this frame's grid.
void ws_shadow_retained_frame(int layer, WsShadowLayer &L, const WsShadowGrid &g) {
  const int shift = ws_tile_shift(L), t = 1 << shift;
  const int r0 = L.worldY >> shift;
  const Votes v = estimate_motion(L, g, t, r0);
  log_votes(layer, L, v);
  if (v.apply) apply_step(L, g, v.apply);
  extend_west(L, g);
  commit(L, g, t, r0);
}
