// The translator's configuration, its request templates, and the sending of
// translated chat lines.
#include "translate.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "files.h"
#include "json.h"
#include "proto.h"
#include "services.h"
#include "state.h"
#include "udp.h"
#include "web.h"
#include "world.h"

namespace {

// Guards the pointer below, not what it points to: a published settings object is const, so
// readers copy the pointer under the lock and use it without. It is not recursive, so
// translate_free must not be called with it held.
std::mutex settings_mutex;
std::shared_ptr<const translate_settings_t> settings;
// Counts failed requests since the last successful read of a configuration. Nothing else resets
// it, so the failures need not follow one another. Atomic, as translate_failed raises it without
// the mutex.
std::atomic<int> failures{0};

// More failed requests than this turn the translator off.
constexpr int FAILURES_MAX = 10;
// A translated line is cut to this many bytes.
constexpr size_t CHAT_CUT = 1024;

// Two-letter codes and their three-letter forms, ordered by the latter.
const char *const languages[] = {
    "aa:aar", "ab:abk", "af:afr", "ak:aka", "am:amh", "ar:ara", "an:arg", "as:asm", "av:ava", "ae:ave", "ay:aym",
    "az:aze", "ba:bak", "bm:bam", "be:bel", "bn:ben", "bi:bis", "bo:bod", "bs:bos", "br:bre", "bg:bul", "ca:cat",
    "cs:ces", "ch:cha", "ce:che", "cu:chu", "cv:chv", "kw:cor", "co:cos", "cr:cre", "cy:cym", "da:dan", "de:deu",
    "dv:div", "dz:dzo", "el:ell", "en:eng", "eo:epo", "et:est", "eu:eus", "ee:ewe", "fo:fao", "fa:fas", "fj:fij",
    "fi:fin", "fr:fra", "fy:fry", "ff:ful", "gd:gla", "ga:gle", "gl:glg", "gv:glv", "gn:grn", "gu:guj", "ht:hat",
    "ha:hau", "he:heb", "hz:her", "hi:hin", "ho:hmo", "hr:hrv", "hu:hun", "hy:hye", "ig:ibo", "io:ido", "ii:iii",
    "iu:iku", "ie:ile", "ia:ina", "id:ind", "ik:ipk", "is:isl", "it:ita", "jv:jav", "ja:jpn", "kl:kal", "kn:kan",
    "ks:kas", "ka:kat", "kr:kau", "kk:kaz", "km:khm", "ki:kik", "rw:kin", "ky:kir", "kv:kom", "kg:kon", "ko:kor",
    "kj:kua", "ku:kur", "lo:lao", "la:lat", "lv:lav", "li:lim", "ln:lin", "lt:lit", "lb:ltz", "lu:lub", "lg:lug",
    "mh:mah", "ml:mal", "mr:mar", "mk:mkd", "mg:mlg", "mt:mlt", "mn:mon", "mi:mri", "ms:msa", "my:mya", "na:nau",
    "nv:nav", "nr:nbl", "nd:nde", "ng:ndo", "ne:nep", "nl:nld", "nn:nno", "nb:nob", "no:nor", "ny:nya", "oc:oci",
    "oj:oji", "or:ori", "om:orm", "os:oss", "pa:pan", "pi:pli", "pl:pol", "pt:por", "ps:pus", "qu:que", "rm:roh",
    "ro:ron", "rn:run", "ru:rus", "sg:sag", "sa:san", "si:sin", "sk:slk", "sl:slv", "se:sme", "sm:smo", "sn:sna",
    "sd:snd", "so:som", "st:sot", "es:spa", "sq:sqi", "sc:srd", "sr:srp", "ss:ssw", "su:sun", "sw:swa", "sv:swe",
    "ty:tah", "ta:tam", "tt:tat", "te:tel", "tg:tgk", "tl:tgl", "th:tha", "ti:tir", "to:ton", "tn:tsn", "ts:tso",
    "tk:tuk", "tr:tur", "tw:twi", "ug:uig", "uk:ukr", "ur:urd", "uz:uzb", "ve:ven", "vi:vie", "vo:vol", "wa:wln",
    "wo:wol", "xh:xho", "yi:yid", "yo:yor", "za:zha", "zh:zho", "zu:zul",
};

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A language is two letters; anything else stands for none.
bool lang_ok(const char *l) { return l && letter(l[0]) && letter(l[1]); }

// The match is case-sensitive and the table is lower case: "de" gives "deu", while "DE" passes
// lang_ok yet gives an empty view, as does an unlisted pair. The view points into the static table
// and needs no owner.
std::string_view lang3(const char *l) {
  if (lang_ok(l))
    for (const char *row : languages)
      if (row[0] == l[0] && row[1] == l[1]) return std::string_view(row + 3, 3);
  return {};
}

// The numbered values "<key>.0" to "<key>.99" up to the first missing one.
std::vector<std::string> numbered(const char *text, const char *key) {
  std::vector<std::string> out;
  // An empty value counts as missing, so with entries 0, 1 and 3 set only the first two are taken.
  for (unsigned i = 0; i < 100; i++) {
    std::string v = json_get(text, (std::string(key) + "." + std::to_string(i)).c_str());
    if (v.empty()) break;
    out.push_back(std::move(v));
  }
  return out;
}

// Reads four hex digits at offset at: "00e9" gives 233. Returns -1 when fewer than four characters
// are left or one is no hex digit, so 0 stays a valid result.
int hex4(std::string_view s, size_t at) {
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + 4; i++) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Appends cp as one to four bytes, six bits in each continuation byte: 0x20AC becomes E2 82 AC. It
// does not reject surrogates or zero; translate_unescape sorts those out before it calls.
void put_utf8(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out += (char)cp;
  } else if (cp < 0x800) {
    out += (char)(0xC0 | (cp >> 6));
    out += (char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += (char)(0xE0 | (cp >> 12));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  } else {
    out += (char)(0xF0 | (cp >> 18));
    out += (char)(0x80 | ((cp >> 12) & 0x3F));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  }
}

// A player the line goes to, by name (unique, and kept while indices shift
// when users are removed), with the language it reads.
struct target_t {
  std::string name;
  char lang[2];
};

// Compares exactly two bytes, since the lang fields carry no terminating NUL and must not be
// handed to string functions.
bool same_lang(const char *a, const char *b) { return a[0] == b[0] && a[1] == b[1]; }

// Whether user u takes the translated line of sender s. Caller holds
// state_lock.
bool is_target(const user_t *s, const user_t *u) {
  // A log-in over TLS already sets logout to 0, so the port is checked as well before a line is
  // sent over UDP.
  return u && u != s && !u->banned && u->logout == 0 && u->net.port != 0 && !same_lang(u->lang, s->lang) &&
         server_in_range(&s->ent, &u->ent);
}

// Caller holds state_lock; the index is good only until that lock is let go. -1 when the name is
// gone.
int find_user(const std::string &name) {
  for (size_t i = 0; i < world.user.size(); i++)
    if (world.user[i] && world.user[i]->name == name) return (int)i;
  return -1;
}

// The line for one language: the service's answer, or the text itself.
std::string translate_line(const char *from, const char *to, const std::string &text, std::string &cookies) {
  // Fetched anew for each language: if the translator is turned off between two requests, the
  // remaining languages get the original text.
  std::shared_ptr<const translate_settings_t> set = translate_settings();
  if (!set) return text;
  std::optional<std::string> url = translate_expand(set->url.c_str(), from, to, text);
  if (!url) return text;
  const char *method = set->method.empty() ? "GET" : set->method.c_str();
  std::optional<std::string> param;
  // For a method starting with P the parameter is expanded as a body, which lets control
  // characters of the text through {M}.
  if (!set->param.empty()) param = translate_expand(set->param.c_str(), from, to, text, method[0] == 'P');
  std::string body;
  if (!web_request(url->c_str(), method, param ? param->c_str() : nullptr, set->headers.c_str(), &cookies, body,
                   set->cafile.c_str()))
    return text;
  std::string line = translate_unescape(json_get(body.c_str(), set->result.empty() ? "0" : set->result.c_str()));
  return line.empty() ? text : line;
}

}  // namespace

bool translate_load(const char *path) {
  // No path is no error, and settings already in force stay as they are. A path that cannot be
  // read, or an empty file, turns the translator off instead.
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
  // Cookies are joined into one header value, "a=1; b=2", while each header below ends in its own
  // line break.
  for (const std::string &c : numbered(text.c_str(), "Cookies")) s->cookies += (s->cookies.empty() ? "" : "; ") + c;
  for (const std::string &h : numbered(text.c_str(), "Headers")) s->headers += h + "\r\n";
  // The new settings are built in full before the lock is taken, so a reader sees either the old
  // set or the whole new one. Without a URL the translator is off, though the load still succeeds.
  std::lock_guard<std::mutex> g(settings_mutex);
  failures = 0;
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

// The copy shares ownership: a request under way keeps its settings alive even when a reload or
// translate_free replaces them meanwhile.
std::shared_ptr<const translate_settings_t> translate_settings() {
  std::lock_guard<std::mutex> g(settings_mutex);
  return settings;
}

bool translate_on() { return translate_settings() != nullptr; }

void translate_failed() {
  // Ten failures are tolerated; the eleventh turns the translator off until a configuration is
  // loaded again.
  if (++failures > FAILURES_MAX) translate_free();
}

// Fills in the brace marks of a template: for "q={m}&to={t}", text "a b" and target "de", {m}
// becomes the web_encode form of the text and {t} becomes "de". Without a language pointer or text
// the template is returned unexpanded; only a null template gives no value.
std::optional<std::string> translate_expand(const char *tpl, const char *from, const char *to, std::string_view text,
                                            bool body) {
  if (!tpl) return std::nullopt;
  if (!from || !to || text.empty()) return std::string(tpl);
  std::string out;
  for (const char *p = tpl; *p; p++) {
    if (*p != '{') {
      out += *p;
      continue;
    }
    const char *close = strchr(p, '}');
    // An opening brace that is never closed ends the result there; the rest of the template is
    // dropped.
    if (!close) break;
    // Only the first character after the brace counts. A mark with another letter, or a language
    // that is not two letters, adds nothing, and the whole group up to the closing brace is
    // skipped.
    switch (p[1]) {
      case 'F': out += lang3(from); break;
      case 'T': out += lang3(to); break;
      case 'f': if (lang_ok(from)) out.append(from, 2); break;
      case 't': if (lang_ok(to)) out.append(to, 2); break;
      case 'M':
        for (char c : text)
          if (body || ((unsigned char)c >= 0x20 && c != 0x7F)) out += c;
        break;
      case 'm': out += web_encode(text); break;
    }
    p = close;
  }
  return out;
}

std::string translate_unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // A backslash at the very end has nothing to escape and is kept as text.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case '"': case '\\': case '/': out += c; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        int cp = hex4(s, i + 1);
        // Without four hex digits the mark itself is kept, and the characters after it are copied
        // by the next rounds.
        if (cp < 0) {
          out += "\\u";
          break;
        }
        i += 4;
        // A character above 0xFFFF comes as two escapes: D83D and DE00 give 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. Here i stands on the last hex digit, so a second escape starts at i +
        // 1 and takes six characters.
        if (cp >= 0xD800 && cp < 0xDC00) {
          int lo = i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u' ? hex4(s, i + 3) : -1;
          if (lo >= 0xDC00 && lo < 0xE000) {
            i += 6;
            put_utf8(out, 0x10000 + (((uint32_t)cp - 0xD800) << 10) + ((uint32_t)lo - 0xDC00));
          } else {
            // A high half without its low half becomes the replacement character. Nothing more is
            // consumed, so what follows is still read on its own.
            put_utf8(out, 0xFFFD);
          }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          put_utf8(out, 0xFFFD);
        } else if (cp) {
          put_utf8(out, (uint32_t)cp);
        }
        break;
      }
      default:
        out += '\\';
        out += c;
    }
  }
  return out;
}

// Works in three steps: pick targets and languages under state_lock, ask the service without it,
// then lock again and send to those who still qualify. The caller must not hold state_lock, which
// is recursive and would then stay held during the requests.
void translate_send(int sender, int n, const char *text, int len) {
  if (n <= 0 || !text || len <= 0) return;
  std::string line(text, strnlen(text, (size_t)len));
  std::string from;
  char from_lang[2];
  std::vector<target_t> targets;
  std::vector<std::string> langs;
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    if (sender < 0 || (size_t)sender >= world.user.size() || !world.user[(size_t)sender]) return;
    const user_t *s = world.user[(size_t)sender];
    from = s->name;
    memcpy(from_lang, s->lang, 2);
    for (const user_t *u : world.user) {
      if (!is_target(s, u)) continue;
      std::string l(u->lang, 2);
      bool known = false;
      for (const std::string &k : langs) known |= k == l;
      if (!known) {
        // n limits the languages, not the players: with n = 2 and de and fr listed, a reader of es
        // is passed over, but a further reader of de is still taken.
        if ((int)langs.size() == n) continue;
        langs.push_back(l);
      }
      targets.push_back({u->name, {u->lang[0], u->lang[1]}});
    }
  }
  // The service is asked without the lock: it may take seconds.
  std::vector<std::string> lines;
  std::shared_ptr<const translate_settings_t> set = translate_settings();
  // One cookie string serves the whole call: the optional cookie request gets it first, then every
  // translation in turn.
  std::string cookies = set ? set->cookies : "";
  if (set && !set->cookieurl.empty()) {
    std::string body;
    web_request(set->cookieurl.c_str(), "GET", nullptr, set->headers.c_str(), &cookies, body, set->cafile.c_str());
  }
  // Keeps lines parallel to langs, one translation per language however many players read it.
  for (const std::string &l : langs) lines.push_back(translate_line(from_lang, l.data(), line, cookies));
  std::lock_guard<std::recursive_mutex> g(state_lock);
  // Users may have been removed or moved meanwhile, so the old sender index is not reused.
  int s = find_user(from);
  if (s < 0) return;
  for (const target_t &t : targets) {
    int u = find_user(t.name);
    // Conditions are tested again, as a player may have left, walked out of range or changed
    // language during the requests.
    if (u < 0 || !is_target(world.user[(size_t)s], world.user[(size_t)u]) || !same_lang(world.user[(size_t)u]->lang, t.lang))
      continue;
    // The search needs no bound: a target is only listed once its language is in langs.
    size_t k = 0;
    while (!same_lang(langs[k].data(), t.lang)) k++;
    const std::string &out = lines[k];
    if (out.empty()) continue;
    net_msg_t chat;
    chat.type = NET_CHAT;
    chat.user = s;
    chat.data = {(const uint8_t *)out.data(), std::min(out.size(), CHAT_CUT)};
    std::vector<uint8_t> body;
    if (net_body(chat, body)) udp_send(u, NET_CHAT, body.data(), (int)body.size());
  }
}
