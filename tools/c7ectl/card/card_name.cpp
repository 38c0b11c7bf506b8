// SPDX-License-Identifier: MIT
// Card names as amixer takes them.
#include "card/card_name.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace c7ectl {

namespace {

bool all_digits(const std::string &text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Names alsa-lib's configuration gives devices that stand for some card, not for one: amixer
// opens them, but the console must know which card it drives.
constexpr std::array<std::string_view, 2> device_aliases{"default", "sysdefault"};

} // namespace

bool is_emulated_card(const std::string &card) { return card == emulated_card_id; }

std::string unreachable_cause(const std::string &card, bool emulating, int alsa_error)
{
    // The emulated card is no kernel card: alsa-lib reaches it through its configuration only.
    std::string cause =
        !emulating && snd_card_get_index(card.c_str()) < 0
            ? "no such card"
            : "ALSA error " + std::to_string(alsa_error) + " (" + snd_strerror(alsa_error) + ")";
    // The console sets the variable itself for the emulated codec; one in the user's
    // environment hides the system's configuration, and with it every kernel card's hw:ID.
    if (const char *path = std::getenv("ALSA_CONFIG_PATH");
        !emulating && path != nullptr && *path != '\0')
        cause += std::string(" (ALSA_CONFIG_PATH is set to ") + path +
                 ": alsa-lib reads that file instead of the system's configuration, so only the "
                 "devices it defines exist; unset it to reach a kernel card)";
    return cause;
}

std::optional<std::string> card_from_name(const std::string &given, std::string &error)
{
    std::string card = given;
    for (const auto alias : device_aliases) {
        if (card == alias || card == "hw:" + std::string(alias)) {
            error = "'" + given + "' names whichever card the ALSA configuration points at, not "
                    "one card (a card is N, ID or hw:ID)";
            return std::nullopt;
        }
    }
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
