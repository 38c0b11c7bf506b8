// SPDX-License-Identifier: MIT
// The card a user names as amixer takes it (-c N|ID|hw:X, -D hw:X) turned into what follows
// "hw:" in the device the library and the console open.
#ifndef C7ECTL_CARD_NAME_H
#define C7ECTL_CARD_NAME_H

#include <optional>
#include <string>

namespace c7ectl {

// "C7E", "hw:C7E", "hw:CARD=C7E" and "0" name a card; "" and other device kinds ("default",
// "sysdefault", "plughw:0", "hw:0,0") do not: then returns nothing and says why in `error`.
std::optional<std::string> card_from_name(const std::string &given, std::string &error);

// The emulated codec's id: "emu", "hw:emu" and "hw:CARD=emu" name it as they name a real card.
constexpr const char *emulated_card_id = "emu";
bool is_emulated_card(const std::string &card);

// Why "hw:<card>" could not be opened (the ALSA error `alsa_error`), one text per cause:
// "no such card" when alsa-lib knows no card by that index or id (with what ALSA_CONFIG_PATH
// does when it is set), else the ALSA error itself.
std::string unreachable_cause(const std::string &card, bool emulating, int alsa_error);

// A card index ("0") as alsa-lib names that card (its id, "C7E"); any other name, or an index
// with no card behind it, as it is (opening it then tells the card is unreachable).
std::string card_id_of_index(const std::string &card);

} // namespace c7ectl

#endif
