// Files out of the page: each as its bytes, named as the command line
// names them, and all of a run's files at once in one zip.
import { zipSync } from 'fflate';

export function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type: type || 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// The last component of a path.
export function fileName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

// The files that `nibl -ds NAME` leaves for this run: the source, and the
// listing, the dump and the simulator file where the run made them. The
// listing is stdout's, kept as a file, as the page's "Save listing" does.
export function runFiles(run, base) {
  const files = [[fileName(run.name), run.bytes]];
  if (run.reachedPass2) files.push([base + '.lst', run.listing]);
  if (run.status === 0) files.push([base + '.dmp', run.dump], [base + '.fxp', run.simulator]);
  return files;
}

// One zip of them, dated as a fixed moment so that the same run gives the
// same bytes.
export function zipOf(files) {
  const entries = {};
  for (const [name, bytes] of files) entries[name] = [bytes, { mtime: new Date(2000, 0, 1) }];
  return zipSync(entries, { level: 6 });
}
