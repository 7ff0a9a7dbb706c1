#include <gtest/gtest.h>

#include <string>

#include "platform/drawn_cells.hpp"

namespace cncsend {
namespace {

// An 8 x 4 screen with "abc" drawn at (2, 1) in attribute 7 and a run of
// three blanks in attribute 0x17 at (5, 1).
DrawnCells screen_with_text() {
    DrawnCells cells;
    cells.forget(8, 4);
    cells.note_drawn(2, 1, "abc", 0, 3, 7);
    cells.note_drawn(5, 1, nullptr, ' ', 3, 0x17);
    return cells;
}

TEST(DrawnCells, OnlyTheSameBytesInTheSameColoursCountAsDrawn) {
    struct Case {
        int x;
        int y;
        const char* bytes;  // null: the fill byte repeated
        char fill;
        std::size_t count;
        std::uint16_t attribute;
        bool drawn;
    };
    const Case cases[] = {
        {2, 1, "abc", 0, 3, 7, true},         {3, 1, "bc", 0, 2, 7, true},  // part of a drawing
        {2, 1, "abd", 0, 3, 7, false},                                      // another byte
        {2, 1, "abc", 0, 3, 0x70, false},                                   // other colours
        {1, 1, "xabc", 0, 4, 7, false},                                     // a cell never drawn
        {5, 1, nullptr, ' ', 3, 0x17, true},                                // a fill as a fill
        {5, 1, "   ", 0, 3, 0x17, true},                                    // and as bytes
        {5, 1, nullptr, ' ', 4, 0x17, false},                               // past the row's end
        {2, 2, "abc", 0, 3, 7, false},                                      // another row
        {2, 9, "abc", 0, 3, 7, false},                                      // below the screen
        {-1, 1, "abc", 0, 3, 7, false},
    };
    const DrawnCells cells = screen_with_text();
    for (const Case& c : cases)
        EXPECT_EQ(cells.already_drawn(c.x, c.y, c.bytes, c.fill, c.count, c.attribute), c.drawn)
            << c.x << "," << c.y << " " << (c.bytes ? c.bytes : "fill");
}

TEST(DrawnCells, ForgettingOrANewSizeLeavesNothingKnown) {
    DrawnCells cells = screen_with_text();
    cells.forget(8, 4);
    EXPECT_FALSE(cells.already_drawn(2, 1, "abc", 0, 3, 7));

    cells = screen_with_text();
    cells.forget(0, 0);  // not known how big the screen is: nothing is kept
    cells.note_drawn(2, 1, "abc", 0, 3, 7);
    EXPECT_FALSE(cells.already_drawn(2, 1, "abc", 0, 3, 7));
}

TEST(DrawnCells, ADrawingCutAtTheRowsEndKeepsOnlyWhatFits) {
    DrawnCells cells;
    cells.forget(8, 4);
    cells.note_drawn(6, 0, "wxyz", 0, 4, 7);
    EXPECT_TRUE(cells.already_drawn(6, 0, "wx", 0, 2, 7));
    EXPECT_FALSE(cells.already_drawn(0, 1, "yz", 0, 2, 7));  // nothing wrapped
}

// What a resize leaves to draw again, row by row: "x,y:bytes".
std::string runs_of(const DrawnCells& cells, int width, int height) {
    std::string text;
    for (const DrawnCells::Run& run : cells.unshown_runs(width, height))
        text += std::to_string(run.x) + "," + std::to_string(run.y) + ":" + run.bytes + " ";
    return text;
}

TEST(DrawnCells, AWholeScreenResizedIsDrawnAgainWithBlanksWhereItGrew) {
    DrawnCells cells;
    cells.forget(6, 2);
    cells.note_drawn(0, 0, nullptr, ' ', 6, 7);  // a cleared screen
    EXPECT_FALSE(cells.whole());
    cells.note_drawn(0, 1, nullptr, ' ', 6, 7);
    EXPECT_TRUE(cells.whole());
    cells.note_drawn(1, 1, "ab", 0, 2, 7);
    cells.note_drawn(4, 1, "cd", 0, 2, 7, 1);  // d lies beyond a narrowed terminal
    EXPECT_EQ(runs_of(cells, 6, 2), "5,1:d ");
    EXPECT_TRUE(cells.already_drawn(4, 1, "cd", 0, 2, 7, 1));
    EXPECT_FALSE(cells.already_drawn(4, 1, "cd", 0, 2, 7));

    cells.resize(8, 3, 7);
    EXPECT_TRUE(cells.whole());
    EXPECT_EQ(runs_of(cells, 8, 3), "0,0:         0,1: ab cd   0,2:         ");
    EXPECT_EQ(runs_of(cells, 3, 2), "0,0:    0,1: ab ");
}

TEST(DrawnCells, AScrollMovesTheHeldRowsAndBringsInBlankOnes) {
    DrawnCells cells;
    cells.forget(3, 3);
    cells.note_drawn(0, 0, "top", 0, 3, 7);
    cells.note_drawn(0, 2, "low", 0, 3, 7);
    cells.scroll_up(0, 2, 1, 7);
    EXPECT_TRUE(cells.already_drawn(0, 1, "low", 0, 3, 7));
    EXPECT_TRUE(cells.already_drawn(0, 2, nullptr, ' ', 3, 7));
    EXPECT_FALSE(cells.already_drawn(0, 0, "top", 0, 3, 7));
    cells.note_drawn(0, 0, "new", 0, 3, 7);
    cells.resize(3, 3, 7);
    EXPECT_EQ(runs_of(cells, 3, 3), "0,0:new 0,1:low 0,2:    ");
}

}  // namespace
}  // namespace cncsend
