#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/write_parts.hpp"

namespace cncsend {
namespace {

// A device that takes what its script says at each call: a count of bytes
// at most, -1 for a call a signal cut short, 0 for one that takes nothing.
struct ScriptedDevice {
    std::vector<long> script;
    std::size_t call = 0;
    std::string taken;

    long write(const char* bytes, std::size_t count) {
        const long step = call < script.size() ? script[call++] : static_cast<long>(count);
        if (step < 0) {
            errno = EINTR;
            return -1;
        }
        const std::size_t n = std::min(count, static_cast<std::size_t>(step));
        taken.append(bytes, n);
        return static_cast<long>(n);
    }
};

TEST(WriteAllParts, ShortAndInterruptedWritesGoOnUntilAllIsTaken) {
    const std::string text = "G1 X10 Y20\r\n";
    const struct {
        std::vector<long> script;
        bool whole;
    } cases[] = {
        {{}, true},
        {{3, 3, 3}, true},
        {{-1, 5, -1, -1}, true},
        {{4, 0}, false},
    };
    for (const auto& c : cases) {
        ScriptedDevice device{c.script, 0, {}};
        const auto part = [&device](const char* bytes, std::size_t count) {
            return device.write(bytes, count);
        };
        errno = 0;
        EXPECT_EQ(write_all_parts(part, text.data(), text.size()), c.whole);
        if (c.whole) {
            EXPECT_EQ(device.taken, text);
        } else {
            EXPECT_EQ(device.taken, text.substr(0, 4)) << "nothing is written twice";
            EXPECT_EQ(errno, EIO) << "a device that takes nothing has a reason";
        }
    }
}

}  // namespace
}  // namespace cncsend
