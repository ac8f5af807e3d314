// noop.exe: a GUI program that does nothing, built exactly as the launcher is. It is what starting
// any such program costs: the launcher's own work is what it takes beyond this.
int main() {
  return 0;
}
