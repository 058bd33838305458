// The translator's configuration and the sending of translated chat lines.
#include "translate.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "files.h"
#include "proto.h"
#include "services.h"
#include "state.h"
#include "udp.h"
#include "world.h"

namespace {

std::mutex settings_mutex;
std::shared_ptr<const translate_settings_t> settings;

// A translated line is cut to this many bytes.
constexpr size_t CHAT_CUT = 1024;

// The numbered values "<key>.0" to "<key>.99" up to the first missing one.
std::vector<std::string> numbered(const char *text, const char *key) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < 100; i++) {
    std::string v = json_get(text, (std::string(key) + "." + std::to_string(i)).c_str());
    if (v.empty()) break;
    out.push_back(std::move(v));
  }
  return out;
}

// A player the line goes to, by name (unique and kept while indices shift
// when users are removed), with the language it reads.
struct target_t {
  std::string name;
  char lang[2];
};

bool same_lang(const char *a, const char *b) { return a[0] == b[0] && a[1] == b[1]; }

// Whether user u takes the translated line of sender s. Caller holds
// state_lock.
bool is_target(const user_t *s, const user_t *u) {
  return u && u != s && !u->banned && u->logout == 0 && u->net.port != 0 && !same_lang(u->lang, s->lang) &&
         server_in_range(&s->ent, &u->ent);
}

int find_user(const std::string &name) {
  for (size_t i = 0; i < world.user.size(); i++)
    if (world.user[i] && world.user[i]->name == name) return (int)i;
  return -1;
}

}  // namespace

bool translate_load(const char *path) {
  if (!path || !*path) return true;
  std::string text;
  if (!files_load(path, text) || text.empty()) {
    printf("orvs: unable to open translator configuration '%s'\r\n", path);
    fflush(stdout);
    translate_free();
    return false;
  }
  auto s = std::make_shared<translate_settings_t>();
  s->url = json_get(text.c_str(), "URL");
  s->method = json_get(text.c_str(), "Method");
  s->param = json_get(text.c_str(), "Param");
  s->result = json_get(text.c_str(), "Result");
  s->cookieurl = json_get(text.c_str(), "CookieURL");
  s->cafile = json_get(text.c_str(), "CAFile");
  if (s->cafile.empty()) s->cafile = TRANSLATE_CAFILE;
  for (const std::string &c : numbered(text.c_str(), "Cookies")) s->cookies += (s->cookies.empty() ? "" : "; ") + c;
  for (const std::string &h : numbered(text.c_str(), "Headers")) s->headers += h + "\r\n";
  std::lock_guard<std::mutex> g(settings_mutex);
  if (s->url.empty())
    settings.reset();
  else
    settings = std::move(s);
  return true;
}

void translate_free() {
  std::lock_guard<std::mutex> g(settings_mutex);
  settings.reset();
}

std::shared_ptr<const translate_settings_t> translate_settings() {
  std::lock_guard<std::mutex> g(settings_mutex);
  return settings;
}

bool translate_on() { return translate_settings() != nullptr; }

void translate_send(int sender, int n, const char *text, int len) {
  if (n <= 0 || !text || len <= 0) return;
  std::string line(text, strnlen(text, (size_t)len));
  std::string from;
  std::vector<target_t> targets;
  std::vector<std::string> langs;
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    if (sender < 0 || (size_t)sender >= world.user.size() || !world.user[(size_t)sender]) return;
    const user_t *s = world.user[(size_t)sender];
    from = s->name;
    for (const user_t *u : world.user) {
      if (!is_target(s, u)) continue;
      std::string l(u->lang, 2);
      bool known = false;
      for (const std::string &k : langs) known |= k == l;
      if (!known) {
        if ((int)langs.size() == n) continue;
        langs.push_back(l);
      }
      targets.push_back({u->name, {u->lang[0], u->lang[1]}});
    }
  }
  std::vector<std::string> lines(langs.size(), line);
  std::lock_guard<std::recursive_mutex> g(state_lock);
  int s = find_user(from);
  if (s < 0) return;
  for (const target_t &t : targets) {
    int u = find_user(t.name);
    if (u < 0 || !is_target(world.user[(size_t)s], world.user[(size_t)u]) || !same_lang(world.user[(size_t)u]->lang, t.lang))
      continue;
    size_t k = 0;
    while (!same_lang(langs[k].data(), t.lang)) k++;
    const std::string &out = lines[k];
    if (out.empty()) continue;
    size_t cut = out.size() < CHAT_CUT ? out.size() : CHAT_CUT;
    std::vector<uint8_t> body(4 + cut);
    int32_t idx = s;
    for (int b = 0; b < 4; b++) body[(size_t)b] = (uint8_t)((uint32_t)idx >> (8 * b));
    memcpy(body.data() + 4, out.data(), cut);
    udp_send(u, NET_CHAT, body.data(), (int)body.size());
  }
}
