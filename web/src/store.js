// Keeping the source. Each tab keeps its own (sessionStorage, which a
// reload keeps and another tab does not see); every save is also the last
// one for the browser (localStorage), from which a new tab starts. The
// work on an exercise is kept by the exercise, in localStorage, so that
// the same link opens it again in any tab or frame, and two exercises
// framed in one course page keep theirs apart. Without
// storage (a private window, a full quota, an iframe denied it) the page
// still works, and keeps nothing.
const TAB = 'nibl.tab';
const LAST = 'nibl.last';
const WORK = 'nibl.work.';
const SIZE = 'nibl.fontSize';

function read(storage, key) {
  try {
    const value = storage.getItem(key);
    return value === null ? null : JSON.parse(value);
  } catch (error) {
    return null;
  }
}

function write(storage, key, value) {
  try {
    if (value === null) storage.removeItem(key);
    else storage.setItem(key, JSON.stringify(value));
  } catch (error) {
    // no room, or no storage: nothing kept
  }
}

export function createStore({ shared }) {
  const session = (() => { try { return window.sessionStorage; } catch (e) { return null; } })();
  const local = (() => { try { return window.localStorage; } catch (e) { return null; } })();
  return {
    // This tab's source, else the last one saved anywhere: {name, text}.
    load() {
      const own = session && read(session, TAB);
      if (own) return own;
      if (!shared || !local) return null;
      const last = read(local, LAST);
      if (last) return last;
      // Where the page kept its one source before tabs kept their own.
      try {
        const text = local.getItem('nibl.source');
        return text === null ? null : { name: local.getItem('nibl.name') || '', text };
      } catch (error) {
        return null;
      }
    },
    save(value) {
      if (session) write(session, TAB, value);
      if (shared && local) write(local, LAST, value);
    },
    // The work on exercise `id`, kept as {name, text, crlf}.
    work: (id) => (local && read(local, WORK + id)) || (session && read(session, WORK + id)) || null,
    saveWork(id, value) {
      if (local) write(local, WORK + id, value);
      else if (session) write(session, WORK + id, value);
    },
    fontSize: () => (local ? read(local, SIZE) : null),
    setFontSize(size) {
      if (local) write(local, SIZE, size);
    },
  };
}
