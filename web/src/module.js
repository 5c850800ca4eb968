// The glue to the module built from the core: one run gives the listing,
// the messages, the files and the language service's analysis; questions
// are then asked of that run. Offsets cross here between the editor's
// UTF-16 positions and the module's UTF-8 bytes, and nowhere else.
import niblAssembler from '../assemble.js';
import { offsetTable } from './offsets.js';

export async function startModule() {
  // nibl.js, a script of its own, defines createNibl.
  return niblAssembler(await globalThis.createNibl());
}

// A run of `text` named `name`, with everything the views need, its
// positions already in the editor's units.
export function run(assembler, text, bytes, name) {
  const result = assembler.assemble(bytes, name);
  // The diagnostics alone: the whole analysis of a long source is
  // megabytes of JSON, and every other question asks for what it needs.
  const diagnostics = JSON.parse(assembler.queryJson('diagnostics', 0, ''));
  const table = offsetTable(text);
  result.text = text;
  result.bytes = bytes;
  result.name = name;
  result.offsets = table;
  result.diagnostics = diagnostics.map((d) => ({
    line: d.line, pass: d.pass, message: d.message, explanation: d.explanation,
    from: table.toUnit(d.span[0]), to: table.toUnit(d.span[1]),
  }));
  result.reachedPass2 = result.status === 0 || result.errors.some((e) => e.pass === 2);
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
