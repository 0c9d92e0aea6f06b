#include "platform/waiting.hpp"

namespace qv::platform {

namespace {

thread_local WaitHost* t_host = nullptr;
thread_local int t_depth = 0;

}  // namespace

void set_wait_host(WaitHost* host) { t_host = host; }

WaitScope::WaitScope() : host_(t_depth++ == 0 ? t_host : nullptr) {
  if (host_ != nullptr) host_->begin_wait();
}

WaitScope::~WaitScope() {
  --t_depth;
  if (host_ != nullptr) host_->end_wait();
}

}  // namespace qv::platform
