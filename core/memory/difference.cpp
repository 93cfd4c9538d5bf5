/*
 * Counts the differing bytes of each block pair added and keeps the address and both values of the
 * first one. CompareBytes is a single Add on a fresh record, so `first` stays -1 when nothing
 * differs.
 */
#include "core/memory/difference.h"

#include <algorithm>
#include <cstddef>

namespace qmx {

void ByteDifferences::Add(std::span<const std::uint8_t> leftBytes, std::span<const std::uint8_t> rightBytes,
                          std::int64_t address) {
  const std::size_t n = std::min(leftBytes.size(), rightBytes.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (leftBytes[i] == rightBytes[i]) continue;
    if (count++ == 0) {
      first = address + static_cast<std::int64_t>(i);
      left = leftBytes[i];
      right = rightBytes[i];
    }
  }
}

ByteDifferences CompareBytes(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right,
                             std::int64_t address) {
  ByteDifferences differences;
  differences.Add(left, right, address);
  return differences;
}

}  // namespace qmx
