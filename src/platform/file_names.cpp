#include "platform/file_system.hpp"
#include "platform/process.hpp"

namespace cncsend {

std::string join_path(const std::string& folder, const std::string& name) {
    const char separator = process_ops().path_separator;
    if (!folder.empty() && (folder.back() == separator || folder.back() == '/'))
        return folder + name;
    return folder + separator + name;
}

}  // namespace cncsend
