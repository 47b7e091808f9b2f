// Names as the root compares them: whether it ignores case, and the form in
// which two names that it takes for one compare equal.
//
// POSIX: FAT and exFAT fold case by their type, ext4 and f2fs in a folder
// marked casefold, and a FUSE mount is asked by looking up a name in another
// case; folding is simple Unicode case folding. Windows: a folder folds case
// unless it was made case-sensitive, by the system's own upper-casing.
#pragma once

#include <string>
#include <string_view>

#include "platform/directories.h"

namespace platform {

// Whether the open root compares names without regard to case, so that a
// new name is taken when the root holds it in another case. `probe` is the
// case-flipped spelling of a name the root lists but whose flipped spelling
// it does not (empty when there is none): on POSIX it is looked up, after
// what the file system says of itself (FAT and exFAT by their type, a folder
// with ext4's or f2fs's casefold flag). On Windows a folder folds case unless
// it was made case-sensitive. Nothing is created or changed.
bool names_fold_case(const DirectoryState& root, const std::string& probe);

// Whether a pattern that picks names (--exclude) ignores case in the open
// root: POSIX compares bytes, as its shells do; Windows follows the root's
// rule, as its own name matching does (`probe` as for names_fold_case).
bool patterns_ignore_case(const DirectoryState& root, const std::string& probe);

// The upper and lower case of one character (a Unicode code point), by the
// rules folded_name follows; a character with none is itself. (Windows: a
// character outside the Basic Multilingual Plane is never folded.)
char32_t upper_case(char32_t c);
char32_t lower_case(char32_t c);

// The form in which two names compare equal where names fold case: each
// character case-folded by the system's rules (simple Unicode folding on
// POSIX, the system's upper-casing on Windows); bytes that spell no
// character are kept as they are.
std::string folded_name(std::string_view name);

}  // namespace platform
