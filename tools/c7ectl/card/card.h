// SPDX-License-Identifier: MIT
// The card's controls as the console sees them: read through alsa-lib's hctl interface, the
// same road the plug-in takes, so that a real card and the emulated one look alike.
#ifndef C7ECTL_CARD_H
#define C7ECTL_CARD_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// alsa-lib's element of an open hctl handle, for a caller that keeps one open.
struct _snd_hctl_elem;

namespace c7ectl {

enum class cell_type { bytes, integer, boolean, enumerated, other };

// The type's word, as saved states and messages spell it ("bytes", ..., "other").
const char *cell_type_name(cell_type type);

struct card_cell {
    std::string name;
    cell_type type = cell_type::other;
    unsigned int count = 0;
    std::vector<uint8_t> bytes;     // bytes
    std::vector<long> values;       // integer, boolean, enumerated (item index)
    std::vector<std::string> items; // enumerated: every item's name
    long minimum = 0;               // integer
    long maximum = 0;
    // From the control's info: a read-only or a locked control refuses every write.
    bool writable = true;
    bool locked = false;
    unsigned int numid = 0; // the card's number for the control (amixer's numid=N)
};

struct card_snapshot {
    std::vector<card_cell> cells;
    const card_cell *find(const std::string &name) const;
};

// Names in natural order: digit runs compare as numbers, so SpEQBand2 comes before SpEQBand10.
bool natural_less(std::string_view a, std::string_view b);
void sort_natural(card_snapshot &snapshot);

// Reads every control of "hw:<card>". On failure returns nothing and sets the ALSA error code.
std::optional<card_snapshot> read_card(const std::string &card, int &alsa_error);

// Reads one control of "hw:<card>"; -ENOENT when the card has no such control.
std::optional<card_cell> read_control(const std::string &card, const std::string &name,
                                      int &alsa_error);

// One element of a handle the caller keeps open (the monitor's); nothing on failure, with the
// ALSA error code.
std::optional<card_cell> read_elem(_snd_hctl_elem *elem, int &alsa_error);

// 0 when "hw:<card>" opens and loads, else the ALSA error code.
int card_opens(const std::string &card);

// A control's identity as the card lists it, known without reading its value.
struct control_id {
    unsigned int numid = 0;
    std::string iface; // "MIXER", "CARD", "PCM", ... as amixer spells them
    std::string name;
    unsigned int index = 0;
    unsigned int device = 0;
    unsigned int subdevice = 0;
};

// One card kept open: a request finds its control among the card's list and reads or writes
// that control alone, as amixer's cget and cset do, without reading the others.
class card_handle {
  public:
    card_handle();
    ~card_handle();
    card_handle(const card_handle &) = delete;
    card_handle &operator=(const card_handle &) = delete;

    // Opens "hw:<card>" and reads its list of ids once: 0, or the ALSA error code.
    int open(const std::string &card);
    bool is_open() const;
    const std::string &card() const { return card_; }
    // Every control's identity, in the card's order.
    const std::vector<control_id> &controls() const { return ids_; }
    // The control with that numid, read now; -ENOENT when the card no longer has it.
    std::optional<card_cell> read(unsigned int numid, int &alsa_error);
    // Writes the cell's values into the control with the cell's numid: 0 or the ALSA error.
    int write(const card_cell &cell);

  private:
    struct parts;
    std::unique_ptr<parts> parts_;
    std::string card_;
    std::vector<control_id> ids_;
};

// Writes the values of the given cells into the controls of the same name on "hw:<card>", in
// order; stops at the first failure. Returns 0 or the ALSA error code; `failed` names the cell.
int write_card(const std::string &card, const std::vector<const card_cell *> &cells,
               std::string &failed);

} // namespace c7ectl

#endif
