// nibl-lsp: the language server. It speaks the Language Server Protocol
// over standard input and output, one message at a time, and answers from
// the same passes that the command line runs.
#include <cstdio>
#include <string>

#include "lsp/protocol.h"
#include "lsp/reference_url.h"
#include "lsp/server.h"
#include "platform/platform.h"

namespace {

class StandardInput : public nibl::lsp::ByteSource {
 public:
  size_t Read(char* buffer, size_t size) override {
    long got = nibl::ReadStandardInput(buffer, size);
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  nibl::PrepareProtocolStreams();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--version") {
      std::printf("nibl-lsp " NIBL_VERSION "\n");
      return 0;
    }
    // Clients pass --stdio; standard input and output are the one
    // transport there is.
    if (arg != "--stdio") {
      std::fprintf(stderr,
                   "nibl-lsp: unknown argument %s\n"
                   "usage: nibl-lsp [--stdio | --version]\n",
                   argv[i]);
      return 1;
    }
  }
  bool write_failed = false;
  nibl::lsp::Server server(
      [&write_failed](const std::string& body) {
        // The header is written as it is, so that an answer needs no
        // memory beyond its own.
        if (write_failed) return;
        if (std::fprintf(stdout, "Content-Length: %llu\r\n\r\n",
                         static_cast<unsigned long long>(body.size())) < 0 ||
            std::fwrite(body.data(), 1, body.size(), stdout) != body.size() ||
            std::fflush(stdout) != 0) {
          write_failed = true;
        }
      },
      [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  // Looked for once: the page is installed with the program, not beside
  // the documents, and does not move while the server runs.
  server.SetReferenceUrl(nibl::lsp::ReferenceUrl(nibl::ProgramPath()));
  StandardInput input;
  nibl::lsp::MessageReader reader(&input);
  while (!server.finished() && !write_failed) {
    server.Receive(reader.Next());
  }
  if (write_failed) {
    std::fprintf(stderr, "nibl-lsp: the client no longer reads: stopping\n");
    return 1;
  }
  return server.exit_status();
}
