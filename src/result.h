// Success-or-failure values shared by every operation. A failure carries one line of text for the
// player; nothing is thrown.
#pragma once

#include <string>
#include <utility>

// Why a file or process operation failed, where a caller has to tell the cases apart.
enum class Why {
  other,
  notFound,
  alreadyExists,
  sharing,       // another process has the file open in a way that excludes this use
  accessDenied,  // refused, for a reason the file's attributes don't explain
  readOnly,      // refused because the file carries the read-only mark
  isFolder,      // refused because a folder stands at the path
  unsupported,   // the system does not offer the call at all
};

struct [[nodiscard]] Status {
  bool ok = true;
  std::wstring error;  // one line, set only when !ok
  Why why = Why::other;
};

inline Status success() {
  return {};
}
inline Status failure(std::wstring text, Why why = Why::other) {
  return {false, std::move(text), why};
}

// A value or the failure that kept it from being made.
template <typename T>
struct [[nodiscard]] Result {
  Status status;
  T value{};
};

template <typename T>
Result<T> valueOf(T value) {
  return {success(), std::move(value)};
}

// Marks a step whose result is deliberately not acted on; each call says why beside it.
inline void ignoreResult(const Status&) {}

// A number in decimal digits, written by hand: the program's only number-to-text need, kept free of
// the C library's formatted output, whose engine is most of what std::to_wstring links in.
inline std::wstring decimal(unsigned long long number) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + number % 10));
    number /= 10;
  } while (number != 0);
  return digits;
}

// The failure text for a file or process operation: "op path: message".
inline std::wstring osFailureText(const std::wstring& op, const std::wstring& path,
                                  const std::wstring& message) {
  return op + L" " + path + L": " + message;
}
