// The software renderer's frames of the game view, composed by the program.
#include "compose.h"

#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "main.h"

bool cmp_on = true;
bool (*cmp_seen)(const SDL_Rect &dst) = nullptr;
cmp_stats_t cmp_stats;

namespace {

// The window's layout the compositor writes: the one of X11's and the
// headless driver's windows, and of the frame texture.
constexpr uint32_t WINDOW_FORMAT = SDL_PIXELFORMAT_RGB888;
// Transparent or opaque runs shorter than this are blended with their
// neighbours: a call per run would cost more than the blend.
constexpr int MIN_RUN = 8;
constexpr int MAX_THREADS = 8;

uint32_t blend1(uint32_t d, uint32_t s) {
  uint32_t a = s >> 24;
  if (a == 0) return d;
  if (a == 255) return s;
  uint32_t r = 0;
  for (int k = 0; k < 32; k += 8) r |= (((s >> k & 255) * a >> 8) + ((d >> k & 255) * (255 - a) >> 8)) << k;
  return r;
}

// Eight pixels an instruction where the processor has AVX2; the same
// arithmetic as below, lane by lane.
__attribute__((target("avx2"))) size_t blend8(uint32_t *dst, const uint32_t *src, size_t n) {
  size_t i = 0;
  const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16(255), opaque = _mm256_set1_epi32(255);
  for (; i + 8 <= n; i += 8) {
    __m256i s = _mm256_loadu_si256((const __m256i *)(src + i)), d = _mm256_loadu_si256((const __m256i *)(dst + i));
    __m256i a = _mm256_srli_epi32(s, 24);
    __m256i a2 = _mm256_or_si256(a, _mm256_slli_epi32(a, 16));
    __m256i al = _mm256_unpacklo_epi32(a2, a2), ah = _mm256_unpackhi_epi32(a2, a2);
    __m256i lo = _mm256_add_epi16(
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), al), 8),
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(full, al)), 8));
    __m256i hi = _mm256_add_epi16(
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), ah), 8),
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(full, ah)), 8));
    __m256i mixed = _mm256_packus_epi16(lo, hi);
    __m256i none = _mm256_cmpeq_epi32(a, zero), all = _mm256_cmpeq_epi32(a, opaque);
    __m256i r = _mm256_blendv_epi8(_mm256_blendv_epi8(mixed, d, none), s, all);
    _mm256_storeu_si256((__m256i *)(dst + i), r);
  }
  return i;
}

bool has_avx2() {
  static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return yes;
}

// The blend of cmp_blend; avx2: the processor has AVX2.
inline void blend(uint32_t *dst, const uint32_t *src, size_t n, bool avx2) {
  size_t i = n >= 8 && avx2 ? blend8(dst, src, n) : 0;
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), opaque = _mm_set1_epi32(255);
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_loadu_si128((const __m128i *)(src + i)), d = _mm_loadu_si128((const __m128i *)(dst + i));
    __m128i a = _mm_srli_epi32(s, 24);
    __m128i a2 = _mm_or_si128(a, _mm_slli_epi32(a, 16));  // the alpha in both halves
    __m128i al = _mm_unpacklo_epi32(a2, a2), ah = _mm_unpackhi_epi32(a2, a2);
    __m128i lo = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), al), 8),
                               _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, al)), 8));
    __m128i hi = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), ah), 8),
                               _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, ah)), 8));
    __m128i mixed = _mm_packus_epi16(lo, hi);
    __m128i none = _mm_cmpeq_epi32(a, zero), all = _mm_cmpeq_epi32(a, opaque);
    __m128i r = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(none, all), mixed),
                             _mm_or_si128(_mm_and_si128(none, d), _mm_and_si128(all, s)));
    _mm_storeu_si128((__m128i *)(dst + i), r);
  }
  for (; i < n; i++) dst[i] = blend1(dst[i], src[i]);
}

// Copies n pixels: a row of a tile is a few dozen, too few for a call.
inline void copy(uint32_t *d, const uint32_t *s, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_si128((__m128i *)(d + i), _mm_loadu_si128((const __m128i *)(s + i)));
  for (; i < n; i++) d[i] = s[i];
}

// One frame's work: the recorded copies, split by the bands of rows they
// reach; each band is composed by one thread and put into the texture.
struct job_t {
  const std::vector<cmp_copy_t> *copies;
  const std::vector<std::vector<uint32_t>> *bands;
  int band_h;
  uint32_t *frame;
  int w, h;
  uint8_t *out;  // the locked texture
  int out_pitch;
  bool avx2;
};

void blit_row(uint32_t *d, const uint32_t *s, const uint16_t *runs, bool opaque, int n, bool avx2) {
  if (!runs) {
    if (opaque) memcpy(d, s, (size_t)n * 4);
    else blend(d, s, (size_t)n, avx2);
    return;
  }
  for (int i = 0; i < n;) {
    int len = std::min(runs[i] >> 2, n - i);
    switch (runs[i] & 3) {
      case CMP_COPY: copy(d + i, s + i, len); break;
      case CMP_BLEND: blend(d + i, s + i, (size_t)len, avx2); break;
      default: break;
    }
    i += len;
  }
}

// A copy's part inside a band: window columns x0 to x1, rows y0 to y1,
// from source pixel (sx, sy); empty when x0 >= x1 or y0 >= y1.
struct part_t {
  int64_t x0, x1, y0, y1;
  size_t sx, sy;
};

part_t part(const cmp_copy_t &c, int w, int top, int bottom) {
  part_t p;
  p.x0 = std::max<int64_t>(c.dst.x, 0), p.x1 = std::min<int64_t>((int64_t)c.dst.x + c.dst.w, w);
  p.y0 = std::max<int64_t>(c.dst.y, top), p.y1 = std::min<int64_t>((int64_t)c.dst.y + c.dst.h, bottom);
  p.sx = (size_t)(c.src.x + (p.x0 - c.dst.x)), p.sy = (size_t)(c.src.y + (p.y0 - c.dst.y));
  return p;
}

// Rows of bits, one per window pixel of a band.
struct bits_t {
  size_t words;
  std::vector<uint64_t> w;
  uint64_t mask(int64_t a, int64_t b, int64_t k) const {  // bits a to b of word k
    int64_t lo = std::max(a - 64 * k, (int64_t)0), hi = std::min(b - 64 * k, (int64_t)64);
    uint64_t upto = hi == 64 ? ~0ull : (1ull << hi) - 1;
    return upto & ~((1ull << lo) - 1);
  }
  bool all(int64_t row, int64_t a, int64_t b) const {
    const uint64_t *r = &w[(size_t)row * words];
    for (int64_t k = a / 64; k <= (b - 1) / 64; k++)
      if ((r[k] & mask(a, b, k)) != mask(a, b, k)) return false;
    return true;
  }
  void set(int64_t row, int64_t a, int64_t b) {
    uint64_t *r = &w[(size_t)row * words];
    for (int64_t k = a / 64; k <= (b - 1) / 64; k++) r[k] |= mask(a, b, k);
  }
};

// Marks the rows of each copy of a band that copies after it paint over
// with opaque pixels whole (walking the copies from the last): drawing
// them would change no pixel of the frame. skip gets one flag a row, copy
// after copy.
void hidden_rows(const job_t &j, const std::vector<uint32_t> &band, int top, int bottom, std::vector<uint8_t> &skip,
                 std::vector<size_t> &first, bits_t &cover) {
  first.assign(band.size() + 1, 0);
  for (size_t n = 0; n < band.size(); n++) {
    part_t p = part((*j.copies)[band[n]], j.w, top, bottom);
    first[n + 1] = first[n] + (size_t)std::max<int64_t>(p.x0 < p.x1 ? p.y1 - p.y0 : 0, 0);
  }
  skip.assign(first.back(), 0);
  cover.words = ((size_t)j.w + 63) / 64;
  cover.w.assign(cover.words * (size_t)(bottom - top), 0);
  for (size_t n = band.size(); n-- > 0;) {
    const cmp_copy_t &c = (*j.copies)[band[n]];
    part_t p = part(c, j.w, top, bottom);
    if (p.x0 >= p.x1 || p.y0 >= p.y1) continue;
    for (int64_t y = p.y0; y < p.y1; y++) {
      int64_t row = y - top;
      if (cover.all(row, p.x0, p.x1)) {
        skip[first[n] + (size_t)(y - p.y0)] = 1;
        continue;
      }
      if (!c.runs) {
        if (c.opaque) cover.set(row, p.x0, p.x1);
        continue;
      }
      const uint16_t *runs = c.runs + (p.sy + (size_t)(y - p.y0)) * (size_t)c.w + p.sx;
      for (int64_t i = 0, n = p.x1 - p.x0; i < n;) {
        int64_t len = std::min<int64_t>(runs[i] >> 2, n - i);
        if ((runs[i] & 3) == CMP_COPY) cover.set(row, p.x0 + i, p.x0 + i + len);
        i += len;
      }
    }
  }
}

void compose_band(const job_t &j, int b) {
  int top = b * j.band_h, bottom = std::min(j.h, top + j.band_h);
  const std::vector<uint32_t> &band = (*j.bands)[(size_t)b];
  thread_local std::vector<uint8_t> skip;
  thread_local std::vector<size_t> first;
  thread_local bits_t cover;
  hidden_rows(j, band, top, bottom, skip, first, cover);
  for (size_t n = 0; n < band.size(); n++) {
    const cmp_copy_t &c = (*j.copies)[band[n]];
    part_t p = part(c, j.w, top, bottom);
    if (p.x0 >= p.x1 || p.y0 >= p.y1) continue;
    for (int64_t y = p.y0; y < p.y1; y++) {
      if (skip[first[n] + (size_t)(y - p.y0)]) continue;
      size_t at = (p.sy + (size_t)(y - p.y0)) * (size_t)c.w + p.sx;
      blit_row(j.frame + (size_t)y * (size_t)j.w + (size_t)p.x0, c.px + at, c.runs ? c.runs + at : nullptr,
               c.opaque, (int)(p.x1 - p.x0), j.avx2);
    }
  }
  for (int y = top; y < bottom; y++)
    memcpy(j.out + (size_t)y * (size_t)j.out_pitch, j.frame + (size_t)y * (size_t)j.w, (size_t)j.w * 4);
}

// Tasks 0 to count - 1, taken in turn by every thread that runs the job.
struct tasks_t {
  const std::function<void(int)> *f;
  int count;
  std::atomic<int> next{0};
};

void run_tasks(tasks_t &j) {
  for (int i; (i = j.next.fetch_add(1)) < j.count;) (*j.f)(i);
}

// Worker threads, started on first use and joined by cmp_stop. Each job is
// handed out under the lock; its tasks are taken from the job's counter.
struct pool_t {
  std::vector<std::thread> threads;
  std::mutex m;
  std::condition_variable wake, idle;
  tasks_t *work = nullptr;
  uint64_t job = 0;
  int busy = 0;
  bool stop = false;

  // seen: the last job handed out before the worker started.
  void worker(uint64_t seen) {
    for (;;) {
      tasks_t *j;
      {
        std::unique_lock<std::mutex> l(m);
        wake.wait(l, [&] { return stop || job != seen; });
        if (stop) return;
        seen = job;
        j = work;
      }
      run_tasks(*j);
      std::lock_guard<std::mutex> l(m);
      if (--busy == 0) idle.notify_one();
    }
  }

  void run(tasks_t &j) {
    {
      std::lock_guard<std::mutex> l(m);
      work = &j;
      job++;
      busy = (int)threads.size();
    }
    wake.notify_all();
    run_tasks(j);
    std::unique_lock<std::mutex> l(m);
    idle.wait(l, [&] { return busy == 0; });
    work = nullptr;
  }

  // Threads the system refuses are done without: the main thread and the
  // workers made so far compose every band anyway.
  void start(int n) {
    stop = false;
    try {
      for (int i = 0; i < n; i++) threads.emplace_back([this, seen = job] { worker(seen); });
    } catch (const std::system_error &) {
    }
  }

  // Also at exit, should nobody have stopped them.
  ~pool_t() { join(); }

  void join() {
    {
      std::lock_guard<std::mutex> l(m);
      stop = true;
    }
    wake.notify_all();
    for (std::thread &t : threads) t.join();
    threads.clear();
  }
};

// The threads a frame is composed on: the processors this process may
// run on, at most MAX_THREADS.
int thread_count() {
  cpu_set_t set;
  int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp(n, 1, MAX_THREADS);
}

struct state_t {
  bool recording = false, covered = false;
  std::vector<cmp_copy_t> copies;
  std::vector<std::vector<uint32_t>> bands;
  // The window texture, of the renderer it was made for.
  SDL_Renderer *renderer = nullptr;
  SDL_Texture *tex = nullptr;
  int w = 0, h = 0;
  std::vector<uint32_t> frame;
  pool_t pool;
  bool started = false;
};
state_t st;

// Whether SDL blends ARGB8888 onto the window's layout as cmp_blend does
// (the software renderer copies through SDL's surface blits): a table of
// every alpha over mixed colours is blended and compared. SDL's blend
// routine depends on the processor, so this is asked, not assumed.
bool blend_matches() {
  constexpr int N = 256;
  SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, N, N, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface *d = SDL_CreateRGBSurfaceWithFormat(0, N, N, 32, WINDOW_FORMAT);
  std::vector<uint32_t> src((size_t)N * N), dst((size_t)N * N);
  bool ok = s && d && s->pitch == N * 4 && d->pitch == N * 4 && SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND) == 0;
  if (ok) {
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8 ^ seed << 13; };
    for (int i = 0; i < N * N; i++) {
      src[(size_t)i] = (uint32_t)(i % N) << 24 | (next() & 0xFFFFFF);
      dst[(size_t)i] = next() & 0xFFFFFF;
    }
    memcpy(s->pixels, src.data(), src.size() * 4);
    memcpy(d->pixels, dst.data(), dst.size() * 4);
    ok = SDL_BlitSurface(s, nullptr, d, nullptr) == 0;
  }
  if (ok) {
    cmp_blend(dst.data(), src.data(), dst.size());
    const uint32_t *got = (const uint32_t *)d->pixels;
    for (size_t i = 0; i < dst.size() && ok; i++) ok = ((dst[i] ^ got[i]) & 0xFFFFFF) == 0;
  }
  SDL_FreeSurface(s);
  SDL_FreeSurface(d);
  return ok;
}

// The window's size when the compositor can draw on it as it stands.
bool window_fits(int &w, int &h) {
  SDL_RendererInfo info;
  if (!main_renderer || !main_window || SDL_GetRendererInfo(main_renderer, &info) != 0 ||
      !(info.flags & SDL_RENDERER_SOFTWARE) || SDL_GetRenderTarget(main_renderer) ||
      SDL_GetWindowPixelFormat(main_window) != WINDOW_FORMAT ||
      SDL_GetRendererOutputSize(main_renderer, &w, &h) != 0 || w <= 0 || h <= 0)
    return false;
  float sx, sy;
  int lw, lh;
  SDL_Rect view, clip;
  SDL_RenderGetScale(main_renderer, &sx, &sy);
  SDL_RenderGetLogicalSize(main_renderer, &lw, &lh);
  SDL_RenderGetViewport(main_renderer, &view);
  SDL_RenderGetClipRect(main_renderer, &clip);
  bool clipped = SDL_RenderIsClipEnabled(main_renderer) &&
                 (clip.x > 0 || clip.y > 0 || (int64_t)clip.x + clip.w < w || (int64_t)clip.y + clip.h < h);
  return sx == 1 && sy == 1 && lw == 0 && lh == 0 && view.x == 0 && view.y == 0 && view.w == w && view.h == h &&
         !clipped;
}

// The texture the frame goes through, for this renderer and size.
bool window_texture(int w, int h) {
  if (st.renderer != main_renderer) {
    // Made for a renderer that went: the texture went with it.
    st.tex = nullptr;
    st.renderer = main_renderer;
  }
  static const bool exact = blend_matches();
  if (!exact) return false;
  if (st.tex && st.w == w && st.h == h) return true;
  if (st.tex) SDL_DestroyTexture(st.tex);
  st.tex = SDL_CreateTexture(main_renderer, WINDOW_FORMAT, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!st.tex) return false;
  SDL_SetTextureBlendMode(st.tex, SDL_BLENDMODE_NONE);
  st.w = w, st.h = h;
  st.frame.assign((size_t)w * (size_t)h, 0);
  return true;
}

bool composable(const cmp_copy_t &c) {
  return c.px && c.angle == 0 && c.flip == SDL_FLIP_NONE && c.alpha == 255 && c.src.w == c.dst.w &&
         c.src.h == c.dst.h && c.src.x >= 0 && c.src.y >= 0 && c.src.w > 0 && c.src.h > 0 &&
         (int64_t)c.src.x + c.src.w <= c.w && (int64_t)c.src.y + c.src.h <= c.h;
}

// The recorded frame, copy by copy through the renderer.
void replay() {
  for (const cmp_copy_t &c : st.copies) cmp_issue(c);
}

// False when the renderer would not lend the window or the texture: the
// frame is then replayed.
bool compose(bool covered) {
  int w = st.w, h = st.h;
  // What lies under the frame shows through its see-through pixels.
  if (!covered && SDL_RenderReadPixels(main_renderer, nullptr, WINDOW_FORMAT, st.frame.data(), w * 4) != 0) {
    replay();
    return false;
  }
  int threads = cmp_threads();
  // A few bands a thread, so that a busy band does not hold the others up.
  int nb = std::min(h, 4 * threads), bh = (h + nb - 1) / nb;
  nb = (h + bh - 1) / bh;
  st.bands.resize((size_t)nb);
  for (std::vector<uint32_t> &b : st.bands) b.clear();
  for (size_t i = 0; i < st.copies.size(); i++) {
    const SDL_Rect &d = st.copies[i].dst;
    int64_t y0 = std::max<int64_t>(d.y, 0), y1 = std::min<int64_t>((int64_t)d.y + d.h, h);
    if (y0 >= y1 || d.x >= w || (int64_t)d.x + d.w <= 0) continue;
    for (int64_t b = y0 / bh; b <= (y1 - 1) / bh; b++) st.bands[(size_t)b].push_back((uint32_t)i);
  }
  void *out;
  int pitch;
  if (SDL_LockTexture(st.tex, nullptr, &out, &pitch) != 0) {
    replay();
    return false;
  }
  job_t j{&st.copies, &st.bands, bh, st.frame.data(), w, h, (uint8_t *)out, pitch, has_avx2()};
  cmp_parallel(nb, [&](int b) { compose_band(j, b); });
  SDL_UnlockTexture(st.tex);
  SDL_RenderCopy(main_renderer, st.tex, nullptr, nullptr);
  return true;
}

}  // namespace

int cmp_threads() { return thread_count(); }

void cmp_parallel(int n, const std::function<void(int)> &f) {
  if (!st.started) {
    int threads = cmp_threads();
    if (threads > 1) st.pool.start(threads - 1);
    st.started = true;
  }
  tasks_t j{&f, n};
  if (st.pool.threads.empty()) run_tasks(j);
  else st.pool.run(j);
}

SDL_Texture *cmp_texture() { return st.tex; }

void cmp_blend(uint32_t *dst, const uint32_t *src, size_t n) { blend(dst, src, n, has_avx2()); }

std::vector<uint16_t> cmp_runs(const uint32_t *px, int w, int h) {
  std::vector<uint16_t> runs((size_t)std::max(w, 0) * (size_t)std::max(h, 0));
  std::vector<uint8_t> kind((size_t)std::max(w, 0));
  for (int y = 0; y < h; y++) {
    const uint32_t *row = px + (size_t)y * (size_t)w;
    auto of = [](uint32_t p) { return p >> 24 == 0 ? CMP_SKIP : p >> 24 == 255 ? CMP_COPY : CMP_BLEND; };
    // Runs of one kind; the short ones are blended.
    for (int x = 0; x < w;) {
      int k = of(row[x]), e = x + 1;
      while (e < w && of(row[e]) == k) e++;
      std::fill(kind.begin() + x, kind.begin() + e, (uint8_t)(e - x < MIN_RUN ? CMP_BLEND : k));
      x = e;
    }
    uint16_t *out = runs.data() + (size_t)y * (size_t)w;
    for (int x = w - 1, len = 0; x >= 0; x--) {
      len = x + 1 < w && kind[(size_t)x + 1] == kind[(size_t)x] ? std::min(len + 1, CMP_RUN_MAX) : 1;
      out[x] = (uint16_t)(len << 2 | kind[(size_t)x]);
    }
  }
  return runs;
}

bool cmp_begin(bool covered) {
  int w, h;
  if (!cmp_on || st.recording || !window_fits(w, h) || !window_texture(w, h)) return false;
  st.recording = true;
  // Only a frame drawn on the window the view measures is known to cover it.
  st.covered = covered && w == main_win_w && h == main_win_h;
  st.copies.clear();
  return true;
}

bool cmp_record(const cmp_copy_t &c) {
  if (!st.recording) return false;
  st.copies.push_back(c);
  return true;
}

bool cmp_record(const std::vector<cmp_copy_t> &copies) {
  if (!st.recording) return false;
  st.copies.insert(st.copies.end(), copies.begin(), copies.end());
  return true;
}

void cmp_issue(const cmp_copy_t &c) {
  uint8_t was = 255;
  SDL_GetTextureAlphaMod(c.tex, &was);
  if (was != c.alpha) SDL_SetTextureAlphaMod(c.tex, c.alpha);
  if (c.plain) SDL_SetTextureBlendMode(c.tex, SDL_BLENDMODE_NONE);
  if (c.angle == 0 && c.flip == SDL_FLIP_NONE) SDL_RenderCopy(main_renderer, c.tex, &c.src, &c.dst);
  else SDL_RenderCopyEx(main_renderer, c.tex, &c.src, &c.dst, c.angle, nullptr, c.flip);
  if (c.plain) SDL_SetTextureBlendMode(c.tex, SDL_BLENDMODE_BLEND);
  if (c.alpha != 255) SDL_SetTextureAlphaMod(c.tex, 255);
}

void cmp_end() {
  if (!st.recording) return;
  st.recording = false;
  bool exact = std::all_of(st.copies.begin(), st.copies.end(), composable);
  bool draw = true;
  if (exact && cmp_seen)
    for (const cmp_copy_t &c : st.copies) draw = cmp_seen(c.dst) && draw;
  if (!exact) replay();
  bool composed = exact && (!draw || st.copies.empty() || compose(st.covered));
  (composed ? cmp_stats.composed : cmp_stats.replayed)++;
  st.copies.clear();
}

void cmp_stop() {
  if (st.started) st.pool.join();
  st.started = false;
  if (st.tex && st.renderer == main_renderer) SDL_DestroyTexture(st.tex);
  st.tex = nullptr;
  st.renderer = nullptr;
  st.w = st.h = 0;
  st.frame = {};
}
