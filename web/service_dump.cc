// The page's answers from the native library: the source file's analysis
// as JSON on the first line, then one line per question. The page's tests
// ask the browser module the same and compare.
//
//   nibl_service_json FILE NAME [QUESTION OFFSET ARGUMENT]...
#include <cstdio>
#include <cstdlib>
#include <string>

#include "service/analysis.h"
#include "web/service_json.h"

int main(int argc, char** argv) {
  if (argc < 3 || (argc - 3) % 3 != 0) {
    std::fprintf(stderr, "usage: nibl_service_json FILE NAME [QUESTION OFFSET ARGUMENT]...\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::string text;
  char block[65536];
  for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
  std::fclose(file);
  nibl::Analysis analysis = nibl::Analyze(std::move(text), argv[2], true);
  std::string out = nibl::AnalysisJson(analysis) + "\n";
  for (int i = 3; i < argc; i += 3) {
    auto offset = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    out += nibl::QueryJson(analysis, argv[i], offset, argv[i + 2]) + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
