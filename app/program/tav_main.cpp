// Placeholder entry until the application object lands: it loads nothing
// yet and exits, so scripts/run has a program to start.
#include <cstdio>

int main() {
  std::printf("tavoscope: application core not built yet\n");
  return 0;
}
