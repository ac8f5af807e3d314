// boxreader.exe: reads a message box off the screen as a person would see it, and presses its OK
// button, for the tests that see the launcher's failure box shown for real.
//
//   boxreader.exe read CAPTION SECONDS   waits up to SECONDS for a visible top-level window whose
//                                        title is exactly CAPTION, then prints what it shows
//   boxreader.exe press CAPTION          presses the OK button of that window
//   boxreader.exe hold                   keeps the desktop open until the tool is ended, and says
//                                        "held" once it holds it
//   boxreader.exe shot FILE              saves what the whole screen shows as a picture (a 24-bit
//                                        BMP file), for the tests' records
//
// Wine closes a desktop soon after the last program using it ends; the next program with a window
// then starts Wine's desktop process itself, as its child, where the tests' runner would wait for
// it to end. Held from the start of a test run, the desktop stays open.
// CAPTION is UTF-8 in "%XX" escapes as in the runner's plans (field_escape.h). Output, one
// "key=value" line each, values escaped the same way: for read, "caption=", "class=" (the window
// class: "#32770" for a dialog, as MessageBoxW makes), "text=" for each static control that holds
// text, in the order of the window's children, and "button=" for each button's label; for press,
// "pressed=" and the label of the button pressed; for shot, "shot=WIDTHxHEIGHT". A window that
// never shows, one without an OK button, or a screen that can't be saved prints "error=<text>" and
// ends the tool with status 2.
#include <windows.h>

#include <string>
#include <vector>

#include "tool_text.h"

namespace {

using tooltext::fail;
using tooltext::fromUtf8;
using tooltext::say;
using tooltext::toUtf8;

std::wstring windowText(HWND window) {
  // WM_GETTEXT rather than GetWindowTextW: the window belongs to another process, for which
  // GetWindowTextW answers only the title and never asks the control for its text.
  // https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-getwindowtextw
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT got =
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(got));
  return text;
}

std::wstring className(HWND window) {
  wchar_t name[256] = L"";
  GetClassNameW(window, name, 256);
  return name;
}

struct Search {
  std::wstring caption;
  HWND found = nullptr;
};

BOOL CALLBACK matchTopLevel(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (IsWindowVisible(window) && windowText(window) == search->caption) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND findWindow(const std::wstring& caption, DWORD seconds) {
  const ULONGLONG deadline = GetTickCount64() + seconds * 1000ULL;
  for (;;) {
    Search search{caption};
    EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr)
      return search.found;
    if (GetTickCount64() >= deadline)
      fail("no window titled \"" + toUtf8(caption) + "\" within " + std::to_string(seconds) + " s");
    Sleep(100);
  }
}

BOOL CALLBACK collectChild(HWND window, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  return TRUE;
}

std::vector<HWND> children(HWND window) {
  std::vector<HWND> found;
  EnumChildWindows(window, collectChild, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool isClass(HWND window, const wchar_t* name) {
  return lstrcmpiW(className(window).c_str(), name) == 0;
}

std::string escaped(const std::wstring& text) {
  return field::escape(toUtf8(text));
}

// Saves the virtual screen, every monitor, as a bottom-up 24-bit BMP: a file header, an info
// header and the rows, each padded to four bytes.
// https://learn.microsoft.com/windows/win32/gdi/capturing-an-image
void saveScreen(const std::wstring& file) {
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width <= 0 || height <= 0)
    fail("the screen has no size");
  const HDC screen = GetDC(nullptr);
  if (screen == nullptr)
    fail("GetDC of the screen failed");
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ earlier = memory && picture ? SelectObject(memory, picture) : nullptr;
  // CAPTUREBLT takes layered windows along, as they show.
  const bool copied = earlier != nullptr && BitBlt(memory, 0, 0, width, height, screen, left, top,
                                                   SRCCOPY | CAPTUREBLT) != 0;
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;  // positive: bottom-up rows, as a BMP file keeps them
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  std::string pixels(static_cast<size_t>(rowBytes) * height, '\0');
  if (earlier != nullptr)
    SelectObject(memory, earlier);  // GetDIBits wants the bitmap selected into no DC
  const bool read =
      copied && GetDIBits(memory, picture, 0, height, pixels.data(),
                          reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == height;
  if (picture != nullptr)
    DeleteObject(picture);
  if (memory != nullptr)
    DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!read)
    fail("copying the screen failed");

  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;  // "BM"
  header.bfOffBits = sizeof header + sizeof info;
  header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  bytes += pixels;
  const HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE)
    fail(tooltext::lastError("creating " + toUtf8(file)));
  DWORD written = 0;
  const bool wrote =
      WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  const DWORD code = GetLastError();
  CloseHandle(out);
  if (!wrote) {
    SetLastError(code);
    fail(tooltext::lastError("writing " + toUtf8(file)));
  }
  say("shot=" + std::to_string(width) + "x" + std::to_string(height));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc >= 2 ? argv[1] : L"";
  if (command == L"hold" && argc == 2) {
    // The first call of a program connects it to the desktop; where none is open, Wine starts its
    // desktop process as this tool's child and answers once the desktop's window exists.
    if (GetDesktopWindow() == nullptr)
      fail("no desktop window");
    say("held");
    Sleep(INFINITE);
  }
  if (command == L"shot" && argc == 3) {
    saveScreen(argv[2]);
    return 0;
  }
  if (!(command == L"read" && argc == 4) && !(command == L"press" && argc == 3))
    fail("usage: boxreader.exe read CAPTION SECONDS | press CAPTION | hold | shot FILE");
  const std::optional<std::string> caption = field::unescape(toUtf8(argv[2]));
  if (!caption)
    fail("a bad escape in the caption");

  if (command == L"read") {
    const HWND box = findWindow(fromUtf8(*caption), std::stoul(argv[3]));
    say("caption=" + escaped(windowText(box)));
    say("class=" + escaped(className(box)));
    for (HWND child : children(box)) {
      const std::wstring text = windowText(child);
      if (isClass(child, L"Static") && !text.empty())
        say("text=" + escaped(text));
      if (isClass(child, L"Button"))
        say("button=" + escaped(text));
    }
    return 0;
  }

  const HWND box = findWindow(fromUtf8(*caption), 0);
  const HWND ok = GetDlgItem(box, IDOK);
  if (ok == nullptr || !isClass(ok, L"Button"))
    fail("the window has no OK button");
  // BM_CLICK presses the button as a click would: the dialog gets WM_COMMAND with IDOK from it.
  // https://learn.microsoft.com/windows/win32/controls/bm-click
  const std::wstring label = windowText(ok);  // before the click, which ends the box
  SendMessageW(ok, BM_CLICK, 0, 0);
  say("pressed=" + escaped(label));
  return 0;
}
