#pragma once
// What a screen backend has drawn, cell by cell, so that drawing the same
// again can be left out: a progress display that did not change costs no
// output. Each cell the program drew is held with its byte and colours, and
// marked as shown while the device shows it. A backend forgets whenever it
// cannot know what the screen holds (raw output); when the device may show
// something else of the held cells (a new size), they are drawn again.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace cncsend {

class DrawnCells {
  public:
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

    // Nothing held, on a screen of this size.
    void forget(int width, int height);
    // True when the cells from (x, y) rightwards hold these bytes (one
    // repeated byte when bytes is null) in this attribute, and the first
    // `shown` of them are shown.
    bool already_drawn(int x, int y, const char* bytes, char fill, std::size_t count,
                       std::uint16_t attribute, std::size_t shown = kAll) const;
    // The cells hold these bytes now; the first `shown` of them are shown.
    void note_drawn(int x, int y, const char* bytes, char fill, std::size_t count,
                    std::uint16_t attribute, std::size_t shown = kAll);

    // True when every cell of the screen is held: the program drew all of
    // it (it cleared the screen, say), so the device shows nothing else.
    bool whole() const;
    // A new size for a screen held whole: the held cells that fit stay
    // held, new cells come as blanks, and none is shown any more.
    void resize(int width, int height, std::uint16_t blank_attribute);
    // Rows top to bottom move up by lines, as the device moves them; the
    // rows that come in at the bottom are blank and shown.
    void scroll_up(int top, int bottom, int lines, std::uint16_t attribute);

    // A run of held cells on one row, in one attribute, not shown.
    struct Run {
        int x;
        int y;
        std::uint16_t attribute;
        std::string bytes;
    };
    // The runs to draw again, within the first width columns and height rows.
    std::vector<Run> unshown_runs(int width, int height) const;

  private:
    struct Cell {
        unsigned char byte;
        bool held;
        bool shown;
        std::uint16_t attribute;
    };
    int width_ = 0;
    // A row gets its cells when it is first drawn on: a console's buffer
    // may be thousands of rows high.
    std::vector<std::vector<Cell>> rows_;
};

}  // namespace cncsend
