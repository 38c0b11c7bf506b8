// SPDX-License-Identifier: MIT
// The card's simple controls, as amixer's sget, sset and scontrols show them: alsa-lib's
// simple mixer joins a volume and a switch of one name ("Headphone Playback Volume" and
// "Headphone Playback Switch" become 'Headphone') and takes an enumerated control as it is.
// Read through alsa-lib's own simple mixer, so the joining is alsa-lib's, not the console's.
#ifndef C7ECTL_SIMPLE_CONTROLS_H
#define C7ECTL_SIMPLE_CONTROLS_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace c7ectl {

// One channel as the simple mixer reports it; the channels are alsa-lib's positions (0 is
// Front Left, which is also Mono).
struct simple_channel {
    std::string name; // alsa-lib's name of the position ("Front Left")
    bool playback = false;
    bool capture = false;
    long playback_volume = 0;
    long capture_volume = 0;
    std::optional<long> playback_db; // hundredths of a dB, where the card gives a dB scale
    std::optional<long> capture_db;
    bool playback_on = false;
    bool capture_on = false;
};

// What alsa-lib's simple mixer says of one control: its capabilities, ranges and values.
struct simple_control {
    std::string name;
    unsigned int index = 0;
    bool common_volume = false; // one volume for both directions ("volume")
    bool playback_volume = false;
    bool playback_volume_joined = false;
    bool capture_volume = false;
    bool capture_volume_joined = false;
    bool common_switch = false;
    bool playback_switch = false;
    bool playback_switch_joined = false;
    bool capture_switch = false;
    bool capture_switch_joined = false;
    bool capture_switch_exclusive = false;
    int capture_group = 0;
    bool enumerated = false;
    bool enum_playback = false;
    bool enum_capture = false;
    bool playback_mono = false;
    bool capture_mono = false;
    long playback_min = 0;
    long playback_max = 0;
    long capture_min = 0;
    long capture_max = 0;
    std::vector<std::string> items;       // enumerated: every item's name
    std::vector<unsigned int> choices;    // enumerated: the item of each channel
    std::vector<simple_channel> channels; // every position alsa-lib knows, in its order
};

// The control as amixer's sget prints it, line by line: "Simple mixer control 'NAME',0",
// "  Capabilities: pvolume pswitch", the channels, the limits and a line a channel with its
// value, its percent of the range, its dB where the card gives them and [on]/[off].
std::vector<std::string> simple_control_lines(const simple_control &control);

// A simple control as amixer's sget and sset name it: "Headphone", "Capture Mux,0",
// "'Capture Mux',1". Nothing on a text that names none (an empty name), with the reason.
struct simple_id {
    std::string name;
    unsigned int index = 0;
};
std::optional<simple_id> parse_simple_id(const std::string &text, std::string &error);
// "'NAME',INDEX", as amixer shows an identity.
std::string simple_id_text(const std::string &name, unsigned int index);

// One step of an sset, to be made on the card: a volume (steps, or hundredths of a dB rounded
// up when `round` > 0, else down), a switch or an enumerated item, on one channel.
struct simple_write {
    enum class kind { volume, volume_db, on, item } what = kind::volume;
    bool capture = false;
    unsigned int channel = 0;
    long value = 0;
    int round = 0;
};

// The writes one sset word makes on a control in the state `control` (after the words before
// it): "40", "50%", "-3dB", "5+", "3dB-", "on", "off", "mute", "unmute", "toggle", "cap",
// "nocap", an item's name; comma-separated for one value a channel, one value for every
// channel. `capture` is the direction a volume or on/off goes to ("playback" and "capture"
// words choose it; the caller keeps it). Volumes stay inside the range, as amixer keeps them.
// Nothing, with the reason, on a word the control cannot take; an empty list for a
// direction word.
std::optional<std::vector<simple_write>> simple_writes_for(const simple_control &control,
                                                           const std::string &word, bool &capture,
                                                           std::string &error);

// "ALSA error -5 (Input/output error)": an ALSA code as the console's messages give it, so
// that the commands need not reach alsa-lib for its words.
std::string alsa_error_words(int alsa_error);

// The card's simple mixer ("hw:<card>"), kept open for one request.
class simple_mixer {
  public:
    simple_mixer();
    ~simple_mixer();
    simple_mixer(const simple_mixer &) = delete;
    simple_mixer &operator=(const simple_mixer &) = delete;

    // Opens, attaches and loads the card's simple mixer: 0, or the ALSA error code.
    int open(const std::string &card);
    // Every simple control's identity, in the simple mixer's order (amixer scontrols').
    std::vector<simple_id> controls() const;
    // The control named so: the exact name first, else the one name equal but for case.
    // Nothing, with the reason, when there is none or several differ only in case.
    std::optional<simple_id> find(const simple_id &wanted, std::string &error) const;
    // The control read now; -ENOENT when the card has no such control.
    std::optional<simple_control> read(const simple_id &id, int &alsa_error);
    // One write made: 0 or the ALSA error code.
    int write(const simple_id &id, const simple_write &step);

  private:
    struct parts;
    std::unique_ptr<parts> parts_;
};

} // namespace c7ectl

#endif
