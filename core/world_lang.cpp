// Language sections and the switch of the current language: its texts, its
// speech list, and the speech references of the definitions that name it.
#include <algorithm>
#include <cstdio>

#include "platform.h"
#include "world.h"

namespace {

// Speech names resolve by text against the speech list now current, so a
// slot keeps its meaning in every language; -1 without a list.
int speech_slot(const char *name) { return world_find_name(world.speech, name); }

void resolve_speech() {
  for (world_cutscene_t &c : world.cut)
    for (world_tspeech_t &s : c.speech) s.speech = speech_slot(s.speechname);
  for (world_dialog_t &d : world.dlg) {
    d.speech = speech_slot(d.speechname);
    for (world_answer_t &a : d.ans) a.speech = speech_slot(a.speechname);
  }
}

world_asset_t speech_asset(const world_lang_t &l, size_t i) {
  const world_listent_t &e = l.speech[i];
  return {l.file, e.pos, e.size, world_str(l.file, e.word & 0xFFFFFF)};
}

// Texts of the inflated buffer: one pointer per NUL-terminated string, then
// a null; a last string without its NUL is not a text.
void build_text_table() {
  world.numtext = (int32_t)std::count(world.textbuf.begin(), world.textbuf.end(), '\0');
  world.text.assign((size_t)world.numtext + 1, nullptr);
  const char *p = world.textbuf.data();
  for (int32_t i = 0; i < world.numtext; i++) {
    world.text[(size_t)i] = p;
    p += strlen(p) + 1;
  }
}

}  // namespace

void world_read_lang(int f, uint32_t n_dir, rd_t body) {
  // Without its text entry a section names no language.
  if (body.size < 18) return;
  char code[3] = {(char)body.u8(), (char)body.u8(), 0};
  uint64_t textpos = body.u64() + 68 + n_dir;
  uint32_t textsize = body.u32();
  const char *name = world_str(f, body.u32() & 0xFFFFFF);

  size_t i = 0;
  while (i < world.lang.size() && memcmp(world.lang[i].code, code, 2) != 0) i++;
  if (i == world.lang.size()) {
    world.lang.emplace_back();
    world.numlang = (int32_t)world.lang.size();
    // The names keep their null terminator last.
    if (world.langnames.empty()) world.langnames.push_back(nullptr);
    world.langnames.insert(world.langnames.end() - 1, nullptr);
  }
  world_lang_t &l = world.lang[i];
  l = world_lang_t{};
  world.langnames[i] = name;
  memcpy(l.code, code, sizeof code);
  l.file = f;
  l.textpos = textpos;
  l.textsize = textsize;
  l.speech.assign((size_t)world.numspc, world_listent_t{});
  for (world_listent_t &e : l.speech) {
    if (!body.has(16)) break;
    e.pos = body.u64() + 68 + n_dir;
    e.size = body.u32();
    e.word = body.u32();
  }
}

void world_set_lang(int n) {
  if (world.numlang <= 0 || n < 0 || n >= world.numlang) return;
  world.textbuf.clear();
  world.text.clear();
  world.numtext = 0;
  world.curlang = n;

  const world_lang_t &l = world.lang[(size_t)n];
  const world_lang_t &first = world.lang[0];
  world.speech.assign((size_t)world.numspc, world_asset_t{});
  for (size_t i = 0; i < world.speech.size(); i++) {
    bool own = i < l.speech.size() && l.speech[i].size != 0;
    if (own)
      world.speech[i] = speech_asset(l, i);
    else if (i < first.speech.size())
      world.speech[i] = speech_asset(first, i);
  }
  resolve_speech();

  std::vector<uint8_t> buf;
  if (l.textpos && l.textsize && world_inflate_asset(l.file, l.textpos, l.textsize, buf)) {
    world.textbuf.assign(buf.begin(), buf.end());
    build_text_table();
  }
  if (main_verbose >= 2)
    printf("%s: loading translation '%s' %s\n", main_progname, l.code, world.text.empty() ? "failed" : "ok");
}
