// SPDX-License-Identifier: MIT
// One control's values as a user types them, checked against what the card says the control
// is: its type, its count, its range and its items. The forms amixer's cset takes.
#ifndef C7ECTL_CELL_VALUES_H
#define C7ECTL_CELL_VALUES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/card.h"

namespace c7ectl {

// Names compared without regard to case ("speq" finds SpEQBand1).
bool contains_ignoring_case(std::string_view text, std::string_view part);
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The control called `name`: the exact name first, else the one name equal but for case.
// Nothing when there is none, or several differing only in case; `error` says which.
const card_cell *find_named(const card_snapshot &card, const std::string &name, std::string &error);

// A control as amixer's cget and cset address it: "numid=3", "name='Capture Mux'",
// "iface=MIXER,name=Capture Mux,index=0", or a bare name. Unset parts match any control.
struct control_address {
    std::optional<unsigned int> numid;
    std::optional<std::string> iface;
    std::optional<std::string> name;
    std::optional<unsigned int> index;
    std::optional<unsigned int> device;
    std::optional<unsigned int> subdevice;
};

// Nothing when the text is no address (an unknown key, a number that does not parse), with
// the reason in `error`. A text that starts with no key is a name as it stands.
std::optional<control_address> parse_control_address(const std::string &text, std::string &error);

// The control the address names among the card's: every part given must match; the name
// exactly first, else the one name equal but for case. Nothing, with the reason, when none
// does or several do.
const control_id *find_addressed(const std::vector<control_id> &controls,
                                 const control_address &address, std::string &error);

// The cell `shape` with the values of `words` (blank or comma separated, as amixer writes
// them): integers in the range, booleans as on/off, true/false, yes/no or 1/0, enumerated
// items by name (or index), bytes as 0x12 or 18. One value stands for every channel of an
// integer, boolean or enumerated control; bytes need every byte. Beside amixer's forms for an
// integer control (50%, -3dB where the decoder knows its dB scale, and relative 5+ / 5- / 3dB+,
// kept inside the range as amixer keeps them), a byte cell of 5.23 or 28.0 words takes one
// value a word (or one for every word) in its own numbers (-0.5, 48) or in the unit its
// decoding has (-6dB, 10ms, 1000Hz); a value its word cannot hold is refused. Nothing on bad
// input, with the reason in `error`.
std::optional<card_cell>
cell_with_values(const card_cell &shape, const std::vector<std::string> &words, std::string &error);

// The words a byte cell of 5.23 or 28.0 words will hold, each as "5.23 0.501187 (00 40 26 E8)";
// empty for other cells.
std::string describe_words_written(const card_cell &cell);

} // namespace c7ectl

#endif
