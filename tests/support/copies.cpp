#include "copies.h"

#include "compose.h"

copies_t copies;

namespace {

void seen(const SDL_Rect *dst) {
  copies.count++;
  if (copies.record) copies.dst.push_back(dst ? *dst : SDL_Rect{});
}

// The copies of a frame the compositor draws are counted as if each had
// reached the renderer; the one copy that puts the frame on the window is
// not.
bool composed(const SDL_Rect &dst) {
  seen(&dst);
  return !copies.null;
}
[[maybe_unused]] const bool hooked = (cmp_seen = composed, true);

bool counted(SDL_Texture *t) { return !t || t != cmp_texture(); }

}  // namespace

extern "C" {
int __real_SDL_RenderCopy(SDL_Renderer *, SDL_Texture *, const SDL_Rect *, const SDL_Rect *);
int __real_SDL_RenderCopyEx(SDL_Renderer *, SDL_Texture *, const SDL_Rect *, const SDL_Rect *, double,
                            const SDL_Point *, SDL_RendererFlip);

int __wrap_SDL_RenderCopy(SDL_Renderer *r, SDL_Texture *t, const SDL_Rect *src, const SDL_Rect *dst) {
  if (counted(t)) seen(dst);
  return copies.null ? 0 : __real_SDL_RenderCopy(r, t, src, dst);
}

int __wrap_SDL_RenderCopyEx(SDL_Renderer *r, SDL_Texture *t, const SDL_Rect *src, const SDL_Rect *dst, double angle,
                            const SDL_Point *centre, SDL_RendererFlip flip) {
  seen(dst);
  return copies.null ? 0 : __real_SDL_RenderCopyEx(r, t, src, dst, angle, centre, flip);
}
}
