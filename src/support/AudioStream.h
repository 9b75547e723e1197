#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace nelvo {

/// The format the speech engine takes its audio in.
struct AudioFormat {
    double sampleRate = 16000;
    int channels = 1;
    bool operator==(const AudioFormat&) const = default;
};

/// An unbounded stream of converted audio buffers from the capture to the speech engine. The
/// capture thread pushes, the engine pops; ending the stream lets the engine finish.
class AudioStream {
  public:
    using Buffer = std::vector<float>;

    /// Adds a buffer; ignored once the stream has ended. Thread-safe.
    void push(Buffer buffer) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
            buffers_.push_back(std::move(buffer));
            ++delivered_;
        }
        ready_.notify_all();
    }

    /// Ends the stream; returns how many buffers it delivered. Ending it again is harmless.
    std::size_t finish() {
        std::size_t delivered;
        {
            std::lock_guard lock(mutex_);
            if (!finished_ && onFinish_) onFinish_();
            finished_ = true;
            delivered = delivered_;
        }
        ready_.notify_all();
        return delivered;
    }

    /// The next buffer, waiting for one; none once the stream has ended and is drained.
    std::optional<Buffer> next() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return finished_ || !buffers_.empty(); });
        if (buffers_.empty()) return std::nullopt;
        Buffer b = std::move(buffers_.front());
        buffers_.pop_front();
        return b;
    }

    /// The next buffer if one is waiting, without blocking.
    std::optional<Buffer> tryNext() {
        std::lock_guard lock(mutex_);
        if (buffers_.empty()) return std::nullopt;
        Buffer b = std::move(buffers_.front());
        buffers_.pop_front();
        return b;
    }

    /// Called as the stream ends, on the thread that ends it, while the buffers still queued wait
    /// to be read; at once if it has already ended. It runs under the stream's lock: keep it short
    /// and leave the stream alone. An empty function removes it; once that returns it is not
    /// running anywhere.
    void onFinish(std::function<void()> action) {
        std::lock_guard lock(mutex_);
        onFinish_ = std::move(action);
        if (finished_ && onFinish_) onFinish_();
    }

    bool isFinished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    std::size_t deliveredCount() const {
        std::lock_guard lock(mutex_);
        return delivered_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Buffer> buffers_;
    std::function<void()> onFinish_;
    std::size_t delivered_ = 0;
    bool finished_ = false;
};

}  // namespace nelvo
