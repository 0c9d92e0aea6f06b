// A small HTTP/1.1 server on 127.0.0.1 for download tests: canned answers per path.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::testing {

struct Route {
  int status = 200;
  std::string reason = "OK";
  std::string body;
  bool content_length = true;           // false: the body ends when the connection closes
  std::optional<std::size_t> cut_after;  // send only this many body bytes, then close
  std::optional<std::size_t> hold_after;  // send this many body bytes, then wait for release()
  std::optional<std::string> location;
};

class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::string base_url() const;
  void route(const std::string& path, Route route);
  std::vector<std::string> requests() const;  // request paths in order of arrival
  bool wait_for_request(const std::string& path,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void release();  // lets held answers finish

 private:
  void accept_loop();
  void serve(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  bool released_ = false;
  bool stopping_ = false;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// A port on 127.0.0.1 that refuses connections while this object lives.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace qv::testing
