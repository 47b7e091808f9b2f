/*
 * Builds the new names and paths of moved files from strings alone. Sibling indices are
 * zero-padded to one width per directory and chained into index paths with "_". Destination names
 * join the index path, the directory name and the file name, and path_in_root places a name
 * directly in the root. The rest gives a numbered variant for --keep-both, a case-flipped probe
 * name, and a byte-order sort. Separators and root endings come from the PathStyle passed in.
 */
#include "flatten/naming.h"

#include <algorithm>
#include <unordered_set>

namespace flatten {

int index_width(std::size_t n) {
    if (n <= 1) return 0;
    int digits = 1;
    // Indices run up to n - 1: n = 10 needs 1 digit (largest 9), n = 11 needs 2 (largest 10).
    for (std::size_t largest = n - 1; largest >= 10; largest /= 10) ++digits;
    return digits;
}

std::string format_index(std::size_t i, int width) {
    std::string digits = std::to_string(i);
    // A number wider than `width` is kept whole, not cut.
    if (digits.size() < static_cast<std::size_t>(width)) digits.insert(0, width - digits.size(), '0');
    return digits;
}

std::string extend_index_path(std::string_view index_path, std::size_t i, int width) {
    std::string extended(index_path);
    append_index(extended, i, width);
    return extended;
}

void append_index(std::string& index_path, std::size_t i, int width) {
    if (width == 0) return;
    // Only a nonempty path gets "_" before the next index: "03" extended by 1 at width 1 becomes
    // "03_1".
    if (!index_path.empty()) index_path += '_';
    index_path += format_index(i, width);
}

std::string join_path(std::string_view dir_path, std::string_view name, const platform::PathStyle& style) {
    std::string path;
    path.reserve(dir_path.size() + 1 + name.size());
    path.append(dir_path).append(1, style.separator).append(name);
    return path;
}

std::string search_pattern(std::string_view dir_path, const platform::PathStyle& style) {
    return join_path(dir_path, "*.*", style);
}

std::string destination_name(const DirectoryPlace& place, std::string_view file_name) {
    std::string name;
    name.reserve(place.parent_index_path.size() + place.dir_name.size() + file_name.size() + 2);
    // Parent "1_2", directory "b" and file "x.txt" give "1_2_b_x.txt"; the root's files keep their
    // own name.
    if (!place.parent_index_path.empty()) name.append(place.parent_index_path).append(1, '_');
    if (!place.dir_name.empty()) name.append(place.dir_name).append(1, '_');
    name.append(file_name);
    return name;
}

std::string path_name(const DirectoryPlace& place, std::string_view file_name, const platform::PathStyle& style) {
    // The directory's path past the root and the separator joined after it.
    std::string name(place.dir_path.substr(std::min(place.dir_path.size(), place.root.size() + 1)));
    std::ranges::replace(name, style.separator, '_');
    if (!name.empty()) name += '_';
    name.append(file_name);
    return name;
}

std::string path_in_root(std::string_view root, std::string_view name, const platform::PathStyle& style) {
    std::string path;
    path.reserve(root.size() + 1 + name.size());
    path.append(root);
    // A root that already ends in one of the style's root endings, such as "/", gets no second
    // separator; an empty root gives the name alone.
    if (!path.empty() && style.root_endings.find(path.back()) == std::string_view::npos) path += style.separator;
    path.append(name);
    return path;
}

std::string destination_path(const DirectoryPlace& place, std::string_view file_name,
                             const platform::PathStyle& style) {
    return path_in_root(place.root, destination_name(place, file_name), style);
}

std::string numbered_name(std::string_view new_name, std::size_t own_size, std::size_t number) {
    // own_start is where the file's own name begins: in "a_archive.tar.gz" with own_size 14 it is
    // 2, the last dot is at 13, giving "a_archive.tar (2).gz"; in "a_.profile" the dot at 2 is not
    // past own_start, so the number goes at the end.
    const std::size_t own_start = new_name.size() - std::min(own_size, new_name.size());
    std::size_t dot = new_name.rfind('.');
    if (dot == std::string_view::npos || dot <= own_start) dot = new_name.size();
    std::string numbered;
    numbered.reserve(new_name.size() + 24);
    numbered.append(new_name.substr(0, dot)).append(" (").append(std::to_string(number)).append(")");
    numbered.append(new_name.substr(dot));
    return numbered;
}

std::string flip_ascii_case(std::string_view name) {
    std::string flipped(name);
    for (char& c : flipped) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return flipped;
}

std::string case_probe(const DirectoryListing& listing) {
    // Views into the listing's strings; files and subdirectories share one set, so a flip is
    // checked against both kinds of names.
    std::unordered_set<std::string_view> listed(listing.files.begin(), listing.files.end());
    listed.insert(listing.subdirectories.begin(), listing.subdirectories.end());
    for (const std::string_view name : listed) {
        std::string flipped = flip_ascii_case(name);
        // A flip equal to the name means the name has no ASCII letters; which probe comes back
        // depends on the set's iteration order.
        if (flipped != name && !listed.contains(flipped)) return flipped;
    }
    return "";
}

void sort_names(std::deque<std::string>& names) {
    // std::string compares through char_traits<char>, which compares bytes as
    // unsigned char: exactly the byte order, whatever the locale.
    std::ranges::sort(names);
}

}  // namespace flatten
