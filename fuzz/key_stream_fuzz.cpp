// The terminal key decoder against its oracle: the input chooses a stream
// of real terminals' key sequences, well-formed sequences that are no key,
// typed bytes and lone ESCs, with pauses, and where it is cut into reads.
// Every lone ESC must be exactly one Escape, a sequence that is no key must
// give nothing, and each key must come out in its place.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/key_streams.hpp"

using namespace cncsend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t at = 2;
    // Each choice takes the next input byte; past the end, 0.
    const test::Choose choose = [&](std::uint32_t bound) -> std::uint32_t {
        if (at >= size) return 0;
        return data[at++] % bound;
    };
    const bool utf8 = (data[0] & 1) == 0;
    const auto stream = test::random_key_stream(choose, 1 + data[1] % 48, utf8);
    const std::string failure = test::check_key_stream(stream, choose, utf8);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
