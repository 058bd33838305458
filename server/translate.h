// The chat translator of the server: a JSON configuration (-t) names an
// outside HTTPS translation service and how to ask it; a chat line is sent
// to it once per language of the players around the sender, and each of
// them receives the line in its own language.
//
// The settings are an immutable snapshot: translate_free (at the stop, or
// after too many failed requests on any worker) drops the current one while
// requests in progress keep theirs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct translate_settings_t {
  std::string url;        // "URL": request URL template, "https://..."
  std::string method;     // "Method", empty: GET
  std::string param;      // "Param": query template, or the body for P... methods
  std::string result;     // "Result": json_get path of the text, empty: "0"
  std::string cookieurl;  // "CookieURL": fetched first to collect cookies
  std::string cookies;    // "Cookies" values joined with "; "
  std::string headers;    // "Headers" lines, each followed by CR LF
  std::string cafile;     // "CAFile": the trust anchor of the service
};

constexpr const char *TRANSLATE_CAFILE = "/etc/ssl/certs/ca-certificates.crt";

// Reads the configuration. Nothing for a missing or empty path; false (with
// the "orvs: unable to open translator configuration" line) when the file
// cannot be read, and the translator is then off.
bool translate_load(const char *path);
// The translator is off until the next translate_load.
void translate_free();
// A URL is configured.
bool translate_on();
// The current settings; none while the translator is off.
std::shared_ptr<const translate_settings_t> translate_settings();
// Counts one failed request to the service; after the eleventh the
// translator is off.
void translate_failed();

// A template with its placeholders replaced: {F} and {T} the three-letter
// codes of the source and target languages (nothing for a language not in
// the table), {f} and {t} their two letters, {M} the text, {m} the text
// URL-encoded; another letter gives nothing, and a '{' without its '}' ends
// the output. A language is two bytes, taken only when both are letters.
// Outside a body, {M} leaves out control bytes, so that the text cannot end
// the request line; in a body it is the text as it is (a service that takes
// JSON wants {M} inside a JSON string: a configuration for it must allow
// for quotes in chat lines, or use {m}). None without a template; the
// template itself without both languages or with an empty text.
std::optional<std::string> translate_expand(const char *tpl, const char *from, const char *to, std::string_view text,
                                            bool body = false);
// A JSON string value as its text: \" \\ \/ \b \f \n \r \t and \uXXXX
// (surrogate pairs joined, a lone one as U+FFFD, U+0000 left out) decoded
// to UTF-8; anything else kept as written.
std::string translate_unescape(std::string_view s);

// Translates a chat line of user sender for the players in range of it whose
// language differs (at most n languages) and sends each of them the line in
// its language; the untranslated line where a translation fails. Called
// without state_lock: it locks only to pick the players and to send.
void translate_send(int sender, int n, const char *text, int len);
