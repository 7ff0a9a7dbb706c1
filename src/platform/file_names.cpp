/*
 * Path helpers: the folder part of a path with its roots kept, joining a folder and a name, and
 * raw reads from standard input.
 */
#include <cstdio>

#include "platform/file_system.hpp"
#include "platform/process.hpp"

namespace cncsend {

std::string folder_of(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos) return {};
    std::string folder = path.substr(0, cut);
    // For "/a" the cut is at 0, so the folder is "/" itself.
    if (folder.empty()) return std::string(1, path[cut]);  // the root of a tree
    if (folder.size() == 2 && folder[1] == ':' &&
        ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z')))
        folder += '\\';  // the root of a drive
    return folder;
}

std::size_t read_standard_input(char* buffer, std::size_t wanted) {
    return std::fread(buffer, 1, wanted, stdin);
}

std::string join_path(const std::string& folder, const std::string& name) {
    const char separator = process_ops().path_separator;
    // No second separator is added; an empty folder gives the separator followed by the name,
    // rooted.
    if (!folder.empty() && (folder.back() == separator || folder.back() == '/'))
        return folder + name;
    return folder + separator + name;
}

}  // namespace cncsend
