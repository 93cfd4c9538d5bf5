// Where two runs of bytes part ways: how many bytes differ, and the first of
// them with its value on either side. Every failed comparison is told this
// way, by the window's compare, the tool's verify and blank check, and their
// JSON reports.
#pragma once

#include <cstdint>
#include <span>

namespace qmx {

struct ByteDifferences {
  std::int64_t count = 0;    // bytes that differ
  std::int64_t first = -1;   // address of the first of them; -1 while none does
  std::uint8_t left = 0;     // its value on the left side
  std::uint8_t right = 0;    // and on the right

  bool Same() const { return count == 0; }
  // Adds one block of a comparison made block by block: the block's bytes lie
  // from `address` on, and blocks come in address order, so the first
  // difference found stays the first. The shorter side sets the block's length.
  void Add(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right, std::int64_t address);
};

// A whole comparison at once; the bytes lie from `address` on.
ByteDifferences CompareBytes(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right,
                             std::int64_t address = 0);

}  // namespace qmx
