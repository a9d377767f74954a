#pragma once
// File-name components of host paths written with either separator ('/' or
// '\'), as boot-file names reach the runtime from discs, folders and the
// command line of either platform.

#include <string>
#include <string_view>

// Everything after the last '/' or '\' (the whole path when it has neither).
std::string fileNameOfPath(std::string_view path);

// The name the override registry matches: the last component, where a
// Windows root at the start (a drive letter with its colon, or a share root
// "\\server\share") never counts; the whole path when that component is empty.
std::string overrideMatchName(std::string_view path);
