// The on-screen display laid over a presented frame: the status and message
// image at the top left, the volume bar at the right edge, and the dimming of
// a paused picture. Each goes into the renderer's target and, while the frame
// goes out with an HD mode-7 picture, into the HD overlay plane as well: the
// GPU redraws every mode-7 line from the HD frame, so whatever was drawn into
// the target there would not be seen.
#pragma once
#include <cstdint>

struct SnesHdFrame;

// Opens the HD overlay plane for one presentation: width x height pixels
// filled from the frame's per-line overlay planes. False (and the plane stays
// closed) when the frame does not have exactly that size or the plane cannot
// be allocated; that presentation then goes out without an HD picture.
bool HdOsdBegin(const SnesHdFrame *frame, int width, int height);
// The open plane (rows width pixels apart), or null.
const uint32_t *HdOsdPlane(void);
void HdOsdEnd(void);
void HdOsdFree(void);
// Blends a rectangle of a straight-alpha ARGB image, scaled from sw x sh to
// w x h at (x, y), into the open plane (premultiplied, as the HD frame keeps
// its overlays); nothing while the plane is closed.
void HdOsdRect(const uint32_t *pixels, int sw, int sh, int x, int y, int w, int h, int tw, int th);

// Lays the OSD's images over a target; divisor 2 halves them.
void ComposeOsd(uint32_t *target, int pitch, int width, int height, int divisor);
// Covers the target, and the open plane, with black at alpha 159.
void DimPicture(uint32_t *target, int pitch, int width, int height);
