// The settings file config.json in the configuration directory.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "files.h"
#include "json.h"
#include "main.h"
#include "world.h"

namespace {

std::string config_path() { return files_config + "/config.json"; }

// As atoi reads a number (sign, leading digits, 0 without any), but
// saturating instead of overflowing.
int config_number(const std::string &v) {
  size_t i = 0;
  bool neg = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
  long long n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; i++) n = std::min(n * 10 + (v[i] - '0'), (long long)INT_MAX + 1);
  n = neg ? -n : n;
  return (int)std::clamp(n, (long long)INT_MIN, (long long)INT_MAX);
}

// A missing key keeps the value; the range applies either way.
void config_int(const char *text, const char *key, int &value, int lo, int hi) {
  std::string v = json_get(text, key);
  if (!v.empty()) value = config_number(v);
  value = std::clamp(value, lo, hi);
}

bool lang_ok(const char *code) {
  return code && code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' && code[1] <= 'z' && !code[2];
}

// The game's current language, else the interface's; "en" when neither is a
// language code, since the value goes into the file as it is.
const char *saved_lang() {
  if (world.curlang >= 0 && (size_t)world.curlang < world.lang.size() && lang_ok(world.lang[world.curlang].code))
    return world.lang[world.curlang].code;
  return lang_ok(main_lang) ? main_lang : "en";
}

}  // namespace

void config_load() {
  if (files_config.empty()) return;
  std::string text;
  if (!files_load(config_path().c_str(), text)) return;
  if (!main_lang_forced) {
    std::string lang = json_get(text.c_str(), "lang");
    if (lang.size() >= 2) {
      main_lang[0] = lang[0];
      main_lang[1] = lang[1];
      main_lang[2] = 0;
    }
  }
  std::string w = json_get(text.c_str(), "res_w"), h = json_get(text.c_str(), "res_h");
  int rw = config_number(w), rh = config_number(h);
  if (rw >= 1 && rw <= 16383 && rh >= 1 && rh <= 16383) {
    config_res_w = rw;
    config_res_h = rh;
  }
  config_int(text.c_str(), "musvol", config_musvol, 0, 128);
  config_int(text.c_str(), "sfxvol", config_sfxvol, 0, 128);
  config_int(text.c_str(), "spcvol", config_spcvol, 0, 128);
  config_int(text.c_str(), "gptres", config_gptres, 1, 32767);
  if (main_verbose >= 1) printf("orvp: configuration loaded\r\n");
}

bool config_save() {
  if (files_config.empty()) return false;
  bool desk = main_win_w == main_desk_w && main_win_h == main_desk_h;
  char buf[512];
  int n = snprintf(buf, sizeof buf,
                   "{\r\n  \"lang\": \"%s\",\r\n  \"res_w\": %u,\r\n  \"res_h\": %u,\r\n  \"musvol\": %u,\r\n"
                   "  \"sfxvol\": %u,\r\n  \"spcvol\": %u,\r\n  \"gptres\": %u\r\n}\r\n",
                   saved_lang(), desk ? 0u : (unsigned)main_win_w, desk ? 0u : (unsigned)main_win_h,
                   (unsigned)config_musvol, (unsigned)config_sfxvol, (unsigned)config_spcvol, (unsigned)config_gptres);
  if (!files_write_atomic(config_path(), buf, (size_t)n)) return false;
  if (main_verbose >= 1) printf("orvp: configuration saved\r\n");
  return true;
}
