// The module counts in bytes of the source as sent (text.js); the editor
// in UTF-16 code units. One table per text turns the one into the other;
// a text of ASCII alone with line feeds, the usual kind, needs none.
// Bytes that the code unit at `i` adds: a line feed is CR LF in a file of
// such line ends, a byte held as itself is one, and a lone surrogate else
// becomes the replacement character, three bytes.
function unitBytes(text, i, crlf) {
  const c = text.charCodeAt(i);
  if (c < 0x80) return c === 10 && crlf ? 2 : 1;
  if (c < 0x800) return 2;
  if (c >= 0xd800 && c <= 0xdbff) {
    const next = text.charCodeAt(i + 1);
    if (next >= 0xdc00 && next <= 0xdfff) return 4;  // the pair's first half
  }
  if (c >= 0xdc80 && c <= 0xdcff) {
    const before = i > 0 ? text.charCodeAt(i - 1) : 0;
    if (!(before >= 0xd800 && before <= 0xdbff)) return 1;
  }
  return 3;
}

export function offsetTable(text, crlf) {
  if (!/[^\x00-\x7f]/.test(text) && !(crlf && text.includes('\n'))) {
    const length = text.length;
    const clamp = (n) => Math.max(0, Math.min(length, n));
    return { toByte: clamp, toUnit: clamp, bytes: length };
  }
  // byteAt[i]: the byte offset where code unit i begins.
  const byteAt = new Uint32Array(text.length + 1);
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    byteAt[i] = bytes;
    const n = unitBytes(text, i, crlf);
    if (n === 4) {
      byteAt[i + 1] = bytes;  // inside the pair: its start
      bytes += 4;
      i++;
    } else {
      bytes += n;
    }
  }
  byteAt[text.length] = bytes;
  return {
    bytes,
    toByte(unit) {
      return byteAt[Math.max(0, Math.min(text.length, unit))];
    },
    // The first code unit whose bytes begin at or after `byte`, so an
    // offset inside a character goes to the character's end, never into a
    // surrogate pair; the LF of a CR LF is the line's end.
    toUnit(byte) {
      let low = 0;
      let high = text.length;
      while (low < high) {
        const mid = (low + high) >> 1;
        if (byteAt[mid] < byte) low = mid + 1; else high = mid;
      }
      if (crlf && low > 0 && byteAt[low] > byte && text.charCodeAt(low - 1) === 10 &&
          byteAt[low - 1] + 1 === byte) {
        return low - 1;
      }
      return low;
    },
  };
}
