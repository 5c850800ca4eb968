// The module counts in bytes of the source's UTF-8; the editor in UTF-16
// code units. One table per text turns the one into the other; a text of
// ASCII alone, the usual kind, needs none.

// Bytes that the code unit at `i` adds, as TextEncoder encodes it: a lone
// surrogate becomes the replacement character, three bytes.
function unitBytes(text, i) {
  const c = text.charCodeAt(i);
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c >= 0xd800 && c <= 0xdbff) {
    const next = text.charCodeAt(i + 1);
    if (next >= 0xdc00 && next <= 0xdfff) return 4;  // the pair's first half
  }
  return 3;
}

export function offsetTable(text) {
  if (!/[^\x00-\x7f]/.test(text)) {
    const length = text.length;
    const clamp = (n) => Math.max(0, Math.min(length, n));
    return { toByte: clamp, toUnit: clamp, bytes: length };
  }
  // byteAt[i]: the byte offset where code unit i begins.
  const byteAt = new Uint32Array(text.length + 1);
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    byteAt[i] = bytes;
    const n = unitBytes(text, i);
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
    // surrogate pair.
    toUnit(byte) {
      let low = 0;
      let high = text.length;
      while (low < high) {
        const mid = (low + high) >> 1;
        if (byteAt[mid] < byte) low = mid + 1; else high = mid;
      }
      return low;
    },
  };
}
