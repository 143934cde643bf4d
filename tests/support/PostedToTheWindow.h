#pragma once
// The window's event loop, for the work another thread posts to it: collected as posted, run
// when the test lets the loop turn.

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace kalmora::test {

struct PostedToTheWindow {
    std::mutex m;
    std::vector<std::function<void()>> work;
    std::function<void(std::function<void()>)> post() {
        return [this](std::function<void()> f) {
            std::lock_guard l(m);
            work.push_back(std::move(f));
        };
    }
    void run() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard l(m);
            now.swap(work);
        }
        for (auto& f : now) f();
    }
};

} // namespace kalmora::test
