#pragma once
// A dialer whose answers the test gives; it records every dial and hang-up.

#include <string>
#include <vector>

#include "monitoring/Dialer.h"

namespace kalmora::test {

struct ScriptedDialer : IDialer {
    DialNotice answer{2, 0, {}};
    std::vector<std::string> dials; // "entry|user|password"
    int hangUps = 0;
    DialNotice Dial(const std::string& entry, const std::string& user, const std::string& password) override {
        dials.push_back(entry + "|" + user + "|" + password);
        return answer;
    }
    void HangUp() override { ++hangUps; }
    void notify(std::uint32_t state, std::uint32_t error = 0, std::string text = {}) {
        if (OnNotify) OnNotify(DialNotice{state, error, std::move(text)});
    }
};

} // namespace kalmora::test
