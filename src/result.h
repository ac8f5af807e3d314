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

// The system's error codes that the program tells apart, numbered as Win32 numbers them
// (winerror.h), so that the portable code and the in-memory platform speak of them too.
namespace errorCode {
constexpr unsigned long fileNotFound = 2;
constexpr unsigned long pathNotFound = 3;
constexpr unsigned long accessDenied = 5;
constexpr unsigned long invalidHandle = 6;
constexpr unsigned long notReady = 21;
constexpr unsigned long sharingViolation = 32;
constexpr unsigned long lockViolation = 33;
constexpr unsigned long netnameDeleted = 64;
constexpr unsigned long fileExists = 80;
constexpr unsigned long invalidParameter = 87;
constexpr unsigned long diskFull = 112;
constexpr unsigned long dirNotEmpty = 145;
constexpr unsigned long alreadyExists = 183;
constexpr unsigned long badExeFormat = 193;
constexpr unsigned long ioDevice = 1117;
}  // namespace errorCode

// What the system's error code says, where a caller has to tell it apart: the one mapping from
// codes to Why. The attributes of a file can say more (readOnly, isFolder), which only the
// platform can read.
inline Why whyOf(unsigned long code) {
  switch (code) {
    case errorCode::fileNotFound:
    case errorCode::pathNotFound:
      return Why::notFound;
    case errorCode::fileExists:
    case errorCode::alreadyExists:
      return Why::alreadyExists;
    case errorCode::sharingViolation:
    case errorCode::lockViolation:
      return Why::sharing;
    case errorCode::accessDenied:
      return Why::accessDenied;
    default:
      return Why::other;
  }
}

struct [[nodiscard]] Status {
  bool ok = true;
  Why why = Why::other;
  // For a failure of the system's, as Go's PathError keeps its Err: the code the system gave
  // (errorCode's numbering) and the operation ("create", "replace", ...) that the text begins
  // with; 0 and null for a failure of the program's own. `op` is not owned: the text it points at
  // must outlive every copy of the Status, so it is a string literal (osFailure's callers pass
  // theirs), never a buffer or a std::wstring's c_str().
  unsigned long code = 0;
  const wchar_t* op = nullptr;
  std::wstring error;  // one line, set only when !ok
};

inline Status success() {
  return {};
}
inline Status failure(std::wstring text, Why why = Why::other) {
  return {false, why, 0, nullptr, std::move(text)};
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

// The failure text for a file or process operation: "op path: message".
inline std::wstring osFailureText(const wchar_t* op, const std::wstring& path,
                                  const std::wstring& message) {
  std::wstring text = op;
  text += L' ';
  text += path;
  text += L": ";
  text += message;
  return text;
}
