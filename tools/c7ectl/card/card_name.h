// SPDX-License-Identifier: MIT
// The card a user names as amixer takes it (-c N|ID|hw:X, -D hw:X) turned into what follows
// "hw:" in the device the library and the console open.
#ifndef C7ECTL_CARD_NAME_H
#define C7ECTL_CARD_NAME_H

#include <optional>
#include <string>

namespace c7ectl {

// "C7E", "hw:C7E", "hw:CARD=C7E" and "0" name a card; "" and other device kinds ("default",
// "plughw:0") do not: then returns nothing and says why in `error`.
std::optional<std::string> card_from_name(const std::string &given, std::string &error);

// A card index ("0") as alsa-lib names that card (its id, "C7E"); any other name, or an index
// with no card behind it, as it is (opening it then tells the card is unreachable).
std::string card_id_of_index(const std::string &card);

} // namespace c7ectl

#endif
