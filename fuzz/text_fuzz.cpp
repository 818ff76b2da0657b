// Text services with arbitrary input: format_number of any 32-bit pattern, print_text of any
// bytes at any cursor, concat_text near the longest text.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "backends/backends.h"
#include "fuzz/fuzz_input.h"
#include "services/keyboard_and_texts.h"
#include "services/machine.h"
#include "services/screen_and_boxes.h"
#include "services/text_output.h"

namespace {

using namespace klot;

platform::Platform& fuzz_platform() {
    static std::unique_ptr<platform::Platform> platform = backends::make_headless_platform({});
    return *platform;
}

// The value rounded to 7 significant digits from its 16-digit expansion, as a double.
double rounded_to_seven_digits(float value) {
    // The value must be finite: "inf" and "nan" have no 'e' to stop the loop below. The longest
    // float expansion takes 22 characters and the final zero.
    char expansion[64];
    std::snprintf(expansion, sizeof expansion, "%.15e", static_cast<double>(value));
    std::string digits;
    const char* p = expansion;
    if (*p == '-') {
        ++p;
    }
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            digits += *p;
        }
    }
    int exponent = std::atoi(p + 1);
    std::string kept = digits.substr(0, 7);
    // Only the eighth digit decides, and 5 rounds away from zero: 1234567.5 becomes 1234568.
    if (digits[7] >= '5') {
        int i = 6;
        // The carry runs left through the nines. For 0.01F the expansion is 9.999999776482582e-03:
        // seven nines and then a 7, so all seven turn to 0, a 1 goes in front, the last 0 is
        // dropped and the exponent rises to -2.
        while (i >= 0 && kept[i] == '9') {
            kept[i--] = '0';
        }
        if (i < 0) {
            kept.insert(kept.begin(), '1');
            kept.pop_back();
            ++exponent;
        } else {
            ++kept[i];
        }
    }
    // Going back through text gives the double nearest to the decimal value, just as the caller's
    // strtod does with the printed form, so the two can be compared exactly.
    std::string text = kept.substr(0, 1) + "." + kept.substr(1) + "e" + std::to_string(exponent);
    double magnitude = std::strtod(text.c_str(), nullptr);
    return std::signbit(value) ? -magnitude : magnitude;
}

void check_number_form(float value) {
    services::Text form = services::format_number(value);
    // Infinities and NaNs must only get through format_number; their form is not checked.
    if (!std::isfinite(value)) {
        return;
    }
    if (form.size() < 2 || form.size() > 13) {
        std::abort();
    }
    if (form[0] != ' ' && form[0] != '-') {
        std::abort();
    }
    // The first character is the sign's place, blank or minus, so the digits are read from the
    // second and the sign is put back by hand.
    double read_back = std::strtod(form.c_str() + 1, nullptr);
    if (form[0] == '-') {
        read_back = -read_back;
    }
    double expected = value == 0 ? 0.0 : rounded_to_seven_digits(value);
    if (read_back != expected) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    services::Machine machine(fuzz_platform());
    const services::MachineInUse in_use(machine);
    fuzz::FuzzInput in({data, size});
    check_number_form(std::bit_cast<float>(in.uint32()));

    const std::array<std::optional<int>, 1> mode12{12};
    if (in.byte() % 4 != 0) {
        services::set_screen_mode(mode12);
    }
    try {
        // Rows 0 and 31 and column 0 lie outside what the last check of this function allows. A
        // refusal is fine, and printing then starts from wherever the cursor stands.
        services::locate_cursor(in.byte() % 32, in.byte() % 82);
    } catch (const services::RunTimeError&) {
    }
    std::size_t length = in.byte();
    std::string text;
    while (text.size() < length && !in.empty()) {
        text += static_cast<char>(in.byte());
    }
    // Printing stands outside any try block: unlike the cursor call, it may not refuse, whatever
    // the bytes.
    services::print_text(text);
    services::print_number(std::bit_cast<float>(in.uint32()));

    // The first text is 0 to 3 short of the limit and the second 0 to 3 long, so the sum falls on
    // both sides of it: 1 short plus 2 is one too many, 3 short plus 3 just fits. The only refusal
    // accepted is error 5.
    std::size_t long_length = services::MAX_TEXT_LENGTH - (in.byte() % 4);
    try {
        services::Text joined =
            services::concat_text(std::string(long_length, 'x'), std::string(in.byte() % 4, 'y'));
        if (joined.size() > services::MAX_TEXT_LENGTH) {
            std::abort();
        }
    } catch (const services::RunTimeError& refused) {
        if (refused.code != 5) {
            std::abort();
        }
    }
    services::TextCursor cursor = services::text_cursor();
    if (cursor.row < 1 || cursor.row > 30 || cursor.column < 1 || cursor.column > 81) {
        std::abort();
    }
    return 0;
}
