/*
 * Pauses by prompting, then reading one string field and discarding it.
 */
#include "app/operator_pause.hpp"

#include <string>

#include "channels/field_reader.hpp"
#include "console/line_input.hpp"

namespace cncsend {

void wait_for_enter() {
    prompt_input("", -1, -1);
    std::string ignored;
    read_string_field(ignored);
}

}  // namespace cncsend
