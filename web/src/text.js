// A source file's bytes as the editor's text and back, unchanged. The
// editor holds UTF-16; the assembler reads bytes. Two kinds of file would
// not survive the trip through the browser's own decoder and encoder:
// - a byte that is no part of UTF-8 (a Latin-1 "é") is held as a lone
//   low surrogate, U+DC80 to U+DCFF, which no typed text holds, and goes
//   back out as that byte;
// - a file whose every line ends in CR LF is held with line feeds alone,
//   so that the editor shows its lines, and each goes back out as CR LF.
const strict = new TextDecoder('utf-8', { fatal: true });
const encoder = new TextEncoder();

// A lone low surrogate of the kind above, not the second half of a pair.
export const RAW_BYTE = /(?<![\ud800-\udbff])[\udc80-\udcff]/;
const RAW_BYTES = /(?<![\ud800-\udbff])[\udc80-\udcff]/g;

// The length of a well-formed UTF-8 sequence at `i`, or 0.
function sequence(bytes, i) {
  const b = bytes[i];
  if (b < 0x80) return 1;
  const cont = (k) => i + k < bytes.length && (bytes[i + k] & 0xc0) === 0x80;
  if (b >= 0xc2 && b <= 0xdf) return cont(1) ? 2 : 0;
  if (b >= 0xe0 && b <= 0xef) {
    if (!cont(1) || !cont(2)) return 0;
    const c = bytes[i + 1];
    if (b === 0xe0 && c < 0xa0) return 0;  // overlong
    if (b === 0xed && c >= 0xa0) return 0;  // a surrogate
    return 3;
  }
  if (b >= 0xf0 && b <= 0xf4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const c = bytes[i + 1];
    if ((b === 0xf0 && c < 0x90) || (b === 0xf4 && c >= 0x90)) return 0;
    return 4;
  }
  return 0;
}

// {text, rawBytes, crlf}: rawBytes counts the bytes held as themselves.
export function decodeSource(bytes) {
  let text;
  let rawBytes = 0;
  try {
    text = strict.decode(bytes);
  } catch (error) {
    const parts = [];
    let start = 0;
    for (let i = 0; i < bytes.length;) {
      const n = sequence(bytes, i);
      if (n > 0) {
        i += n;
        continue;
      }
      if (i > start) parts.push(strict.decode(bytes.subarray(start, i)));
      parts.push(String.fromCharCode(0xdc00 + bytes[i]));
      rawBytes++;
      start = ++i;
    }
    if (start < bytes.length) parts.push(strict.decode(bytes.subarray(start)));
    text = parts.join('');
  }
  // CR LF throughout, and no CR or LF alone: lines ended as on Windows.
  const crlf = text.includes('\r\n') && !/\r(?!\n)|(?<!\r)\n/.test(text);
  if (crlf) text = text.replace(/\r\n/g, '\n');
  return { text, rawBytes, crlf };
}

// The bytes of the editor's text, as the file had them.
export function encodeSource(text, crlf) {
  if (crlf) text = text.replace(/\n/g, '\r\n');
  if (!RAW_BYTE.test(text)) return encoder.encode(text);
  const parts = [];
  let size = 0;
  let start = 0;
  for (const match of text.matchAll(RAW_BYTES)) {
    const piece = encoder.encode(text.slice(start, match.index));
    parts.push(piece, Uint8Array.of(match[0].charCodeAt(0) - 0xdc00));
    size += piece.length + 1;
    start = match.index + 1;
  }
  const last = encoder.encode(text.slice(start));
  parts.push(last);
  size += last.length;
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

// The module's texts (the listing, its messages) for the page, each byte
// that is no part of UTF-8 shown as the editor shows it.
export function decodeOutput(bytes) {
  try {
    return strict.decode(bytes);
  } catch (error) {
    return decodeSource(bytes).text;
  }
}
