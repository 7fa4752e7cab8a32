// A plain main for a fuzz target: runs the target once on each file named on the command
// line, so that the committed seeds replay as ordinary tests in any build, without libFuzzer
// and with any compiler. A broken rule aborts, as it does under the fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  for (int argument = 1; argument < argc; ++argument) {
    std::ifstream file(argv[argument], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "cannot read %s\n", argv[argument]);
      return 1;
    }
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  return 0;
}
