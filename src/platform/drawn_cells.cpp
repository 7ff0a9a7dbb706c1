/*
 * Keeps a per-cell record of what a screen backend has drawn, so a repeated draw can be skipped
 * and a changed screen redrawn. Each row is a vector of cells, and a row gets its cells only when
 * it is first drawn on. note_drawn records the cells and already_drawn compares against them.
 * resize and scroll_up follow the device's own changes; resize clears every shown flag, and
 * unshown_runs then gathers the held cells that need drawing again. forget drops everything when
 * the backend can no longer know the screen.
 */
#include "platform/drawn_cells.hpp"

#include <algorithm>

namespace cncsend {

void DrawnCells::forget(int width, int height) {
    width_ = width > 0 ? width : 0;
    // Clearing before resizing leaves every row empty, so no cell survives from before and none is
    // held.
    rows_.clear();
    rows_.resize(height > 0 ? static_cast<std::size_t>(height) : 0);
}

bool DrawnCells::already_drawn(int x, int y, const char* bytes, char fill, std::size_t count,
                               std::uint16_t attribute, std::size_t shown) const {
    // A span running past the width is never reported as drawn: width 80, x 78, count 3 gives 81 >
    // 80, so the draw goes ahead. note_drawn clips such a span instead, so only its part that fits
    // was held.
    if (x < 0 || y < 0 || static_cast<std::size_t>(y) >= rows_.size() ||
        static_cast<std::size_t>(x) + count > static_cast<std::size_t>(width_))
        return false;
    const std::vector<Cell>& row = rows_[static_cast<std::size_t>(y)];
    // A row never drawn on has no cells, so nothing in it is held.
    if (row.empty()) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const Cell& cell = row[static_cast<std::size_t>(x) + i];
        const auto byte = static_cast<unsigned char>(bytes ? bytes[i] : fill);
        if (!cell.held || cell.byte != byte || cell.attribute != attribute) return false;
        // With the default kAll every cell must be shown; with shown 0 only bytes and attribute
        // must match.
        if (i < shown && !cell.shown) return false;
    }
    return true;
}

void DrawnCells::note_drawn(int x, int y, const char* bytes, char fill, std::size_t count,
                            std::uint16_t attribute, std::size_t shown) {
    if (x < 0 || y < 0 || static_cast<std::size_t>(y) >= rows_.size() || x >= width_) return;
    std::vector<Cell>& row = rows_[static_cast<std::size_t>(y)];
    // First draw on this row: it gets all its cells, unheld, so cells not written here stay
    // unknown.
    if (row.empty()) row.assign(static_cast<std::size_t>(width_), Cell{0, false, false, 0});
    // Cells past the right edge are dropped: width 80, x 78, count 5 writes only 2 cells.
    const std::size_t room = static_cast<std::size_t>(width_ - x);
    for (std::size_t i = 0; i < count && i < room; ++i)
        row[static_cast<std::size_t>(x) + i] =
            Cell{static_cast<unsigned char>(bytes ? bytes[i] : fill), true, i < shown, attribute};
}

bool DrawnCells::whole() const {
    // A screen with no rows, or with any row never drawn on, is not whole.
    return !rows_.empty() && std::all_of(rows_.begin(), rows_.end(), [](const auto& row) {
        return !row.empty() &&
               std::all_of(row.begin(), row.end(), [](const Cell& c) { return c.held; });
    });
}

void DrawnCells::resize(int width, int height, std::uint16_t blank_attribute) {
    width_ = width > 0 ? width : 0;
    const Cell blank{' ', true, false, blank_attribute};
    rows_.resize(height > 0 ? static_cast<std::size_t>(height) : 0);
    for (std::vector<Cell>& row : rows_) {
        // An empty row is filled here with held blanks, and new columns of existing rows get them
        // too. Clearing every shown flag makes unshown_runs return the whole screen.
        row.resize(static_cast<std::size_t>(width_), blank);
        for (Cell& cell : row) cell.shown = false;
    }
}

void DrawnCells::scroll_up(int top, int bottom, int lines, std::uint16_t attribute) {
    top = std::max(top, 0);
    bottom = std::min(bottom, static_cast<int>(rows_.size()) - 1);
    if (top > bottom || lines <= 0) return;
    // Scrolling by more lines than the region holds just blanks the whole region.
    lines = std::min(lines, bottom - top + 1);
    const auto first = rows_.begin() + top;
    std::rotate(first, first + lines, rows_.begin() + bottom + 1);
    for (int y = bottom - lines + 1; y <= bottom; ++y)
        rows_[static_cast<std::size_t>(y)].assign(static_cast<std::size_t>(width_),
                                                  Cell{' ', true, true, attribute});
}

std::vector<DrawnCells::Run> DrawnCells::unshown_runs(int width, int height) const {
    std::vector<Run> runs;
    const int rows = std::min(height, static_cast<int>(rows_.size()));
    for (int y = 0; y < rows; ++y) {
        const std::vector<Cell>& row = rows_[static_cast<std::size_t>(y)];
        const int cells = std::min(width, static_cast<int>(row.size()));
        for (int x = 0; x < cells; ++x) {
            const Cell& cell = row[static_cast<std::size_t>(x)];
            if (!cell.held || cell.shown) continue;
            // A new run starts on a new row, on an attribute change, or after a gap. Unshown cells
            // at x 5, 6 and 8 on one row in one attribute give two runs, at 5 with two bytes and
            // at 8 with one.
            if (runs.empty() || runs.back().y != y || runs.back().attribute != cell.attribute ||
                runs.back().x + static_cast<int>(runs.back().bytes.size()) != x)
                runs.push_back(Run{x, y, cell.attribute, {}});
            runs.back().bytes += static_cast<char>(cell.byte);
        }
    }
    return runs;
}

}  // namespace cncsend
