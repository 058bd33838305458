// A loopback HTTPS service for the translator tests: the test identity's
// certificate (names localhost and 127.0.0.1, signed by the test CA), one
// thread per connection, each request recorded as it arrived and answered
// by the test's route.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct web_standin_t {
  struct reply_t {
    std::string bytes;   // sent as they are, then the connection is closed
    int delay_ms = 0;    // before anything is sent
    size_t flood = 0;    // then this many more bytes of 'x'
  };
  using route_t = std::function<reply_t(const std::string &request)>;

  // Listens on addr (a loopback address) at a free port: false when it
  // cannot (no identity, no socket).
  bool start(route_t route, const char *addr = "127.0.0.1");
  void stop();
  ~web_standin_t() { stop(); }

  int port = 0;
  // Every request so far, head and body, in arrival order.
  std::vector<std::string> requests();

 private:
  void serve(int fd);
  route_t route_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread accept_;
  std::mutex mutex_;
  std::vector<std::thread> conns_;
  std::vector<std::string> requests_;
  struct tls_t;
  tls_t *tls_ = nullptr;
};

// A whole reply with status line, extra header lines and body.
std::string web_reply(const std::string &status, const std::string &headers, const std::string &body);
