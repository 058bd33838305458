// The server's TLS identity and configuration: a certificate and its private
// key read from DER files, checked as a pair before the server binds or
// daemonises, and one configuration shared by every session.
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include "files.h"
#include "server.h"

// Session threads draw from one generator at the same time (handshakes and
// session keys); the library locks it only when built with threading.
#if !defined(MBEDTLS_THREADING_C)
#error "the server needs mbedTLS built with MBEDTLS_THREADING_C"
#endif

namespace {

struct identity_t {
  mbedtls_x509_crt crt;
  mbedtls_pk_context pk;
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  mbedtls_ssl_config conf;
  bool ready = false;
};
identity_t id;

std::string fail(const char *what, const std::string &path) { return "orvs: " + std::string(what) + " '" + path + "'"; }

}  // namespace

const mbedtls_ssl_config *tls_config() { return id.ready ? &id.conf : nullptr; }

int tls_random(void *, unsigned char *buf, size_t len) { return mbedtls_ctr_drbg_random(&id.drbg, buf, len); }

std::string tls_load(const std::string &cert, const std::string &key) {
  tls_free();
  mbedtls_x509_crt_init(&id.crt);
  mbedtls_pk_init(&id.pk);
  mbedtls_entropy_init(&id.entropy);
  mbedtls_ctr_drbg_init(&id.drbg);
  mbedtls_ssl_config_init(&id.conf);
  id.ready = true;
  std::string c, k;
  // Exact lengths: a PEM text is then no DER structure and is refused.
  if (!files_load(cert.c_str(), c)) return fail("unable to read certificate", cert);
  if (mbedtls_x509_crt_parse_der(&id.crt, (const unsigned char *)c.data(), c.size()) != 0)
    return fail("not a DER certificate", cert);
  if (!files_load(key.c_str(), k)) return fail("unable to read private key", key);
  int r = mbedtls_pk_parse_key(&id.pk, (const unsigned char *)k.data(), k.size(), nullptr, 0);
  mbedtls_platform_zeroize(k.data(), k.size());
  if (r != 0) return fail("not a DER private key", key);
  if (mbedtls_pk_check_pair(&id.crt.pk, &id.pk) != 0)
    return "orvs: private key '" + key + "' does not match certificate '" + cert + "'";
  static const unsigned char pers[] = {'o', 'r', 'v', 's'};
  if (mbedtls_ctr_drbg_seed(&id.drbg, mbedtls_entropy_func, &id.entropy, pers, sizeof pers) != 0)
    return "orvs: unable to seed the random generator";
  if (mbedtls_ssl_config_defaults(&id.conf, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                  MBEDTLS_SSL_PRESET_DEFAULT) != 0 ||
      mbedtls_ssl_conf_own_cert(&id.conf, &id.crt, &id.pk) != 0)
    return "orvs: unable to set up TLS";
  mbedtls_ssl_conf_rng(&id.conf, tls_random, nullptr);
  // Both ends are this project's: nothing older than TLS 1.2.
  mbedtls_ssl_conf_min_version(&id.conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
  return "";
}

void tls_free() {
  if (!id.ready) return;
  mbedtls_ssl_config_free(&id.conf);
  mbedtls_ctr_drbg_free(&id.drbg);
  mbedtls_entropy_free(&id.entropy);
  mbedtls_pk_free(&id.pk);
  mbedtls_x509_crt_free(&id.crt);
  id.ready = false;
}
