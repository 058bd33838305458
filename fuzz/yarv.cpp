// The datagram queue: the bytes are a run of frames, each led by its length
// byte, pushed into one queue while it sends, pops and resends with the
// clock moving on.
#include <memory>

#include "platform.h"
#include "test_platform.h"
#include "yarv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto queue = std::make_unique<yarv_t>();
  yarv_t &q = *queue;
  uint8_t buf[YARV_PAYLOAD];
  const uint8_t hello[4] = {2 << 5 | 7, 0, 1, 2};
  for (size_t at = 0; at < size;) {
    size_t n = data[at++];
    if (n > size - at) n = size - at;
    yarv_push(&q, data + at, (int)n, nullptr);
    at += n;
    while (yarv_ready(&q) && yarv_pop(&q, buf, sizeof buf) > 0) {
    }
    if (n % 3 == 0) yarv_send(&q, hello, sizeof hello, nullptr);
    ticks_set(ticks_now() + 100 * (uint32_t)(n % 8));
    yarv_ack(&q, nullptr);
  }
  test_xmits.clear();
  return 0;
}
