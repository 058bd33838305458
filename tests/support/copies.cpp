#include "copies.h"

copies_t copies;

namespace {

void seen(const SDL_Rect *dst) {
  copies.count++;
  if (copies.record) copies.dst.push_back(dst ? *dst : SDL_Rect{});
}

}  // namespace

extern "C" {
int __real_SDL_RenderCopy(SDL_Renderer *, SDL_Texture *, const SDL_Rect *, const SDL_Rect *);
int __real_SDL_RenderCopyEx(SDL_Renderer *, SDL_Texture *, const SDL_Rect *, const SDL_Rect *, double,
                            const SDL_Point *, SDL_RendererFlip);

int __wrap_SDL_RenderCopy(SDL_Renderer *r, SDL_Texture *t, const SDL_Rect *src, const SDL_Rect *dst) {
  seen(dst);
  return copies.null ? 0 : __real_SDL_RenderCopy(r, t, src, dst);
}

int __wrap_SDL_RenderCopyEx(SDL_Renderer *r, SDL_Texture *t, const SDL_Rect *src, const SDL_Rect *dst, double angle,
                            const SDL_Point *centre, SDL_RendererFlip flip) {
  seen(dst);
  return copies.null ? 0 : __real_SDL_RenderCopyEx(r, t, src, dst, angle, centre, flip);
}
}
