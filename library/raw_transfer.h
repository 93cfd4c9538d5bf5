// The raw transfers behind QmxDWrite and QmxDRead: bytes straight to and from
// the part, between the family's begin and end controls.
#pragma once

#include <cstdint>

namespace qmx {

class Connection;

// Flags: 1 begin (chip select, I2C start), 2 end, 4 an I2C repeated start
// before the data, 8 the last frame a WRITE_DONE (write) or the count
// negated (read). 0 for n outside 0..256 or no buffer for n bytes, else 1.
std::int32_t RawWrite(Connection& link, int family, int flags, const std::uint8_t* data, std::int32_t n);
// Bytes that do not arrive leave the buffer as it was.
std::int32_t RawRead(Connection& link, int family, int flags, std::uint8_t* buffer, std::int32_t n);

}  // namespace qmx
