// A small HTTP server on 127.0.0.1 with fixed routes, for the sign-in sheet tests.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <thread>

namespace qv::testing {

struct Response {
  std::string status_line = "HTTP/1.1 200 OK";
  std::string headers;  // extra header lines, each ending in \r\n
  std::string body;
};

class TestServer {
 public:
  // Routes are matched on the path without the query. `on_request` runs on the server thread
  // with the path and the whole request head.
  using OnRequest = std::function<void(const std::string& path, const std::string& request)>;
  TestServer(std::map<std::string, Response> routes, OnRequest on_request);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string url(const std::string& path) const;

 private:
  void serve();

  std::map<std::string, Response> routes_;
  OnRequest on_request_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace qv::testing
