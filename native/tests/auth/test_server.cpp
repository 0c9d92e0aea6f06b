/*
 * A loopback HTTP/1.1 server that answers from a fixed table of responses. The constructor has the
 * socket listening and its port known before it starts the thread, so url() works as soon as the
 * object exists. The thread serves one connection at a time: it reads to the end of the request
 * head, looks up the route, sends the answer and closes. The destructor shuts the listening socket
 * down to end that loop, then joins before the members go away.
 */
#include "test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace qv::testing {

TestServer::TestServer(std::map<std::string, Response> routes, OnRequest on_request)
    : routes_(std::move(routes)), on_request_(std::move(on_request)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads it back below.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TestServer::~TestServer() {
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept()
  thread_.join();
  ::close(listen_fd_);
}

std::string TestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestServer::serve() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    // "GET /path?query HTTP/1.1"
    const auto sp1 = request.find(' ');
    const auto sp2 = request.find(' ', sp1 + 1);
    std::string target = sp1 == std::string::npos ? "" : request.substr(sp1 + 1, sp2 - sp1 - 1);
    // "/cb?code=1" looks up "/cb"; without a '?' the whole target is kept.
    const std::string path = target.substr(0, target.find('?'));
    auto it = routes_.find(path);
    const Response response = it != routes_.end() ? it->second : Response{"HTTP/1.1 404 Not Found", "", "not found"};
    const std::string out = response.status_line + "\r\n" + response.headers +
                            "Content-Type: text/html; charset=utf-8\r\nContent-Length: " +
                            std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body;
    for (std::size_t sent = 0; sent < out.size();) {
      // send may take only part of the text. MSG_NOSIGNAL makes a client that hung up an error
      // here instead of a SIGPIPE.
      ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (it != routes_.end() && on_request_) on_request_(path, request);
  }
}

}  // namespace qv::testing
