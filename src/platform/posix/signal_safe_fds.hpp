#pragma once
// Descriptors that a signal handler must reach (lines to give back however
// the process ends): a fixed table of plain values, which the handler may
// read at any moment.

#include <csignal>

namespace cncsend {

template <int Size>
struct SignalSafeFds {
    volatile std::sig_atomic_t slots[Size];

    SignalSafeFds() {
        for (auto& slot : slots) slot = -1;
    }

    // The slot the descriptor took, -1 when the table is full.
    int add(int fd) {
        for (int i = 0; i < Size; ++i) {
            if (slots[i] < 0) {
                slots[i] = fd;
                return i;
            }
        }
        return -1;
    }

    void free_slot(int slot) {
        if (slot >= 0) slots[slot] = -1;
    }

    // Runs undo(fd) for each slot that holds fd, and only then frees the
    // slot: a signal in between undoes it once more, which must do no harm.
    template <typename Undo>
    void remove(int fd, Undo undo) {
        for (int i = 0; i < Size; ++i) {
            if (slots[i] != fd) continue;
            undo(fd);
            slots[i] = -1;
        }
    }

    // Async-signal-safe as long as each(fd) is.
    template <typename Each>
    void for_each(Each each) const {
        for (int i = 0; i < Size; ++i) {
            const int fd = slots[i];
            if (fd >= 0) each(fd);
        }
    }
};

}  // namespace cncsend
