// The platform functions process.cpp and powershell.cpp link against. The fuzz targets only call
// pure functions (quoting, command lines, paths), so reaching any of these is itself a fault.
#include <cstdio>
#include <cstdlib>

#include "platform.h"

namespace {

[[noreturn]] void unreachable(const char* name) {
  std::fprintf(stderr, "\nBROKEN: the fuzzed code reached the platform (%s)\n", name);
  std::abort();
}

}  // namespace

std::wstring getEnv(const std::wstring&) {
  unreachable("getEnv");
}

PathKind pathKind(const std::wstring&) {
  unreachable("pathKind");
}

Status startProcess(const std::wstring&, const std::wstring&) {
  unreachable("startProcess");
}

Result<unsigned long> runProcess(const std::wstring&, const std::wstring&) {
  unreachable("runProcess");
}

void writeStandardError(const std::wstring&) {
  unreachable("writeStandardError");
}
