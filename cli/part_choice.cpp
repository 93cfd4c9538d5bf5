/*
 * Turns a part name, plus an organisation for Microwire, into a PartChoice by scanning each
 * family's device numbers for a row whose name matches. ChoosePart tries Microwire, then I2C, then
 * SPI, and returns the first fitting device number. CatalogueLines and EveryPartChoice walk the
 * same rows for listings. ApplyPageSize and CheckRange then check user input against the chosen
 * part's size, page and organisation. SplitRange cuts a checked range into unit-aligned pieces.
 */
#include "cli/part_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "core/catalogue/catalogue.h"
#include "core/catalogue/datasheet_pages.h"

namespace qmx::cli {

namespace {

// Bytes are cast to unsigned char before toupper, which keeps bytes above 0x7F defined; for
// example, "at24c02" matches "AT24C02".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The library's numbers for one family, in the order a listing shows them.
std::vector<int> DeviceNumbers(int family) {
  std::vector<int> numbers;
  auto add = [&](int from, int to) {
    for (int d = from; d <= to; ++d)
      if (ResolveDeviceNumber(family, d)) numbers.push_back(d);
  };
  // Microwire numbers come from three spans, 0..11, 100..111 and 200..204; every other family uses
  // 0..11.
  if (family == kFamilyMicrowire) {
    add(0, 11);
    add(100, 111);
    add(200, 204);
  } else {
    add(0, 11);
  }
  return numbers;
}

}  // namespace

std::optional<PartChoice> ChoosePart(std::string_view name, Organisation org, std::string* error) {
  for (int family : {kFamilyMicrowire, kFamilyI2c, kFamilySpi}) {
    std::optional<PartChoice> match;
    for (int d : DeviceNumbers(family)) {
      const auto dev = ResolveDeviceNumber(family, d);
      // The dereference needs no check because DeviceNumbers only returns numbers that resolved.
      if (!SameName(PartName(family, dev->row), name)) continue;
      if (family == kFamilyMicrowire) {
        // Series90 rows take their own protocol only; standard rows the
        // organisation asked for.
        const bool series90Row = MicrowireParts()[static_cast<std::size_t>(dev->row)].variant == kSeries90;
        // One Microwire row is reached through several device numbers. Only kX8 makes the
        // comparison true, so kDefault and kX16 both pick the word-organised number.
        if (dev->series90Protocol != series90Row) continue;
        if (!series90Row && dev->byteOrganisation != (org == Organisation::kX8)) continue;
      }
      // Series90 rows skip the organisation check above, so an x8 request reaches this point and
      // gets this error instead of "unknown part".
      if (family == kFamilyMicrowire && dev->series90Protocol && org == Organisation::kX8) {
        if (error) *error = std::string(PartName(family, dev->row)) + " is organised in 16-bit words only";
        return std::nullopt;
      }
      PartChoice c;
      c.name = PartName(family, dev->row);
      c.family = family;
      c.variant = dev->series90Protocol ? 1 : 0;
      c.device = d;
      c.row = dev->row;
      c.size = dev->size;
      c.page = family == kFamilyMicrowire ? 64 : DefaultPageSize(family, dev->row);
      c.addressBits = dev->addressBits;
      c.wordOrganised = family == kFamilyMicrowire && !dev->byteOrganisation;
      match = c;
      break;
    }
    if (match) {
      // The check comes after a match, so a non-Microwire name given with --org reports this error
      // rather than "unknown part".
      if (org != Organisation::kDefault && family != kFamilyMicrowire) {
        if (error) *error = "--org applies to Microwire parts only";
        return std::nullopt;
      }
      return match;
    }
  }
  if (error) *error = "unknown part \"" + std::string(name) + "\" (qmx71 parts lists them)";
  return std::nullopt;
}

std::vector<std::string> CatalogueLines() {
  std::vector<std::string> lines;
  for (int family : {kFamilyMicrowire, kFamilyI2c, kFamilySpi}) {
    lines.push_back(std::string(FamilyName(family)) + ":");
    for (int row = 0; row < RowCount(family); ++row) {
      std::string numbers;
      for (int d : DeviceNumbers(family)) {
        const auto dev = ResolveDeviceNumber(family, d);
        // Only the device numbers that resolve to this row are listed, and the list shows "-" when
        // there are none.
        if (dev->row != row) continue;
        char piece[48];
        const char* how = "";
        if (family == kFamilyMicrowire) how = dev->series90Protocol ? " (Series90)" : dev->byteOrganisation ? " (x8)" : " (x16)";
        std::snprintf(piece, sizeof piece, "%s%d%s", numbers.empty() ? "" : ", ", d, how);
        numbers += piece;
      }
      // Microwire parts take one unit per write command: no page to show.
      const std::string page =
          family == kFamilyMicrowire ? "-" : std::to_string(DefaultPageSize(family, row));
      char line[160];
      std::snprintf(line, sizeof line, "  %-8s %6d bytes  page %3s  device %s", PartName(family, row),
                    static_cast<int>(PartSize(family, row)), page.c_str(), numbers.empty() ? "-" : numbers.c_str());
      lines.emplace_back(line);
    }
  }
  return lines;
}

std::vector<PartChoice> EveryPartChoice() {
  std::vector<PartChoice> choices;
  for (int family : {kFamilyMicrowire, kFamilyI2c, kFamilySpi}) {
    for (int row = 0; row < RowCount(family); ++row) {
      // EveryPartChoice asks for each Microwire row in x16 and then in x8. ChoosePart refuses x8
      // for a Series90 row, so that row yields one choice only.
      const auto orgs = family == kFamilyMicrowire ? std::vector{Organisation::kX16, Organisation::kX8}
                                                   : std::vector{Organisation::kDefault};
      // A Series90 part refuses x8: its one way is the x16 one.
      for (Organisation org : orgs) {
        if (auto choice = ChoosePart(PartName(family, row), org, nullptr)) choices.push_back(*choice);
      }
    }
  }
  return choices;
}

bool ApplyPageSize(PartChoice& part, const std::string& text, std::string* note, std::string* error) {
  // An empty text leaves the page unchanged and does not touch note.
  if (text.empty()) return true;
  if (text == "auto") {
    const int page = DatasheetPageSize(part.name);
    if (page > 0) {
      part.page = page;
      *note = "page size " + std::to_string(page) + ": the datasheet page of " + part.name;
    } else {
      *note = part.name + " has no page writes: written a unit at a time, as without --page-size";
    }
    return true;
  }
  // At most three digits, so stoi can neither throw nor overflow. Text such as "+8", "-1" or " 8"
  // fails the digit test, becomes 0 and is refused.
  const bool digits = text.size() <= 3 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isdigit(c) != 0;
  });
  const int page = digits ? std::stoi(text) : 0;
  if (page < 1 || page > 256) {
    *error = "--page-size takes 1 to 256, or auto";
    return false;
  }
  // Odd pages are refused for word-organised parts; for example, 3 fails while 4 passes.
  if (part.wordOrganised && page % 2 != 0) {
    *error = "x16 parts take an even --page-size";
    return false;
  }
  part.page = page;
  return true;
}

std::optional<Range> CheckRange(const PartChoice& part, std::int64_t start, std::int64_t length, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<Range> {
    if (error) *error = why;
    return std::nullopt;
  };
  // A start equal to the size passes, and with the default length it gives an empty range.
  if (start < 0 || start > part.size) return fail("--start is outside the part (0.." + std::to_string(part.size) + ")");
  // Any negative length means the rest of the part; for example, size 1024 and start 1000 give
  // length 24.
  if (length < 0) length = part.size - start;
  // Written as a subtraction so that a huge length cannot overflow start + length.
  if (length > part.size - start) return fail("the range runs past the end of the part");
  if (part.wordOrganised && (start % 2 != 0 || length % 2 != 0))
    return fail(part.name + " in x16 takes whole words: start and length must be even");
  return Range{static_cast<std::int32_t>(start), static_cast<std::int32_t>(length)};
}

std::vector<Range> SplitRange(const Range& range, std::int32_t unit, std::int32_t most) {
  std::vector<Range> pieces;
  // A unit below 1 is taken as 1. most is rounded down to whole units but kept at one unit or
  // more: with unit 16, 40 becomes 32 and 10 becomes 16.
  unit = std::max<std::int32_t>(unit, 1);
  most = std::max<std::int32_t>(most / unit * unit, unit);
  // Kept in 64 bits so that start + length cannot overflow int32.
  const std::int64_t end = static_cast<std::int64_t>(range.start) + range.length;
  std::int64_t at = range.start;
  while (at < end) {
    // Up to the next unit boundary first, so later pieces start on one.
    std::int64_t next = (at / unit + 1) * unit;
    // For example, start 10, length 50, unit 16 and most 32 give the pieces 10..16, 16..48 and
    // 48..60.
    if (at % unit == 0) next = at + most;
    next = std::min(next, end);
    pieces.push_back({static_cast<std::int32_t>(at), static_cast<std::int32_t>(next - at)});
    at = next;
  }
  return pieces;
}

}  // namespace qmx::cli
