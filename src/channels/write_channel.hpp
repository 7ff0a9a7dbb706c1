#pragma once
// Writing to a numbered channel, at a record or where it stands.

#include <cstddef>
#include <cstdint>

#include "channels/channel.hpp"

namespace cncsend {

// Writes count units (TransferOptions say which and what else happens);
// position is 1-based, 0 where the channel stands.
int write_channel(int number, std::int64_t position, const char* bytes, std::size_t count,
                  unsigned options);
// Moves the channel to a 1-based record (a byte on channels without records).
int seek_to_record(Channel& ch, std::int64_t position);

}  // namespace cncsend
