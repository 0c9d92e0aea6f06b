// Under a compositor the screen shows what the compositor last drew, which may be from before the
// latest changes of the windows (the selection's border hidden, for one). Before the screen's
// pixels are read, the compositor is asked to repaint it, and given the time to.
#pragma once

namespace qv::screencapture {

// Returns once the compositor has repainted the screen after every change made before the call,
// or after a bounded wait when it does not answer; without a compositor, at once.
void await_repaint();

}  // namespace qv::screencapture
