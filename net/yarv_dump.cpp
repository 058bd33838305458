// The queue printout of the server's diagnostics; in its own file so that
// only a program that calls it links it.
#include <cstdio>

#include "yarv.h"

// Prints the build's sizes and limits, then a given queue's counters and both of its slot arrays,
// passing over slots whose length is zero; with a null q it stops after the configuration line.
void yarv_dump(const yarv_t *q) {
  printf("Yarv configuration: sequence number: uint%u_t, ack mask: uint%u_t, mtu: %u, header: %u, queue: %u, "
         "memory: %u bytes.\n",
         16u, 16u, (unsigned)YARV_MTU, (unsigned)YARV_HDR, (unsigned)YARV_QUEUE, (unsigned)sizeof(yarv_t));
  if (!q) return;
  printf("\nCounters: out: %u, in: %u, latest ack: %u, next pop: %u, yarv_pend()=%u\n\nSender queue:\n", q->out,
         q->in, q->latest_ack, q->next_pop, (unsigned)yarv_pend(q));
  for (unsigned i = 0; i < YARV_QUEUE; i++) {
    const yarv_slot_t &s = q->send[i];
    // The length has 12 bits, the upper four in the low half of lenhi: lenlo 0x2C with lenhi 0x51
    // gives 0x12C, or 300.
    unsigned len = s.lenlo | (s.lenhi & 0x0Fu) << 8;
    if (len) printf("%2u. len:%4u, seq:%6u, acked: %u\n", i, len, s.hdr[0], yarv_acked(q, s.hdr[0]) ? 1u : 0u);
  }
  printf("\nReceiver queue:\n");
  for (unsigned i = 0; i < YARV_QUEUE; i++) {
    const yarv_slot_t &s = q->receive[i];
    unsigned len = s.lenlo | (s.lenhi & 0x0Fu) << 8;
    if (!len) continue;
    printf("%2u. len:%4u, seq:%6u, ack:%6u/%04x (seqs", i, len, s.hdr[0], s.hdr[1], s.hdr[2]);
    // Bit b of the mask stands for the ack minus b, wrapped to 15 bits: ack 1 with bit 3 prints
    // 32766.
    for (unsigned b = 0; b < YARV_QUEUE; b++)
      if (s.hdr[2] >> b & 1) printf(" %u", (s.hdr[1] - b) & 0x7FFFu);
    printf(")\n");
  }
  printf("\n");
}
