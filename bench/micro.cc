// Microbenchmarks of the hot paths: the tokens of a line, one expression,
// one statement, one listing line, a mnemonic, a label at a thousand and a
// million labels, the names ahead, the gathered listing and a line error.
// They guide the work; the targets are measured on whole runs by run.py.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "assembler/instructions.h"
#include "assembler/labels.h"
#include "driver/driver.h"
#include "expr/expr.h"
#include "object/object.h"
#include "source/errors.h"
#include "source/source.h"

namespace nibl {
namespace {

constexpr int kLines = 4096;

// A source of the same line again and again, read from memory; the reader
// starts over when it runs out.
class Source {
 public:
  explicit Source(const std::string& line) {
    for (int i = 0; i < kLines; ++i) text_ += line;
    Restart();
  }

  void Restart() { InitSourceText(text_); }

  // Counts a line read; starts over, off the clock, before the input ends.
  void LineDone(benchmark::State& state) {
    if (++lines_ < kLines) return;
    state.PauseTiming();
    Restart();
    lines_ = 0;
    state.ResumeTiming();
  }

 private:
  std::string text_;
  int lines_ = 0;
};

void Setup() {
  ResetAll();
  SetSourceName("bench.asm");
  InitObject();
  SetPass(1);
  DefineLabel("base");
  SetLabelValue(7);
  SetPass(2);
}

void BM_TokensOfALine(benchmark::State& state) {
  Setup();
  Source source("loop: tia lonibble base + 3 * (x_1 - 0ah) ; comment\n");
  TokenBuffer token;
  for (auto _ : state) {
    int32_t code;
    while ((code = GetToken(&token)) != TOKEN_EOL && code != TOKEN_EOF) {
      benchmark::DoNotOptimize(code);
    }
    source.LineDone(state);
  }
}
BENCHMARK(BM_TokensOfALine);

void BM_Expression(benchmark::State& state) {
  Setup();
  Source source("(base + 3) * 2 - hinibble 5Fh % 4, lonibble $\n");
  TokenBuffer token;
  for (auto _ : state) {
    int32_t value;
    benchmark::DoNotOptimize(GetExpression(&value, true));
    benchmark::DoNotOptimize(value);
    DiscardLine();
    GetToken(&token);  // moves on to the next line
    UngetToken();
    source.LineDone(state);
  }
}
BENCHMARK(BM_Expression);

// A whole pass over a source of one statement repeated; the image fills,
// so org brings the counter back now and then.
void BM_Statement(benchmark::State& state) {
  std::FILE* null = std::fopen("/dev/null", "w");
  FileSink sink(null);
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    if (i % 40 == 0) {
      text += " org 0\n";
    } else {
      text +=
          std::string(1, 'x').append(std::to_string(i)) + ": aia base - 9\n";
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    Setup();
    SetPass(1);
    InitSourceText(text);
    state.ResumeTiming();
    benchmark::DoNotOptimize(RunPass(1, nullptr));
    state.PauseTiming();
    InitSourceText(text);
    state.ResumeTiming();
    benchmark::DoNotOptimize(RunPass(2, &sink));
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  sink.Flush();
  std::fclose(null);
}
BENCHMARK(BM_Statement);

void BM_ListingLine(benchmark::State& state) {
  Setup();
  std::FILE* null = std::fopen("/dev/null", "w");
  FileSink sink(null);
  Source source("        dn 1, 2, 3, 4, 5, 6 ; a table\n");
  TokenBuffer token;
  GetToken(&token);
  for (auto _ : state) {
    SetLocation(0x20);
    ClearEmitted();
    for (int v = 1; v <= 6; ++v) PutNibble(v);
    ListLine(0x20, &sink);
  }
  sink.Flush();
  std::fclose(null);
}
BENCHMARK(BM_ListingLine);

// A name in mnemonic position: mnemonics in both cases, and labels, some as
// short as a mnemonic.
void BM_Mnemonic(benchmark::State& state) {
  const std::string_view names[] = {"tia", "AIY",    "equ",  "dn",   "c8",
                                    "Q15", "Width2", "jump", "m+",   "K_1",
                                    "org", "Cal",    "end",  "max-3"};
  for (auto _ : state) {
    for (std::string_view name : names) {
      benchmark::DoNotOptimize(FindInstruction(name));
    }
  }
  state.SetItemsProcessed(state.iterations() * std::size(names));
}
BENCHMARK(BM_Mnemonic);

// Lookups of labels in an order of no pattern, among a thousand labels
// (all in the caches) and a million (none), with no source to read ahead.
void BM_LabelLookup(benchmark::State& state) {
  Setup();
  SetPass(1);
  int count = static_cast<int>(state.range(0));
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("Width" + std::to_string(i));
    DefineLabel(names.back());
  }
  SetPass(2);
  std::vector<uint32_t> order(4096);
  uint32_t x = 12345;
  for (uint32_t& i : order) {
    x = x * 1103515245u + 12345u;
    i = (x >> 8) % static_cast<uint32_t>(count);
  }
  size_t k = 0;
  for (auto _ : state) {
    int32_t value;
    benchmark::DoNotOptimize(
        GetLabelValue(names[order[k++ % order.size()]], &value, true));
  }
  ResetAll();
}
BENCHMARK(BM_LabelLookup)->Arg(1000)->Arg(1000000);

// The names ahead of a line, as a large table reads them: per line of a
// mixed source, in the batches they come in.
void BM_NamesAhead(benchmark::State& state) {
  Setup();
  Source source(
      "\taiy K_17 % 16 - 8\t; value\n"
      "Width2 equ 95 - K_1\n"
      "; the load counter\n"
      "\tdn -09H, 8, max-3 % 16 - 8, lonibble $\n");
  TokenBuffer token;
  NameAhead names[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(PeekNames(names, 64));
    DiscardLine();
    GetToken(&token);
    source.LineDone(state);
  }
}
BENCHMARK(BM_NamesAhead);

// Listing lines handed to a sink that gathers them for stdio.
void BM_GatheredListing(benchmark::State& state) {
  std::FILE* null = std::fopen("/dev/null", "w");
  FileSink file(null);
  {
    GatheringSink gathered(&file);
    std::string line = "20:1 2 3 4  dn 1, 2, 3, 4, 5, 6 ; a table\n";
    for (auto _ : state) gathered.Write(line);
    state.SetBytesProcessed(state.iterations() * line.size());
  }
  file.Flush();
  std::fclose(null);
}
BENCHMARK(BM_GatheredListing);

// A line error, from the report to the message's bytes.
void BM_LineError(benchmark::State& state) {
  Setup();
  StringSink messages;
  SetMessageSink(&messages);
  Source source("tia 16\n");
  TokenBuffer token;
  for (auto _ : state) {
    GetToken(&token);
    ReportError(ERR_OVERFLOW);
    source.LineDone(state);
    if (messages.text().size() > (1 << 20)) messages.text().clear();
  }
  SetMessageSink(nullptr);
}
BENCHMARK(BM_LineError);

}  // namespace
}  // namespace nibl

BENCHMARK_MAIN();
