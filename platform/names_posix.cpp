#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <wctype.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/handles_posix.h"
#include "platform/names.h"

namespace platform {

namespace {

// File systems that fold case by their nature. exFAT's magic number is not
// in every kernel's headers.
constexpr unsigned long exfat_magic = 0x2011BAB0;

bool folds_by_type(int fd) {
    struct statfs status {};
    if (fstatfs(fd, &status) != 0) return false;
    const auto type = static_cast<unsigned long>(status.f_type);
    return type == MSDOS_SUPER_MAGIC || type == exfat_magic;
}

// ext4 and f2fs mark a folder whose names fold case.
bool has_casefold_flag(int fd) {
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
}

}  // namespace

bool names_fold_case(const DirectoryState& root, const std::string& probe) {
    if (folds_by_type(root.fd) || has_casefold_flag(root.fd)) return true;
    // FUSE file systems say nothing of themselves: a spelling that the root
    // does not list, found all the same, is another case of a listed name.
    // (FUSE may give it another inode number: its mere presence tells.)
    struct stat status {};
    return !probe.empty() && fstatat(root.fd, probe.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// Decodes the UTF-8 character at the front of `text` into `c` and returns
// its length; 0 when the bytes there spell no character.
std::size_t decode_utf8(std::string_view text, char32_t& c) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

void encode_utf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The C library's case tables for all of Unicode, whatever the user's locale.
locale_t unicode_locale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

std::string folded_name(std::string_view name) {
    const locale_t locale = unicode_locale();
    std::string folded;
    folded.reserve(name.size());
    while (!name.empty()) {
        char32_t c = 0;
        const std::size_t length = decode_utf8(name, c);
        if (length == 0) {
            folded += name.front();
            name.remove_prefix(1);
            continue;
        }
        // Upper case then lower: simple case folding, which also joins the
        // forms that have one upper case (final and medial sigma, the Kelvin
        // sign and "k").
        if (locale != static_cast<locale_t>(0)) {
            c = static_cast<char32_t>(towlower_l(towupper_l(static_cast<wint_t>(c), locale), locale));
        } else if (c >= 'A' && c <= 'Z') {
            c = c - 'A' + 'a';
        }
        encode_utf8(c, folded);
        name.remove_prefix(length);
    }
    return folded;
}

bool patterns_ignore_case(const DirectoryState& /*root*/, const std::string& /*probe*/) { return false; }

char32_t upper_case(char32_t c) {
    if (c > 0x10FFFF) return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), unicode_locale()));
}

char32_t lower_case(char32_t c) {
    if (c > 0x10FFFF) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicode_locale()));
}

}  // namespace platform
