// warns.cpp: a program built as the launcher is, with one unused variable. It must not build: every
// warning of a release program is an error (tests/release/check-warnings.sh). Not part of `all`.
int wmain(int, wchar_t**) {
  int unused = 0;
  return 0;
}
