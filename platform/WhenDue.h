#pragma once
// Tests: another thread (a simulator's) says a moment has come; this thread
// acts on it at its next events, as a queued call would, through an atomic
// that ThreadSanitizer follows (what passes through Qt's queue it cannot).

#include <atomic>
#include <functional>
#include <memory>

// Then runs on the calling thread, once, at its first events after the flag
// given back is set; the flag may be set from any thread.
std::shared_ptr<std::atomic<bool>> DoWhenDue(std::function<void()> Then);
