// Our narrow strings hold UTF-8 on Windows too; the system's wide calls take
// UTF-16. Only Windows sources include this.
#pragma once

#include <windows.h>

#include <string>

namespace qmx {

// A string that is not UTF-8 came from an ANSI call somewhere and is read in
// the ANSI code page, as it was meant; an empty result fails the call it is
// passed to.
inline std::wstring WidePath(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  UINT page = CP_UTF8;
  int n = ::MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) {
    page = CP_ACP;
    n = ::MultiByteToWideChar(page, 0, text.data(), size, nullptr, 0);
  }
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(page, page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, text.data(), size, wide.data(), n);
  return wide;
}

inline std::string Utf8FromWide(const wchar_t* wide, int length = -1) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), n, nullptr, nullptr);
  // A length of -1 counts the terminating zero, which std::string keeps apart.
  if (length < 0 && !text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

}  // namespace qmx
