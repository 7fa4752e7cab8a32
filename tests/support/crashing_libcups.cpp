// A libcups.so.2 that crashes as it is loaded: its constructor writes through a null pointer,
// on the thread that loads it. Both the pointer and what it points to are volatile: otherwise
// the compiler may drop the write, or put a trap of its own (SIGILL) in its place.

namespace {

[[gnu::constructor]] void crashAsLoaded() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

}  // namespace
