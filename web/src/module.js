// The glue to the module built from the core: one run gives the listing,
// the messages, the files and the language service's findings; questions
// are then asked of that run. Offsets cross here between the editor's
// UTF-16 positions and the module's bytes, and nowhere else.
import niblAssembler from '../assemble.js';
import { offsetTable } from './offsets.js';

export async function startModule() {
  // nibl.js, a script of its own, defines createNibl.
  return niblAssembler(await globalThis.createNibl());
}

// A run of `bytes` (the editor's `text` as the file holds it, text.js)
// named `name`, with everything the views need, its positions already in
// the editor's units.
export function run(assembler, text, bytes, name, crlf) {
  const result = assembler.assemble(bytes, name);
  const table = offsetTable(text, crlf);
  const lineOf = lineCounter(text);
  result.text = text;
  result.bytes = bytes;
  result.name = name;
  result.crlf = crlf;
  result.offsets = table;
  // The diagnostics alone: the whole analysis of a long source is
  // megabytes of JSON, and every other question asks for what it needs.
  const diagnostics = JSON.parse(assembler.queryJson('diagnostics', 0, ''));
  result.diagnostics = diagnostics.map((d) => ({
    line: d.line, pass: d.pass, message: d.message, explanation: d.explanation,
    from: table.toUnit(d.span[0]), to: table.toUnit(d.span[1]),
  }));
  result.findings = JSON.parse(assembler.queryJson('findings', 0, '')).map((f) => {
    const from = table.toUnit(f.span[0]);
    return {
      ...f, from, to: table.toUnit(f.span[1]), line: lineOf(from),
    };
  });
  result.reachedPass2 = result.status === 0 || result.errors.some((e) => e.pass === 2);
  // While pass 1 fails: the provisional run past the faulty lines.
  result.provisional = result.reachedPass2 ? null
    : JSON.parse(assembler.queryJson('provisional', 0, ''));
  if (result.provisional) {
    const p = result.provisional;
    const listed = [];
    for (let i = 0; i + 2 < p.listed.length; i += 3) {
      listed.push({ line: p.listed[i], address: p.listed[i + 1], count: p.listed[i + 2] });
    }
    p.listed = listed;
    p.image = Uint8Array.from(p.image, (c) => parseInt(c, 16));
  }
  // Asks the service about this run; null when another run came since,
  // whose offsets these would not be.
  result.ask = (query, position, argument) => {
    if (assembler.current !== result) return null;
    return JSON.parse(assembler.queryJson(query, table.toByte(position), argument || ''));
  };
  result.span = (span) => ({ from: table.toUnit(span[0]), to: table.toUnit(span[1]) });
  assembler.current = result;
  return result;
}

// The line number of a position, for positions asked in order or not:
// the line starts found once.
function lineCounter(text) {
  let starts = null;
  return (position) => {
    if (!starts) {
      starts = [0];
      for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
    }
    let low = 0;
    let high = starts.length - 1;
    while (low < high) {
      const mid = (low + high + 1) >> 1;
      if (starts[mid] <= position) low = mid; else high = mid - 1;
    }
    return low + 1;
  };
}
