// The settings keys that keep what the solver played apart from what the
// player did, beside the stored game and the best score so that neither
// changes form.
#pragma once

namespace kavrel2048 {

// The stored running game had a move of the solver's (boolean).
inline constexpr const char* kAutoplayedKey = "key_autoplayed";
// The best score of the games played by hand alone, the one submitted and
// posted; absent until the solver first plays, when every best is the hand's.
inline constexpr const char* kHandBestKey = "key_bbb_hand";

}  // namespace kavrel2048
