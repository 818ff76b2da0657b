// A whole headless game whose key polls read arbitrary bytes from a redirected standard input.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <unistd.h>

#include "fuzz/game_fuzz_support.h"

namespace {

// A pipe holds this much without a reader, so the input fits before the game starts.
constexpr std::size_t LARGEST_INPUT = 60000;

void redirect_standard_input(const std::uint8_t* data, std::size_t size) {
    int ends[2];
    if (::pipe(ends) != 0) {
        std::abort();
    }
    std::size_t written = 0;
    while (written < size) {
        ssize_t n = ::write(ends[1], data + written, size - written);
        if (n <= 0) {
            std::abort();
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    redirect_standard_input(data, std::min(size, LARGEST_INPUT));
    klot::fuzz::run_whole_game({});
    return 0;
}
