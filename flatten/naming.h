// The naming rules: pure functions, no file system.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "flatten/flatten.h"
#include "platform/paths.h"

namespace flatten {

// Digits needed for the sibling indices of a directory with n >= 1
// subdirectories; 0 when n is 1, since a single subdirectory gets no index.
int index_width(std::size_t n);

// i in decimal, zero-padded on the left to `width` digits.
std::string format_index(std::size_t i, int width);

// The index path of the child with sibling index i; unchanged when width is 0.
std::string extend_index_path(std::string_view index_path, std::size_t i, int width);

// Extends `index_path`, in place, into its child's with sibling index i.
void append_index(std::string& index_path, std::size_t i, int width);

// `dir_path`, the separator and `name`, with no check for a separator already
// at the end of `dir_path`.
std::string join_path(std::string_view dir_path, std::string_view name,
                      const platform::PathStyle& style = platform::native_style());

// The pattern that enumerates every entry of `dir_path`.
std::string search_pattern(std::string_view dir_path,
                           const platform::PathStyle& style = platform::native_style());

// Where a directory stands, as the new names of its files tell it. Views of
// the walk's strings, good while it is at this directory.
struct DirectoryPlace {
    std::string_view root;               // the directory named on the command line
    std::string_view dir_path;           // the directory's path, the root's and the names below it joined
    std::string_view dir_name;           // its own name; empty for the root
    std::string_view parent_index_path;  // its parent's index path
};

// The new name of a file of the directory: parent index path, directory
// name and file name joined by "_", empty parts left out.
std::string destination_name(const DirectoryPlace& place, std::string_view file_name);

// The new name of a file of the directory that keeps where it came from
// (--path-names): the names of the directories from below the root down to
// the file, then its own name, joined by "_". "music/Adele/25/01 Hello.mp3"
// gives "Adele_25_01 Hello.mp3". Such names can collide ("a_b/c" and
// "a/b_c"); a collision fails like any other.
std::string path_name(const DirectoryPlace& place, std::string_view file_name,
                      const platform::PathStyle& style = platform::native_style());

// The path of `name` directly in the root: the root, a separator unless the
// root already ends in one, then the name.
std::string path_in_root(std::string_view root, std::string_view name,
                         const platform::PathStyle& style = platform::native_style());

// Where a file of the directory goes: its new name in the root.
std::string destination_path(const DirectoryPlace& place, std::string_view file_name,
                             const platform::PathStyle& style = platform::native_style());

// The name a file takes when `new_name` is taken and the run keeps both
// (--keep-both): "STEM (number)EXT", EXT being the last extension of the
// file's own name, the last `own_size` bytes of `new_name`, with its dot
// ("a_IMG_0001 (2).JPG", "a_notes (2)", "a_archive.tar (2).gz"). A dot that
// starts the file's own name begins no extension ("a_.profile (2)"), nor
// does one in a directory's name ("v1.2_notes (2)").
std::string numbered_name(std::string_view new_name, std::size_t own_size, std::size_t number);

// `name` with the case of its ASCII letters flipped ("Ab.txt" gives
// "aB.txt"): another spelling of the same name where names fold case.
std::string flip_ascii_case(std::string_view name);

// A spelling of one of the listed names, with its case flipped, that the
// listing does not hold: looked up in the directory, it is found only where
// names fold case. Empty when no name has letters to flip, or every flipped
// spelling is listed too (then the directory holds names that differ only in
// case, which no folding file system can).
std::string case_probe(const DirectoryListing& listing);

// Sorts names by their bytes as unsigned values, a prefix first.
void sort_names(std::deque<std::string>& names);

}  // namespace flatten
