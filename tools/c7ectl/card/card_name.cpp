// SPDX-License-Identifier: MIT
// Card names as amixer takes them.
#include "card/card_name.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>

namespace c7ectl {

namespace {

bool all_digits(const std::string &text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

} // namespace

std::optional<std::string> card_from_name(const std::string &given, std::string &error)
{
    std::string card = given;
    if (card.starts_with("hw:"))
        card.erase(0, 3);
    if (card.starts_with("CARD="))
        card.erase(0, 5);
    if (card.empty()) {
        error = "no card in '" + given + "' (a card is N, ID or hw:ID)";
        return std::nullopt;
    }
    // A subdevice or another kind of device: the console drives a card's control device only.
    if (card.find_first_of(":,") != std::string::npos) {
        error = "'" + given + "' is not a card's control device (a card is N, ID or hw:ID)";
        return std::nullopt;
    }
    return card;
}

std::string card_id_of_index(const std::string &card)
{
    if (!all_digits(card))
        return card;
    const int index = snd_card_get_index(card.c_str());
    if (index < 0)
        return card;
    snd_ctl_t *ctl = nullptr;
    if (snd_ctl_open(&ctl, ("hw:" + std::to_string(index)).c_str(), 0) < 0)
        return card;
    snd_ctl_card_info_t *info = nullptr;
    std::string id = card;
    if (snd_ctl_card_info_malloc(&info) == 0) {
        if (snd_ctl_card_info(ctl, info) == 0 && snd_ctl_card_info_get_id(info)[0] != '\0')
            id = snd_ctl_card_info_get_id(info);
        snd_ctl_card_info_free(info);
    }
    snd_ctl_close(ctl);
    return id;
}

} // namespace c7ectl
