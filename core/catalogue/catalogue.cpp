/*
 * Holds the part tables for the three bus families and answers lookups by family and row, giving
 * 0, nullptr or nullopt for a row outside a table instead of indexing past it. Library device
 * numbers are mapped onto Microwire rows through two offset ranges, and programmer names are
 * matched against model strings in two search orders. The remaining functions build the bytes that
 * select an address on the bus: Microwire command words, Series90 header and address pairs, I2C
 * device-address bytes and SPI instructions. Every function is stateless and reads only the
 * constant tables.
 */
#include "core/catalogue/catalogue.h"

#include <cstddef>

namespace qmx {

namespace {

// Rows 0 to 6 are Standard parts and rows 7 to 11 Series90; kSeries90FirstRow depends on this
// order, so a row inserted before 9010 shifts every Series90 device number.
constexpr MicrowirePart kMicrowireParts[] = {
    {.name = "93C06", .size = 32, .addressBits = 6, .variant = kStandard},
    {.name = "93C46", .size = 128, .addressBits = 6, .variant = kStandard},
    {.name = "93C56", .size = 256, .addressBits = 8, .variant = kStandard},
    {.name = "93C57", .size = 256, .addressBits = 7, .variant = kStandard},
    {.name = "93C66", .size = 512, .addressBits = 8, .variant = kStandard},
    {.name = "93C76", .size = 1024, .addressBits = 10, .variant = kStandard},
    {.name = "93C86", .size = 2048, .addressBits = 10, .variant = kStandard},
    {.name = "9010", .size = 128, .addressBits = 6, .variant = kSeries90},
    {.name = "9020", .size = 256, .addressBits = 7, .variant = kSeries90},
    {.name = "9040", .size = 512, .addressBits = 8, .variant = kSeries90},
    {.name = "9080", .size = 1024, .addressBits = 9, .variant = kSeries90},
    {.name = "9016", .size = 2048, .addressBits = 10, .variant = kSeries90},
};

// Example for 24C16: address 0x5A3 has bits 8 and 10 set and bit 9 clear, so I2cDeviceAddress
// gives 0xA0 | 0x02 | 0x08 = 0xAA.
constexpr I2cPart kI2cParts[] = {
    {.name = "24C00", .size = 16, .defaultPage = 1, .addressWidth = 8, .blockBits = {-1, -1, -1}},
    {.name = "24C01", .size = 128, .defaultPage = 1, .addressWidth = 8, .blockBits = {-1, -1, -1}},
    {.name = "24C02", .size = 256, .defaultPage = 1, .addressWidth = 8, .blockBits = {-1, -1, -1}},
    {.name = "24C04", .size = 512, .defaultPage = 1, .addressWidth = 8, .blockBits = {8, -1, -1}},
    {.name = "24C08", .size = 1024, .defaultPage = 1, .addressWidth = 8, .blockBits = {8, 9, -1}},
    {.name = "24C16", .size = 2048, .defaultPage = 1, .addressWidth = 8, .blockBits = {8, 9, 10}},
    {.name = "24C32", .size = 4096, .defaultPage = 1, .addressWidth = 16, .blockBits = {-1, -1, -1}},
    {.name = "24C64", .size = 8192, .defaultPage = 1, .addressWidth = 16, .blockBits = {-1, -1, -1}},
};

// Only 25C040 carries address bit 8 in its instruction, because its 512 bytes reach past what an
// 8-bit address width selects.
constexpr SpiPart kSpiParts[] = {
    {.name = "25C010", .size = 128, .defaultPage = 1, .addressWidth = 8, .addressBit8InstructionBit = -1},
    {.name = "25C020", .size = 256, .defaultPage = 1, .addressWidth = 8, .addressBit8InstructionBit = -1},
    {.name = "25C040", .size = 512, .defaultPage = 1, .addressWidth = 8, .addressBit8InstructionBit = 3},
    {.name = "25C080", .size = 1024, .defaultPage = 1, .addressWidth = 16, .addressBit8InstructionBit = -1},
    {.name = "25C160", .size = 2048, .defaultPage = 1, .addressWidth = 16, .addressBit8InstructionBit = -1},
    {.name = "25C320", .size = 4096, .defaultPage = 1, .addressWidth = 16, .addressBit8InstructionBit = -1},
    {.name = "25C640", .size = 8192, .defaultPage = 1, .addressWidth = 16, .addressBit8InstructionBit = -1},
};

// Library device-number ranges for Microwire.
constexpr int kByteOrganisationBase = 100;
// Device 200 maps to row 7 (9010) and 204 to row 11 (9016); 205 would be row 12, past the table.
constexpr int kSeries90Base = 200;
constexpr int kSeries90FirstRow = 7;

template <typename Row>
bool InRange(std::span<const Row> rows, int row) {
  // Negative rows fail before the unsigned cast is compared with the size.
  return row >= 0 && static_cast<std::size_t>(row) < rows.size();
}

// Indexed by ProgrammerModel.
constexpr std::string_view kModelNames[] = {"QMX-71A", "QMX-71B", "QMX-71C"};

struct ModelString {
  std::string_view text;
  ProgrammerModel model;
};

// The order decides which model wins when the name holds several of the strings, since the first
// entry found anywhere in the name is returned.
ProgrammerModel FirstModelFound(std::string_view name, std::span<const ModelString> order) {
  for (const ModelString& m : order) {
    if (name.find(m.text) != std::string_view::npos) return m.model;
  }
  return kModelUnknown;
}

}  // namespace

std::span<const MicrowirePart> MicrowireParts() { return kMicrowireParts; }
std::span<const I2cPart> I2cParts() { return kI2cParts; }
std::span<const SpiPart> SpiParts() { return kSpiParts; }

// An unknown family counts 0 rows, which makes the range checks in the lookups below refuse every
// row for it.
int RowCount(int family) {
  switch (family) {
    case kFamilyMicrowire: return static_cast<int>(MicrowireParts().size());
    case kFamilyI2c: return static_cast<int>(I2cParts().size());
    case kFamilySpi: return static_cast<int>(SpiParts().size());
    default: return 0;
  }
}

// After the range check the default branch can only be reached with kFamilySpi and a valid row.
const char* PartName(int family, int row) {
  if (row < 0 || row >= RowCount(family)) return nullptr;
  switch (family) {
    case kFamilyMicrowire: return kMicrowireParts[row].name;
    case kFamilyI2c: return kI2cParts[row].name;
    default: return kSpiParts[row].name;
  }
}

std::int32_t PartSize(int family, int row) {
  if (row < 0 || row >= RowCount(family)) return 0;
  switch (family) {
    case kFamilyMicrowire: return kMicrowireParts[row].size;
    case kFamilyI2c: return kI2cParts[row].size;
    default: return kSpiParts[row].size;
  }
}

std::int32_t DefaultPageSize(int family, int row) {
  if (row < 0 || row >= RowCount(family)) return 0;
  switch (family) {
    case kFamilyMicrowire: return 1;
    case kFamilyI2c: return kI2cParts[row].defaultPage;
    default: return kSpiParts[row].defaultPage;
  }
}

// These are indexes into the tables above and must follow any change to their order.
int DefaultRow(int family) {
  switch (family) {
    case kFamilyMicrowire: return 1;  // 93C46
    case kFamilyI2c: return 2;        // 24C02
    case kFamilySpi: return 1;        // 25C020
    default: return -1;
  }
}

const char* FamilyName(int family) {
  switch (family) {
    case kFamilyMicrowire: return "Microwire";
    case kFamilyI2c: return "I2C";
    case kFamilySpi: return "SPI";
    default: return "?";
  }
}

// Example: 93C46 (row 1) needs 6 bits in word organisation and 7 in byte organisation.
int MicrowireAddressBits(int row, bool byteOrganisation) {
  if (!InRange(MicrowireParts(), row)) return 0;
  return kMicrowireParts[row].addressBits + (byteOrganisation ? 1 : 0);
}

// Trace: Microwire number 103 gives row 3 (93C57), byte organisation, addressBits 7 + 1 = 8 and
// size 256. Numbers 112 to 199 land on row 12 or beyond and are refused, as are negative numbers.
// For I2C and SPI the number is the row itself.
std::optional<LibraryDevice> ResolveDeviceNumber(int family, int deviceNumber) {
  LibraryDevice device{.family = family, .row = deviceNumber, .size = 0,
                       .series90Protocol = false, .byteOrganisation = false, .addressBits = 0};
  if (family == kFamilyMicrowire) {
    if (deviceNumber >= kSeries90Base) {
      device.row = deviceNumber - kSeries90Base + kSeries90FirstRow;
      device.series90Protocol = true;
    } else if (deviceNumber >= kByteOrganisationBase) {
      device.row = deviceNumber - kByteOrganisationBase;
      device.byteOrganisation = true;
    }
    // 205 and up run past the last Series90 row and are refused here.
    if (!InRange(MicrowireParts(), device.row)) return std::nullopt;
    device.addressBits = MicrowireAddressBits(device.row, device.byteOrganisation);
  } else if (deviceNumber < 0 || deviceNumber >= RowCount(family)) {
    return std::nullopt;
  }
  // The size is the table's byte count whatever the organisation.
  device.size = PartSize(family, device.row);
  return device;
}

// kModelNames is indexed by the enum value, so kModelUnknown and any negative value give nullptr.
const char* ModelName(int model) {
  if (model < kModel71A || model > kModel71C) return nullptr;
  return kModelNames[model].data();
}

// Both families give 71C, Microwire alone 71A, SPI alone 71B and neither unknown.
ProgrammerModel ModelFromFamilies(bool microwire, bool spi) {
  return microwire && spi ? kModel71C : microwire ? kModel71A : spi ? kModel71B : kModelUnknown;
}

// The program tries 71B first and the library 71A first; a name holding both "QMX-71A" and
// "QMX-71B" gives 71B here and 71A below. The ISP name is checked last in both.
ProgrammerModel ModelFromNameForProgram(std::string_view name) {
  static constexpr ModelString kOrder[] = {{kModelNames[kModel71B], kModel71B},
                                           {kModelNames[kModel71C], kModel71C},
                                           {kModelNames[kModel71A], kModel71A},
                                           {kIspModelName, kModel71C}};
  return FirstModelFound(name, kOrder);
}

ProgrammerModel ModelFromNameForLibrary(std::string_view name) {
  static constexpr ModelString kOrder[] = {{kModelNames[kModel71A], kModel71A},
                                           {kModelNames[kModel71B], kModel71B},
                                           {kModelNames[kModel71C], kModel71C},
                                           {kIspModelName, kModel71C}};
  return FirstModelFound(name, kOrder);
}

std::vector<int> ProgramFamilies(int model) {
  switch (model) {
    case kModel71A: return {kFamilyMicrowire, kFamilyI2c};
    case kModel71B: return {kFamilySpi, kFamilyI2c};
    case kModel71C: return {kFamilyMicrowire, kFamilyI2c, kFamilySpi};
    default: return {};
  }
}

// Example: model 71B, position 0 gives SPI and position 2 gives kFamilyNone.
int FamilyAtListPosition(int model, int position) {
  const std::vector<int> families = ProgramFamilies(model);
  if (position < 0 || static_cast<std::size_t>(position) >= families.size()) return kFamilyNone;
  return families[static_cast<std::size_t>(position)];
}

// Only the unknown model refuses every family; the other refusals are one family each.
bool LibraryAcceptsFamily(int model, int family) {
  if (model == kModel71A && family == kFamilySpi) return false;
  if (model == kModel71B && family == kFamilyMicrowire) return false;
  if (model == kModelUnknown) return false;
  return true;
}

// Example: n = 6, unit address 5 gives (6 << 6) + 5 = 389. The addition assumes the unit address
// fits in n bits, or it would carry into the opcode.
std::uint16_t MicrowireReadWord(int n, int unitAddress) {
  return static_cast<std::uint16_t>((0b110 << n) + unitAddress);
}

std::uint16_t MicrowireWriteWord(int n, int unitAddress) {
  return static_cast<std::uint16_t>((0b101 << n) + unitAddress);
}

// Example: n = 6 gives 256 | (3 << 4) = 304, the two top address bits set. n must be at least 2
// for the shift to be valid.
std::uint16_t MicrowireEwenWord(int n) {
  return static_cast<std::uint16_t>((0b100 << n) | (0b11 << (n - 2)));
}

// Trace: n = 10, word address 0x1F6, write: bit 0 is clear and bit 1 set, so the header is 0xA4 |
// 0x01 = 0xA5 and the address byte 0x1F6 >> 2 = 0x7D. For n = 9 only bit 0 moves into the header;
// below 9 the address is kept, cut to 8 bits by the cast.
Series90Command Series90Address(int n, int wordAddress, bool write) {
  const int base = write ? 0xA4 : 0xA8;
  int header = base;
  int address = wordAddress;
  if (n == 9) {
    header |= wordAddress & 1;
    address = wordAddress >> 1;
  } else if (n >= 10) {
    // The two low address bits ride in the header, bit 0 of w in 0x02, so the
    // stream still carries the address least significant bit first.
    if (wordAddress & 1) header |= 0x02;
    if (wordAddress & 2) header |= 0x01;
    address = wordAddress >> 2;
  }
  return {static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(address)};
}

// blockBits[i] sets bit i + 1, so at most bits 1 to 3 of the byte change.
std::uint8_t I2cDeviceAddress(const I2cPart& part, std::int32_t address) {
  int byte = 0xA0;
  for (int i = 0; i < 3; ++i) {
    const std::int32_t bit = part.blockBits[i];
    if (bit >= 0 && ((address >> bit) & 1) != 0) byte |= 0x02 << i;
  }
  return static_cast<std::uint8_t>(byte);
}

// Example: reading 25C040 at 0x1C0 gives 0x03 | 0x08 = 0x0B; other parts keep 0x02 or 0x03.
std::uint8_t SpiInstruction(const SpiPart& part, std::int32_t address, bool write) {
  int instruction = write ? 0x02 : 0x03;
  if (part.addressBit8InstructionBit == 3 && (address & 0x100) != 0) instruction |= 0x08;
  return static_cast<std::uint8_t>(instruction);
}

}  // namespace qmx
