// Waiting is not work: a task of the runtime that waits (for a person, a child process, a
// transfer) marks the wait, and the runtime lends its worker's place to other tasks meanwhile.
#pragma once

namespace qv::platform {

// What a runtime's worker thread offers to the waits it runs.
class WaitHost {
 public:
  virtual void begin_wait() = 0;
  virtual void end_wait() = 0;

 protected:
  ~WaitHost() = default;
};

// Called by a runtime on each of its worker threads, before the first job.
void set_wait_host(WaitHost* host);

// Marks the calling thread as waiting for its lifetime; nested scopes count once. On a
// thread of no runtime it does nothing.
class WaitScope {
 public:
  WaitScope();
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;

 private:
  WaitHost* host_;
};

}  // namespace qv::platform
