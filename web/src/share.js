// Links that carry a source, deflated, in the fragment: a share link
// (`#name=...&deflate=...`) opens it for whoever follows it; an exercise
// link (`#name=...&start=...`) opens it as a starting program, which a
// button brings back.
import { MAX_SOURCE, megabytes } from './limits.js';

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function base64url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function unbase64url(text) {
  let binary;
  try {
    binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  } catch (error) {
    throw new Error('its text is not the base64 that the page writes');
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// Stops past the page's limit, so that a crafted link cannot fill memory.
async function inflate(bytes) {
  const reader = new Blob([bytes]).stream()
    .pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const parts = [];
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > MAX_SOURCE) {
        reader.cancel();
        throw new RangeError(`it holds more than ${megabytes(MAX_SOURCE)}`);
      }
      parts.push(value);
    }
  } catch (error) {
    if (error instanceof RangeError) throw error;
    throw new Error('its text is damaged: it does not inflate');
  }
  return new Uint8Array(await new Blob(parts).arrayBuffer());
}

// `kind` is 'share' or 'exercise'; the source goes as its bytes. An
// exercise may carry a task, shown above the editor, and the image its
// program should make, 96 hexadecimal digits.
export async function makeLink(base, kind, name, bytes, extra) {
  let link = `${base}#name=${encodeURIComponent(name)}&` +
             `${kind === 'exercise' ? 'start' : 'deflate'}=${base64url(await deflate(bytes))}`;
  if (kind === 'exercise' && extra) {
    if (extra.task) link += `&task=${base64url(await deflate(encoder.encode(extra.task)))}`;
    if (extra.expect) link += `&expect=${extra.expect}`;
  }
  return link;
}

// A short name of an exercise, by which the browser keeps the work done
// on it: the same link is the same exercise, wherever it is opened.
function exerciseId(params) {
  let hash = 0x811c9dc5;
  const key = ['name', 'start', 'task', 'expect'].map((k) => params.get(k) || '').join('&');
  for (let i = 0; i < key.length; i++) hash = Math.imul(hash ^ key.charCodeAt(i), 0x01000193);
  return (hash >>> 0).toString(16).padStart(8, '0');
}

// The source a fragment carries: {kind, name, bytes, task, expect, id},
// null for a fragment that carries none; throws with the reason a link
// cannot be opened.
export async function readLink(fragment) {
  const params = new URLSearchParams(fragment.replace(/^#/, ''));
  const kind = params.has('start') ? 'exercise' : params.has('deflate') ? 'share' : null;
  if (kind === null) return null;
  const packed = params.get(kind === 'exercise' ? 'start' : 'deflate');
  const bytes = await inflate(unbase64url(packed));
  let task = '';
  let expect = null;
  if (kind === 'exercise') {
    if (params.has('task')) task = decoder.decode(await inflate(unbase64url(params.get('task'))));
    if (params.has('expect')) {
      const hex = params.get('expect');
      if (!/^[0-9a-fA-F]{96}$/.test(hex)) throw new Error('its expected image is not 96 hexadecimal digits');
      expect = Uint8Array.from(hex, (c) => parseInt(c, 16));
    }
  }
  return { kind, name: params.get('name') || '', bytes, task, expect,
           id: kind === 'exercise' ? exerciseId(params) : null };
}

// Whether the address asks for the embedded page: `?embed` or `#embed`.
export function embedded(location) {
  const flag = (search) => new URLSearchParams(search).has('embed');
  return flag(location.search.slice(1)) || flag(location.hash.slice(1));
}
