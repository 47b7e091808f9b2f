/*
 * Checks undo of a killed run: the preview must match undo's output and status, and undo either
 * restores the tree silently or, for a kill while the reservation's mark was written, fails with
 * status 1 and leaves only that empty file.
 */
#include "kills.h"

#include <gtest/gtest.h>

#include <string>

namespace testing_tree {

bool expect_taken_back_after_kill(const TracedCall& at, const Snapshot& before, Snapshot after,
                                  const RunResult& preview, const RunResult& undone) {
    EXPECT_EQ(preview.out, undone.out);
    EXPECT_EQ(preview.status, undone.status);
    // Any other kill must end with status 0, no error text and the tree exactly as before.
    if (!writes_a_mark(at)) {
        EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
        EXPECT_EQ(undone.err, "");
        EXPECT_EQ(after, before);
        return false;
    }
    EXPECT_EQ(undone.status, 1);
    EXPECT_NE(undone.err.find("cannot tell whether "), std::string::npos) << undone.err;
    EXPECT_NE(undone.err.find(" is the empty file the run reserved as it was stopped"), std::string::npos)
        << undone.err;
    // The reservation, empty, is all that is new.
    std::erase_if(after, [&](const auto& entry) { return !before.contains(entry.first) && entry.second.empty(); });
    // Entries that already existed are compared in full, so only a new, empty file may differ.
    EXPECT_EQ(after, before);
    return true;
}

}  // namespace testing_tree
