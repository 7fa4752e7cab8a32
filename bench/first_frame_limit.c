/* The limit for start-up: the least a program can do to show Labelwright's first frame. It is
   linked static, writes the bytes of the frame exactly as the program sent them, in one
   write, and then waits for a key as the program does. bench/driver.py writes first_frame.h
   from the program's own output and builds this file beside it. */
#include <unistd.h>

#include "first_frame.h"

int main(void) {
  if (write(STDOUT_FILENO, frame, sizeof frame) != (ssize_t)sizeof frame) return 1;
  char key;
  return read(STDIN_FILENO, &key, 1) < 0;
}
