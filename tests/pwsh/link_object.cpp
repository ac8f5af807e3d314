#include "link_object.h"

#include <objbase.h>
#include <shlguid.h>
#include <shobjidl.h>
#include <windows.h>

#include <filesystem>
#include <memory>

namespace linkobject {

namespace {

// Releases a COM interface pointer when it goes.
struct Releaser {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <typename Interface>
using Owned = std::unique_ptr<Interface, Releaser>;

// This thread's membership of a COM apartment, left when it goes if it was joined.
struct Apartment {
  explicit Apartment(bool joinedIt) : joined(joinedIt) {}
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  ~Apartment() {
    if (joined)
      CoUninitialize();
  }
  bool joined;
};

std::string hex(HRESULT result) {
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

std::string utf8(const wchar_t* text) {
  return std::filesystem::path(text).string();
}

}  // namespace

std::optional<Link> read(const std::string& path, std::string& error) {
  // The shell's objects live in a single-threaded apartment. A thread already in one keeps it
  // (S_FALSE, balanced all the same); one in the multithreaded apartment can't join
  // (RPC_E_CHANGED_MODE), and then the object is made there, as COM allows for this one.
  const Apartment apartment{SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))};

  IShellLinkW* made = nullptr;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(&made));
  if (FAILED(result)) {
    error = "CoCreateInstance(CLSID_ShellLink) failed with " + hex(result);
    return std::nullopt;
  }
  const Owned<IShellLinkW> link(made);
  IPersistFile* persist = nullptr;
  result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
  if (FAILED(result)) {
    error = "no IPersistFile: " + hex(result);
    return std::nullopt;
  }
  const Owned<IPersistFile> file(persist);
  const std::wstring widePath = std::filesystem::path(path).wstring();
  result = file->Load(widePath.c_str(), STGM_READ);
  if (FAILED(result)) {
    error = "IPersistFile::Load failed with " + hex(result);
    return std::nullopt;
  }
  // No window, no search for a moved target, no tracking, no rewrite of the file: the target
  // must be where the shortcut says. The high word is the time allowed, in milliseconds.
  // https://learn.microsoft.com/windows/win32/api/shobjidl_core/nf-shobjidl_core-ishelllinkw-resolve
  const DWORD flags = SLR_NO_UI | SLR_NOUPDATE | SLR_NOSEARCH | SLR_NOTRACK | (5000u << 16);
  result = link->Resolve(nullptr, flags);
  if (result != S_OK) {
    error = "IShellLinkW::Resolve gave " + hex(result);
    return std::nullopt;
  }

  Link read;
  // The object keeps its paths within MAX_PATH, and a description within INFOTIPSIZE (1024).
  wchar_t text[1024] = L"";
  result = link->GetPath(text, MAX_PATH, nullptr, 0);
  if (result != S_OK) {
    error = "IShellLinkW::GetPath gave " + hex(result);
    return std::nullopt;
  }
  read.target = utf8(text);
  text[0] = L'\0';
  result = link->GetWorkingDirectory(text, MAX_PATH);
  if (FAILED(result)) {
    error = "IShellLinkW::GetWorkingDirectory failed with " + hex(result);
    return std::nullopt;
  }
  read.workingDir = utf8(text);
  text[0] = L'\0';
  result = link->GetDescription(text, 1024);
  if (FAILED(result)) {
    error = "IShellLinkW::GetDescription failed with " + hex(result);
    return std::nullopt;
  }
  read.description = utf8(text);
  return read;
}

}  // namespace linkobject
