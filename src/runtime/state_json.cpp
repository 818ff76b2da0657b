/*
 * Turns a game state into one flat JSON object and hands finished text to an atomic file write.
 * The fields go out in the order of the REAL_FIELDS table, with the key text slotted in among them
 * and the two run counters last. Building and writing are separate steps that share no state.
 */
#include "runtime/state_json.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/atomic_file.h"
#include "services/decimal_text.h"

namespace klot::runtime {

namespace {

// Fixed notation, shortest digits that read back to the same float: 5000 stays "5000"
// rather than "5e+03". JSON has no infinities or NaN; those become null.
std::string json_number(services::Real value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    return services::shortest_fixed_text(value);
}

class JsonObject {
  public:
    // The separator goes before an entry, so no comma trails the last one. The first call also
    // writes the opening brace, so finish needs at least one add before it.
    void add(const char* name, const std::string& value) {
        text_ += first_ ? "{\n" : ",\n";
        first_ = false;
        text_ += "  \"";
        text_ += name;
        text_ += "\": ";
        text_ += value;
    }
    void add(const char* name, services::Real value) { add(name, json_number(value)); }
    std::string finish() { return text_ + "\n}\n"; }

  private:
    std::string text_;
    bool first_ = true;
};

std::string byte_array(const services::KeyText& text) {
    std::string out = "[";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed; through the cast a byte of 200 prints as 200 and not as -56.
        out += (i == 0 ? "" : ", ") + std::to_string(static_cast<unsigned char>(text[i]));
    }
    return out + "]";
}

} // namespace

std::string state_json(const game::GameState& state, std::uint64_t frames,
                       std::uint32_t rng_state) {
    JsonObject json;
    for (std::size_t i = 0; i < game::REAL_FIELDS.size(); ++i) {
        // The key text is written just before the field at this index, so the index must be below
        // the table's size.
        if (i == game::KEY_TEXT_BEFORE) {
            json.add(game::KEY_TEXT_NAME, byte_array(state.key_text));
        }
        json.add(game::REAL_FIELDS[i].name, state.*game::REAL_FIELDS[i].member);
    }
    json.add("frames", std::to_string(frames));
    json.add("rng_state", std::to_string(rng_state));
    return json.finish();
}

std::optional<std::string> write_state_file(const std::string& path, const std::string& text) {
    const auto failure = files::write_file_atomically(path, text);
    if (failure) {
        return "cannot write state file '" + path + "': " + *failure;
    }
    return std::nullopt;
}

} // namespace klot::runtime
