// Microbenchmarks of the hot paths: the tokens of a line, one expression,
// one statement, one listing line. They guide the work; the targets are
// measured on whole runs by run.py.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "assembler/assembler.h"
#include "assembler/labels.h"
#include "driver/driver.h"
#include "expr/expr.h"
#include "object/object.h"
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

}  // namespace
}  // namespace nibl

BENCHMARK_MAIN();
