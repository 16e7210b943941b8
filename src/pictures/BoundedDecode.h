#pragma once
// Decoding pictures for a window without holding the window: the decode runs on a worker thread
// and the window waits for it at most kDeadline.

#include "PictureFile.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace BoundedDecode {

/// Longest a window waits for one picture to be decoded. Every reader's work is bounded by the
/// picture's limits (PictureFile); this bounds what those limits do not foresee. A decode still
/// running then is abandoned: it finishes on its worker and its result is dropped.
constexpr std::chrono::milliseconds kDeadline{15000};

/// Sets how long the windows wait (tests shorten it); kDeadline when not set.
void setDeadline(std::chrono::milliseconds deadline);
std::chrono::milliseconds deadline();

/// How the caller's thread waits.
enum class Wait {
    /// Through a local event loop that handles everything but user input: the window repaints and
    /// its timers fire, while a click or a key waits until the picture is in (so nothing the
    /// window does is started twice).
    Answering,
    /// Blocked: for a caller that cannot run an event loop (a paint event).
    Blocking,
};

/// Runs `work` on the worker (one decode at a time, so their memory never adds up) and waits for
/// it at most deadline(); whether it finished in time.
bool runOnWorker(std::function<void()> work, Wait wait = Wait::Answering);

/// Runs `work` (which must own what it reads: it may outlive the caller) and gives back its result;
/// std::nullopt when it gave none or did not finish in time.
template <typename Result, typename Work> std::optional<Result> run(Work work, Wait wait = Wait::Answering)
{
    auto result = std::make_shared<std::optional<Result>>();
    if (!runOnWorker([result, work = std::move(work)]() mutable { *result = work(); }, wait))
        return std::nullopt;
    return std::move(*result);
}

/// PictureFile::open(path) on the worker; a file not decoded in time is refused as too large.
PictureFile::Opened open(const QString& path);

} // namespace BoundedDecode
