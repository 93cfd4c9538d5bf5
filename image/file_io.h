// Whole-file reads and replace-on-success writes for the image's file formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qmx {

enum class FileReadStatus { kOk, kCannotRead, kTooLong };

struct FileContents {
  FileReadStatus status = FileReadStatus::kCannotRead;
  std::vector<std::uint8_t> bytes;
  std::uint64_t length = 0;  // of the whole file; with kTooLong and no size known, limit + 1
};

// The whole file, or kTooLong when it holds more than `limit` bytes (bytes
// left empty, or its first `limit` bytes when `keepPrefix`); never reads more
// than limit + 1 bytes.
FileContents ReadWholeFile(const std::string& path, std::size_t limit, bool keepPrefix = false);

// Writes `contents` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`. False (with the temporary removed and an existing
// file untouched) when any step fails.
bool WriteFileReplacing(const std::string& path, std::string_view contents);

// Our paths are UTF-8 strings. A std::filesystem::path made from a plain
// string reads it in the system's narrow code page on Windows, where a
// Japanese name outside it is lost: go through these instead.
inline std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}
// A name the system says is not there at all: not merely unreadable, and not
// below something that is no folder.
inline bool PathMissing(const std::string& utf8) {
  std::error_code ec;
  [[maybe_unused]] const auto status = std::filesystem::status(PathFromUtf8(utf8), ec);
  return ec == std::errc::no_such_file_or_directory;
}

}  // namespace qmx
