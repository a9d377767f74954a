#pragma once
// The names by which the system looks up files of a PS2 disc: the BOOT2 line
// of SYSTEM.CNF, device paths ("cdrom0:\DATA\FILE.BIN;1"), ISO 9660 file
// identifiers and the game id derived from the boot file's name.
//
// The normalised disc name is the key that the image index, the mods overlay
// and the guest CD library share: upper-case ASCII components without their
// version suffix and without trailing dots, joined by '/', no leading '/'
// (for example "DATA/FILE.BIN").

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velk {

// The first non-empty BOOT2 value of a SYSTEM.CNF text. Lines end at every CR
// or LF; the key is compared without regard to case, key and value are
// trimmed of white space, the value keeps its case.
std::optional<std::string> parseSystemCnfLine(std::span<const unsigned char> text);
std::optional<std::string> parseSystemCnfLine(std::string_view text);

// The bare file name of a device path: after the last ':', '\' or '/', cut
// before the last ';'. "cdrom0:\SLES_913.57;1" gives "SLES_913.57".
std::string deviceBaseName(std::string_view devicePath);

// One ISO 9660 identifier in normalised form: cut before the last ';',
// trailing dots dropped, upper-cased. "FILE.;1" gives "FILE".
std::string stripIsoVersion(std::string_view identifier);

// The normalised disc name of a device or disc path, or nothing when the path
// does not name a disc file (another device than "cdrom0:"/"cdrom:", or a ".."
// component). A path without ':' is normalised whole.
std::optional<std::string> splitDevicePath(std::string_view path);

// "SLES_913.57" gives "SLES-91357": first '_' to '-', first '.' removed,
// upper-cased.
std::string gameIdFromBootName(std::string_view bootName);

// ASCII upper- and lower-casing of one string (bytes of 0x80 and up are left alone).
std::string asciiUpper(std::string_view text);
std::string asciiLower(std::string_view text);

}  // namespace velk
