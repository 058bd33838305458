// Every message of the wire protocol: the bytes go to each parser, a queue
// message also to the map collector and the voice inflater.
#include "proto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::span<const uint8_t> msg(data, size);
  net_tls_type(msg);
  net_hello_check(msg);
  uint64_t gamedata = 0;
  net_hello_reply_parse(msg, &gamedata);
  net_login_t login;
  net_login_parse(msg, 2, 5, login);
  net_refused_parse(msg);
  net_session_t session;
  net_session_parse(msg, session);
  uint8_t token[NET_TOKEN_SIZE];
  udp_hello_parse(msg, token);
  net_msg_t m;
  if (net_parse(msg, 2, m)) {
    std::vector<uint8_t> out;
    static net_mapbuf_t maps;
    if (m.type == NET_MAPDATA) net_map_collect(maps, 8, m, out);
    if (m.type == NET_VOICE) net_voice_samples(m, out);
    std::vector<uint8_t> body;
    net_body(m, body);
  }
  return 0;
}
