// The game view's frames on the software renderer, composed by the program
// itself: the copies of a frame are recorded, blended band by band into a
// window-sized frame by a few worker threads with the renderer's own
// rounding, and put on the window with one upload and one plain copy. A
// frame holding a copy the compositor cannot reproduce exactly (turned,
// flipped, scaled or faded) is drawn copy by copy through the renderer, as
// without it. Called on the main thread only; the workers touch only CPU
// buffers, never SDL.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A copy of a texture's rectangle onto the window, as the renderer is asked
// for it, with the texture's pixels as the compositor reads them.
struct cmp_copy_t {
  SDL_Texture *tex;
  SDL_Rect src, dst;
  double angle;  // degrees, about the destination's centre
  SDL_RendererFlip flip;
  uint8_t alpha;  // the texture's alpha modulation for this copy
  bool plain;     // copied without blending (a source of opaque pixels only)
  // ARGB8888, w x h without gaps; none when the texture has no CPU copy.
  const uint32_t *px;
  int w, h;
  const uint16_t *runs;  // cmp_runs of px, or none: opaque copied, else blended
  bool opaque;           // every pixel of px is opaque
};

// Off, every frame is drawn copy by copy through the renderer (for tests
// and the benchmark).
extern bool cmp_on;
// Told of every copy a composed frame holds, in order, once the frame is
// composed; returning false leaves the frame undrawn (a test's null
// renderer). None by default.
extern bool (*cmp_seen)(const SDL_Rect &dst);

// Frames ended by cmp_end: composed, or replayed through the renderer.
struct cmp_stats_t {
  int64_t composed = 0, replayed = 0;
};
extern cmp_stats_t cmp_stats;

// Starts recording a frame's copies when the compositor can draw on the
// window as it stands (the software renderer, no target, no scale, viewport
// or clip narrower than the window, and a blend it reproduces); false
// otherwise, and copies go to the renderer. covered: every window pixel
// will be painted opaque by the frame, so what lies under it does not show.
bool cmp_begin(bool covered);
// Records c, or copies in order, when a frame is being recorded; false
// otherwise.
bool cmp_record(const cmp_copy_t &c);
bool cmp_record(const std::vector<cmp_copy_t> &copies);
// Sends c to the renderer, restoring the texture's blend and alpha after.
void cmp_issue(const cmp_copy_t &c);
// Ends the recorded frame: composed onto the window, or replayed through
// the renderer when one of its copies cannot be composed.
void cmp_end();
// Joins the workers and frees the window-sized texture; before the
// renderer goes, and at exit.
void cmp_stop();
// The texture composed frames reach the window through, or none.
SDL_Texture *cmp_texture();
// The threads that compose a frame: the workers and the main thread.
int cmp_threads();
// Runs f(0) to f(n - 1) on those threads, in no set order, and returns
// when all are done. f touches CPU data only, never SDL.
void cmp_parallel(int n, const std::function<void(int)> &f);

// The renderer's blend of n ARGB8888 pixels over n window pixels:
// alpha 0 keeps the window's, 255 takes the source's, anything else gives
// each colour channel (s * a >> 8) + (d * (255 - a) >> 8).
void cmp_blend(uint32_t *dst, const uint32_t *src, size_t n);
// For each pixel of a w x h ARGB8888 picture, what follows it on its row:
// the length of the run it starts (at most CMP_RUN_MAX, never past the row)
// << 2 | its kind. Short runs of transparent or opaque pixels join the
// blended runs around them.
enum { CMP_SKIP = 0, CMP_COPY = 1, CMP_BLEND = 2 };
constexpr int CMP_RUN_MAX = 16383;
std::vector<uint16_t> cmp_runs(const uint32_t *px, int w, int h);
