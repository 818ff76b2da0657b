/*
 * Brings a frame's check into the form two sides compare. wire_check strips the names,
 * check_digest shrinks the result to one number, and describe_difference spells out what differs,
 * with names taken from this side's own check through field_names.
 */
#include "session/net/state_check.h"

#include "session/net/protocol.h"

namespace klot::session::net {

StateCheck wire_check(const Check& check) {
    StateCheck wire;
    wire.frame = check.frame;
    wire.values.reserve(check.fields.size());
    for (const CheckField& field : check.fields) {
        wire.values.push_back(field.value);
    }
    wire.screen_hash = check.screen;
    return wire;
}

namespace {

// FNV-1a, 64 bits: the same on every machine, whatever its byte order.
class Digest {
  public:
    // The xor comes before the multiplication, as FNV-1a has it; the product wraps at 64 bits.
    void add(std::uint8_t byte) { hash_ = (hash_ ^ byte) * 1099511628211ULL; }
    void add_number(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            add(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    std::uint64_t value() const { return hash_; }

  private:
    std::uint64_t hash_ = 14695981039346656037ULL;
};

} // namespace

// The frame number is not part of the digest, so only digests of the same frame may be compared.
std::uint64_t check_digest(const StateCheck& check) {
    Digest digest;
    digest.add_number(check.values.size());
    for (const std::string& value : check.values) {
        digest.add_number(value.size()); // so that "1","23" and "12","3" differ
        for (char c : value) {
            digest.add(static_cast<std::uint8_t>(c));
        }
    }
    digest.add_number(check.screen_hash);
    return digest.value();
}

std::vector<std::string> field_names(const Check& check) {
    std::vector<std::string> names;
    names.reserve(check.fields.size());
    for (const CheckField& field : check.fields) {
        names.push_back(field.name);
    }
    return names;
}

std::string describe_difference(const StateCheck& here, const StateCheck& there,
                                const std::vector<std::string>& names) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += text.empty() ? "" : "; ";
        text += part;
    };
    // Goes only as far as both sides have values; a differing count is reported after the loop.
    for (std::size_t i = 0; i < here.values.size() && i < there.values.size(); ++i) {
        if (here.values[i] != there.values[i]) {
            // names may be shorter than the values; a field without a name shows its index,
            // counted from 0.
            const std::string name = i < names.size() ? names[i] : "field " + std::to_string(i);
            add(name + " " + shown(here.values[i]) + " here, " + shown(there.values[i]) + " there");
        }
    }
    if (here.values.size() != there.values.size()) {
        add(std::to_string(here.values.size()) + " fields here, " +
            std::to_string(there.values.size()) + " there");
    }
    if (here.screen_hash != there.screen_hash) {
        add("the screen");
    }
    return text;
}

} // namespace klot::session::net
