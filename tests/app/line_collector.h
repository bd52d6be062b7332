// An output stream for a Console under test: collects whole lines, safe to
// read from the test's thread while other threads print.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

class LineCollector : public std::streambuf {
  public:
    LineCollector() : stream_(this) {}
    std::ostream& stream() { return stream_; }

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    bool contains(std::string_view text) const {
        for (const std::string& line : lines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    // Waits for a line holding text; the bound only guards against a hang.
    bool waitFor(std::string_view text,
                 std::chrono::milliseconds guard = std::chrono::seconds(30)) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, guard, [&] {
            for (const std::string& line : lines_) {
                if (line.find(text) != std::string::npos)
                    return true;
            }
            return false;
        });
    }

  protected:
    int_type overflow(int_type c) override {
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        std::lock_guard<std::mutex> lock(mutex_);
        if (c == '\n') {
            lines_.push_back(std::move(current_));
            current_.clear();
            changed_.notify_all();
        } else {
            current_ += static_cast<char>(c);
        }
        return c;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::string current_;
    std::ostream stream_;
};
