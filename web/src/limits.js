// Past this the page would hold several copies of the source and its
// listing at once; the command line has no such limit. web/test/scale.test.js
// reads the figure from here.
export const MAX_SOURCE = 1 << 20;
export const PAUSE_MS = 300;
export const DEFAULT_NAME = 'prog.asm';
export const IMAGE_SIZE = 96;

export function megabytes(size) {
  return (size / (1 << 20)).toFixed(1) + ' MB';
}
