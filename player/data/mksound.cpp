// Synthesises the player's two built-in sounds and encodes them as Ogg
// Vorbis (mono, 44,100 Hz, quality 0.3) with a fixed stream serial, so the
// same library gives the same bytes:
//   test   a 0.4 s two-note chime, played when a volume is changed;
//   error  two short descending beeps, the default error sound.
// Usage: orv_mksound test|error <out.ogg>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tool_io.h"

namespace {

constexpr int RATE = 44100;
constexpr double PI = 3.14159265358979323846;

// Adds a note: partials (frequency multiple, weight) under an envelope of a
// linear attack and an exponential decay, cut to zero over its last 10 ms.
void note(std::vector<float> &pcm, double start, double len, double hz, double gain, double attack, double decay,
          std::initializer_list<std::pair<double, double>> partials) {
  int s0 = int(start * RATE), n = int(len * RATE);
  if (s0 + n > int(pcm.size())) pcm.resize(s0 + n, 0.0f);
  for (int i = 0; i < n; i++) {
    double t = double(i) / RATE;
    double env = std::min(1.0, t / attack) * std::exp(-t / decay) * std::min(1.0, (len - t) / 0.010);
    double v = 0;
    for (auto [mult, weight] : partials) v += weight * std::sin(2 * PI * hz * mult * t);
    pcm[s0 + i] += float(gain * env * v);
  }
}

std::vector<float> chime() {
  std::vector<float> pcm(int(0.4 * RATE), 0.0f);
  // A5 then E6, a bell-like pair with a soft octave and twelfth above.
  note(pcm, 0.0, 0.40, 880.0, 0.45, 0.004, 0.10, {{1, 1.0}, {2, 0.25}, {3, 0.08}});
  note(pcm, 0.11, 0.29, 1318.5, 0.40, 0.004, 0.11, {{1, 1.0}, {2, 0.2}, {3, 0.06}});
  return pcm;
}

std::vector<float> error() {
  std::vector<float> pcm;
  // Square-ish: the odd partials of a square wave up to the ninth.
  auto square = {std::pair{1.0, 1.0}, {3.0, 1 / 3.0}, {5.0, 1 / 5.0}, {7.0, 1 / 7.0}, {9.0, 1 / 9.0}};
  note(pcm, 0.0, 0.12, 466.2, 0.32, 0.003, 1.0, square);
  note(pcm, 0.16, 0.16, 349.2, 0.32, 0.003, 1.0, square);
  return pcm;
}

bool encode(const std::vector<float> &pcm, std::vector<unsigned char> &out) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 1, RATE, 0.3f) != 0) {
    vorbis_info_clear(&vi);
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x4F525650);  // fixed serial: the output is reproducible

  auto write_page = [&](const ogg_page &og) {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
  };
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page og;
  while (ogg_stream_flush(&os, &og)) write_page(og);

  // Feed the samples in blocks; a write of 0 samples marks the end, after
  // which the encoder hands out its last blocks and the end-of-stream page.
  for (size_t at = 0; at <= pcm.size();) {
    int n = int(std::min<size_t>(1024, pcm.size() - at));
    if (n > 0) {
      float **buf = vorbis_analysis_buffer(&vd, n);
      memcpy(buf[0], pcm.data() + at, n * sizeof(float));
    }
    vorbis_analysis_wrote(&vd, n);
    at += n > 0 ? n : 1;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) write_page(og);
      }
    }
  }

  while (ogg_stream_flush(&os, &og)) write_page(og);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3 || (strcmp(argv[1], "test") && strcmp(argv[1], "error"))) {
    fprintf(stderr, "usage: orv_mksound test|error <out.ogg>\n");
    return 2;
  }
  std::vector<float> pcm = strcmp(argv[1], "test") ? error() : chime();
  std::vector<unsigned char> ogg;
  if (!encode(pcm, ogg)) {
    fprintf(stderr, "orv_mksound: the encoder refused its settings\n");
    return 1;
  }
  return tool_write(argv[2], ogg.data(), ogg.size()) ? 0 : 1;
}
