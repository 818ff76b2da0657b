/*
 * Flattens a game state into named check values, and both scores into a single number that can be
 * compared. Neither function changes the state it is given.
 */
#include "runtime/check_fields.h"

#include "services/bit_cast.h"

namespace klot::runtime {

std::vector<session::CheckField> check_fields(const game::GameState& state) {
    std::vector<session::CheckField> fields;
    fields.reserve(game::REAL_FIELDS.size() + 1);
    for (std::size_t i = 0; i < game::REAL_FIELDS.size(); ++i) {
        // The key text is not in REAL_FIELDS, so it is slotted in ahead of the field at this
        // index; the extra place reserved above is for it.
        if (i == game::KEY_TEXT_BEFORE) {
            fields.push_back({game::KEY_TEXT_NAME, session::check_text_value(state.key_text)});
        }
        const game::RealField& field = game::REAL_FIELDS[i];
        fields.push_back({field.name, session::check_value(state.*field.member)});
    }
    return fields;
}

std::uint64_t points_scored(const game::GameState& state) {
    // The left score's bits fill the upper 32 and the right score's the lower 32, so the two
    // cannot overlap or cancel out as a sum could.
    return (std::uint64_t{services::bit_cast<std::uint32_t>(state.left_score)} << 32) |
           services::bit_cast<std::uint32_t>(state.right_score);
}

} // namespace klot::runtime
