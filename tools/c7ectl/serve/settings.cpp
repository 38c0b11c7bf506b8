// SPDX-License-Identifier: MIT
// The key of each setting the page writes.
#include "serve/settings.h"

#include <string_view>

#include "commands/command_support.h"

namespace c7ectl {

std::string band_setting(const band_target &t, size_t bank, size_t band)
{
    return "eq " + std::string(t.port) + " " + block_word(t.block, bank) + " " +
           std::to_string(band);
}

std::string band_setting(const std::string &chain, size_t band)
{
    // The chains' layout (which band is which slot request) does not depend on the card's
    // cells: an empty card gives every band its target.
    static const std::vector<chain_view> layout = read_chain_views(card_snapshot{}, false);
    for (const auto &view : layout) {
        if (view.id != chain || band >= view.bands.size())
            continue;
        const auto &target = view.bands[band].target;
        return target ? band_setting(*target, target->bank, target->band) : std::string();
    }
    return {};
}

std::string request_setting(const std::vector<std::string> &words)
{
    if (words.empty())
        return {};
    const std::string_view name = words.front();
    // One value of one port.
    for (std::string_view per_port : {"gain", "mute", "amp", "bg-noise", "mixer"}) {
        if (name != per_port)
            continue;
        if (words.size() < 2 || (name == "gain" && words.size() > 2 && words[2] == "reapply"))
            return {};
        return words[0] + " " + words[1];
    }
    // One value of the library's.
    for (std::string_view whole :
         {"loopback", "mic-loopback", "two-way", "vad", "input-type", "supp-freq"}) {
        if (name == whole)
            return words[0];
    }
    // The tone generator is one setting when its frequency and gain are given; without them it
    // takes those the session last used.
    if (name == "tone" && words.size() >= 4 && words[2] != "muted")
        return words[0];
    return {};
}

} // namespace c7ectl
