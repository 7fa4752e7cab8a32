#include "terminal/in_memory.h"
#include "terminal/keyboard.h"
#include "terminal/printer.h"
#include "terminal/screen.h"

// Placeholder entry point: builds the three services over in-memory seams.
int main() {
  labelwright::MemoryDisplay display;
  labelwright::MemoryTone tone;
  labelwright::ManualClock clock;
  labelwright::ScriptedKeys keys;
  labelwright::Screen screen(display, tone, clock);
  labelwright::Keyboard keyboard(screen, keys);
  labelwright::Printer printer(nullptr);
  screen.present();
  return 0;
}
