/*
 * Serves canned HTTP replies on the loopback interface, one thread per connection, to download
 * tests. The constructor binds a free port and starts the accepting thread; a connection's thread
 * then reads the request path, records it, copies the matching route and sends the reply whole,
 * cut short or held halfway. One mutex guards the routes, the recorded requests and the stop and
 * release flags, and one condition variable wakes both tests waiting for a request and replies
 * waiting for release.
 */
#include "local_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <stdexcept>
#include <string_view>

namespace qv::testing {

namespace {

// Port 0 lets the kernel choose a free port, which getsockname then reads back for the caller. The
// caller owns the returned descriptor.
int bound_socket(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("bind");
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
    // connection into an error result; otherwise SIGPIPE could end the test process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to the blank line that ends the request head; answers the request path.
std::optional<std::string> read_request_path(int fd) {
  std::string head;
  char buf[1024];
  // Searches everything received so far, since the blank line may be split between two reads.
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return std::nullopt;
    head.append(buf, static_cast<std::size_t>(n));
  }
  // The path lies between the first two spaces: in "GET /a HTTP/1.1" they are at 3 and 6, which
  // gives "/a".
  auto first = head.find(' ');
  auto second = head.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return std::nullopt;
  return head.substr(first + 1, second - first - 1);
}

}  // namespace

LocalHttpServer::LocalHttpServer() {
  listen_fd_ = bound_socket(port_);
  if (::listen(listen_fd_, 16) != 0) throw std::runtime_error("listen");
  acceptor_ = std::thread([this] { accept_loop(); });
}

LocalHttpServer::~LocalHttpServer() {
  {
    // The order matters: the flags go first so that held replies wake up, then the shutdown ends
    // the blocking accept. The acceptor is joined before the connections, because it could
    // otherwise add a thread while they are being walked.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    released_ = true;
  }
  cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  for (auto& t : connections_) t.join();
}

std::string LocalHttpServer::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

void LocalHttpServer::route(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

std::vector<std::string> LocalHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LocalHttpServer::wait_for_request(const std::string& path, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Looks through all recorded requests, so one that arrived before the call counts too.
  return cv_.wait_for(lock, timeout, [&] {
    for (const auto& r : requests_)
      if (r == path) return true;
    return false;
  });
}

void LocalHttpServer::release() {
  {
    std::lock_guard lock(mutex_);
    // Stays set from here on, so replies with a hold that come later do not pause.
    released_ = true;
  }
  cv_.notify_all();
}

void LocalHttpServer::accept_loop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    // A client may be accepted just as the server stops; it is closed without starting another
    // thread.
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void LocalHttpServer::serve(int fd) {
  auto path = read_request_path(fd);
  if (!path) return;
  // Works on a copy, so the lock is not held while sending and a later call to route does not
  // alter a reply in progress.
  Route route;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(*path);
    auto it = routes_.find(*path);
    if (it != routes_.end())
      route = it->second;
    else
      route = Route{.status = 404, .reason = "Not Found", .body = "no such file"};
  }
  cv_.notify_all();

  std::string head = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", route.status, route.reason);
  // States the length of the full body even when cut_after shortens it, so the client can tell
  // that the transfer broke off.
  if (route.content_length) head += fmt::format("Content-Length: {}\r\n", route.body.size());
  if (route.location) head += fmt::format("Location: {}\r\n", *route.location);
  head += "\r\n";
  if (!send_all(fd, head)) return;

  std::string_view body = route.body;
  if (route.cut_after) body = body.substr(0, *route.cut_after);
  if (route.hold_after) {
    if (!send_all(fd, body.substr(0, *route.hold_after))) return;
    // hold_after may exceed the body; remove_prefix, unlike substr, does not clamp by itself.
    body.remove_prefix(std::min(*route.hold_after, body.size()));
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return released_; });
  }
  send_all(fd, body);
  ::shutdown(fd, SHUT_WR);
  // Limits each read to 10 seconds, so a client that never closes cannot block the destructor's
  // join forever.
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // Wait for the client to close, so that it reads everything before the socket goes.
  char buf[256];
  while (::recv(fd, buf, sizeof buf, 0) > 0) {
  }
}

// Binds the port but never listens on it, so connections are refused while the port stays
// reserved.
ClosedPort::ClosedPort() { fd_ = bound_socket(port_); }

ClosedPort::~ClosedPort() { ::close(fd_); }

}  // namespace qv::testing
