#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framebuffer.h"

namespace klot::session {

// One value of the game's state under its name, written so that it reads back exactly:
// whole numbers as integers, other numbers with nine significant digits, texts as hex bytes.
struct CheckField {
    std::string name;
    std::string value;
    friend bool operator==(const CheckField&, const CheckField&) = default;
};

// What a recording states about the game at one frame (the frames begun so far): every field
// of the state and a hash of the screen. A replay, a verifier or a network peer that takes
// the same record at the same frame must find it equal.
struct Check {
    std::uint64_t frame = 0;
    std::vector<CheckField> fields;
    std::uint64_t screen = 0; // screen_hash of the 640 x 480 picture and its palette
};

// A 64-bit hash of every pixel and the palette, the same on every machine and build.
std::uint64_t screen_hash(const platform::Framebuffer& screen);

// The field values of a check, written as CheckField::value says.
std::string check_value(float number);
std::string check_text_value(std::string_view bytes);

// "name=value ... screen=HHHHHHHHHHHHHHHH", the part of a check line after its frame.
std::string format_check_body(const Check& check);
// Reads what format_check_body wrote; the reason when the text is not such a body.
struct CheckBodyError {
    std::string message;
};
std::optional<CheckBodyError> parse_check_body(std::string_view text, Check& check);

// How a replayed check differs from the recorded one; empty when they agree.
struct CheckDifference {
    struct Field {
        std::string name;
        std::string replayed; // empty when missing: this build has no such field
        std::string recorded;
        bool missing = false;
    };
    std::vector<Field> fields;
    bool screen_differs = false;
    bool empty() const { return fields.empty() && !screen_differs; }
};
CheckDifference compare_checks(const Check& recorded, const Check& replayed);

// "ball_x is 318, recorded 312; screen differs"
std::string describe(const CheckDifference& difference);

} // namespace klot::session
