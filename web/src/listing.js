// The listing pane: the listing's lines exactly as nibl prints them, drawn
// only where they are in view, so that a listing of thousands of lines
// costs a screenful. Each line knows the source line it came from; where
// pass 2 dropped a faulty line, a marker row stands in its place (no part
// of the listing's text).
const OVERSCAN = 20;
const NIBBLES_PER_LINE = 4;

// The column after the line's last character, with tabs every 8.
function columns(line) {
  let column = 0;
  for (let i = 0; i < line.length; i++) {
    column = line.charCodeAt(i) === 9 ? (column >> 3 << 3) + 8 : column + 1;
  }
  return column;
}

export function createListing(element, { onPoint, onGo }) {
  const spacer = document.createElement('div');
  spacer.className = 'spacer';
  const rowsView = document.createElement('div');
  rowsView.className = 'rows';
  const empty = document.createElement('p');
  empty.className = 'listing-empty';
  element.replaceChildren(spacer, rowsView, empty);

  // Row i shows texts[i]; kinds[i] is its entry, -1 for a row of no entry,
  // or -2 - N for the marker of dropped line N.
  let texts = [];
  let kinds = new Int32Array(0);
  let entries = [];      // listed lines: {line, address, count, first (row)}
  let entryOfLine = new Int32Array(0);  // source line -> its first entry, or -1
  let storing = [];      // indices of the entries that store nibbles
  let codes = [];        // source line -> its address and nibbles
  let lit = new Set();   // entries pointed at
  let atCursor = -1;     // the entry of the editor's cursor line
  let active = -1;       // the entry reached from the keyboard
  let rowHeight = 0;
  let drawn = { first: 0, last: 0 };
  // The view's scroll offset and height, kept here rather than read from
  // the element: a read after the page changed would lay it out at once,
  // before the run is done changing it.
  let viewTop = 0;
  let viewHeight = 0;
  const viewSize = () => viewHeight || 30 * measure();

  function measure() {
    if (!rowHeight) rowHeight = parseFloat(getComputedStyle(element).lineHeight) || 20;
    return rowHeight;
  }

  // The rows in view and some around them, drawn again only when the
  // view moves past them. A node whose row has not changed is left as it
  // is, so that a run that changes a line lays out that line alone, and
  // the row under the pointer stays the same node.
  function draw() {
    const height = measure();
    const top = viewTop;
    const first = Math.max(0, Math.floor(top / height) - OVERSCAN);
    const last = Math.min(texts.length, Math.ceil((top + viewSize()) / height) + OVERSCAN);
    const children = rowsView.children;
    let k = 0;
    for (let i = first; i < last; i++, k++) {
      let div = children[k];
      if (!div) {
        div = document.createElement('div');
        rowsView.appendChild(div);
      }
      const text = texts[i];
      const kind = kinds[i];
      if (div.textContent !== text) div.textContent = text;
      if (div.dataset.row !== String(i)) div.dataset.row = i;
      if (kind <= -2) {
        div.className = 'dropped';
        div.dataset.line = -2 - kind;
        delete div.dataset.entry;
      } else {
        delete div.dataset.line;
        if (kind >= 0) {
          if (div.dataset.entry !== String(kind)) div.dataset.entry = kind;
        } else {
          delete div.dataset.entry;
          if (div.className !== '') div.className = '';
        }
      }
    }
    while (children.length > k) rowsView.lastChild.remove();
    rowsView.style.top = first * height + 'px';
    drawn = { first, last };
    paint();
  }

  function paint() {
    for (const div of rowsView.children) {
      const entry = kinds[Number(div.dataset.row)];
      if (entry === undefined || entry < 0) continue;
      let className = entries[entry].count > 0 ? 'linked stores' : 'linked';
      if (lit.has(entry)) className += ' hover';
      if (entry === atCursor) className += ' cursor';
      if (entry === active) className += ' active';
      if (div.className !== className) div.className = className;
    }
  }

  // Draws again where the view has moved past the rows drawn.
  function follow() {
    const height = measure();
    const first = Math.floor(viewTop / height);
    const last = Math.ceil((viewTop + viewSize()) / height);
    if (first < drawn.first || (last > drawn.last && drawn.last < texts.length)) draw();
    else paint();
  }

  // Brings row `index` into view, nearest edge first.
  function reveal(index) {
    const height = measure();
    const y = index * height;
    if (y < viewTop || y + height > viewTop + viewSize()) scrollTo(Math.max(0, y - viewSize() / 3));
  }

  function revealEntry(index) {
    if (index >= 0 && index < entries.length) reveal(entries[index].first);
  }

  function scrollTo(top) {
    const most = Math.max(0, texts.length * measure() - viewSize());
    viewTop = Math.min(top, most);
    element.scrollTop = viewTop;
  }

  element.addEventListener('scroll', () => {
    viewTop = element.scrollTop;
    follow();
  });
  new ResizeObserver(() => {
    viewHeight = element.clientHeight;
    viewTop = element.scrollTop;
    follow();
  }).observe(element);

  const entryAt = (node) => {
    const div = node && node.closest ? node.closest('[data-entry]') : null;
    return div ? Number(div.dataset.entry) : -1;
  };
  element.addEventListener('mouseover', (event) => {
    const entry = entryAt(event.target);
    onPoint(entry >= 0 ? entry : null, false);
  });
  element.addEventListener('mouseleave', () => onPoint(null, false));
  element.addEventListener('click', (event) => {
    if (!getSelection().isCollapsed) return;
    const entry = entryAt(event.target);
    if (entry >= 0) {
      onGo(entries[entry].line);
      return;
    }
    const dropped = event.target.closest && event.target.closest('.dropped');
    if (dropped) onGo(Number(dropped.dataset.line));
  });
  element.addEventListener('keydown', (event) => {
    if (storing.length === 0) return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const at = storing.indexOf(active);
      const step = event.key === 'ArrowDown' ? 1 : -1;
      const next = at < 0 ? (step > 0 ? 0 : storing.length - 1)
                          : Math.min(storing.length - 1, Math.max(0, at + step));
      api.activate(storing[next]);
      onPoint(active, true);
    } else if (event.key === 'Enter' && active >= 0) {
      event.preventDefault();
      onGo(entries[active].line);
    }
  });
  element.addEventListener('blur', () => {
    api.activate(-1);
    onPoint(null, false);
  });

  const api = {
    // The listing of a run that reached pass 2, with its listed lines and
    // its diagnostics; false when its lines could not be linked. For the
    // provisional run, `blocked` maps each line it waits for to the words
    // its marker row says in the line's place.
    show(text, listed, diagnostics, blocked) {
      blocked = blocked || new Map();
      const shown = text.split('\n');
      if (shown[shown.length - 1] === '') shown.pop();
      // Each listed line takes one listing line, and one more for every
      // four nibbles past the first four.
      let taken = 0;
      let lastLine = 0;
      for (const record of listed) {
        if (record.line > lastLine) lastLine = record.line;
        taken += 1 + Math.max(0, Math.ceil((record.count - NIBBLES_PER_LINE) / NIBBLES_PER_LINE));
      }
      const linked = taken === shown.length;
      // The lines pass 2 dropped for an error, in order, to stand between
      // the listed ones.
      const dropped = [];
      if (linked && diagnostics.length > 0) {
        const listedLines = new Set(listed.map((l) => l.line));
        const seen = new Set();
        for (const d of diagnostics) {
          if (d.pass !== 2 || listedLines.has(d.line) || seen.has(d.line)) continue;
          seen.add(d.line);
          // What the message says after "Line N: ".
          const head = `Line ${d.line}: `;
          const at = d.message.indexOf(head);
          const why = at >= 0 ? d.message.slice(at + head.length) : 'it has an error';
          dropped.push({ line: d.line,
                         text: `\u25b8 line ${d.line} is not in the listing: ${why}` });
        }
        dropped.sort((a, b) => a.line - b.line);
      }
      entries = [];
      entryOfLine = new Int32Array(lastLine + 1).fill(-1);
      storing = [];
      codes = [];
      const rewrite = dropped.length > 0 || blocked.size > 0;
      if (linked) {
        texts = rewrite ? [] : shown;
        kinds = new Int32Array(shown.length + dropped.length).fill(-1);
        let at = 0;
        let row = 0;
        let next = 0;
        for (const record of listed) {
          while (next < dropped.length && dropped[next].line < record.line) {
            texts[row] = dropped[next].text;
            kinds[row++] = -2 - dropped[next++].line;
          }
          const count = record.count > 0 ? record.count : 0;
          const span = count > NIBBLES_PER_LINE ? Math.ceil(count / NIBBLES_PER_LINE) : 1;
          if (blocked.has(record.line)) {
            texts[row] = blocked.get(record.line);
            kinds[row++] = -2 - record.line;
            at += span;
            continue;
          }
          const code = shown[at].slice(0, 12).trimEnd();
          if (code !== '') codes[record.line] = count > NIBBLES_PER_LINE ? code + '+' : code;
          const index = entries.length;
          entries.push({ line: record.line, address: record.address, count, first: row });
          for (let k = 0; k < span; k++) {
            if (rewrite) texts[row] = shown[at];
            at++;
            kinds[row++] = index;
          }
          if (record.line < entryOfLine.length && entryOfLine[record.line] < 0) {
            entryOfLine[record.line] = index;
          }
          if (count > 0) storing.push(index);
        }
        while (next < dropped.length) {
          texts[row] = dropped[next].text;
          kinds[row++] = -2 - dropped[next++].line;
        }
      } else {
        texts = shown;
        kinds = new Int32Array(shown.length).fill(-1);
      }
      lit = new Set();
      atCursor = -1;
      active = -1;
      empty.hidden = true;
      spacer.style.height = texts.length * measure() + 'px';
      // A shorter listing than the last: the view stays inside it.
      if (viewTop > Math.max(0, texts.length * measure() - viewSize())) scrollTo(viewTop);
      let widest = 0;
      for (const text of texts) {
        const width = text.indexOf('\t') < 0 ? text.length : columns(text);
        if (width > widest) widest = width;
      }
      spacer.style.width = `${widest + 2}ch`;
      element.classList.remove('empty');
      draw();
      return linked;
    },
    // No listing for this source, and why.
    clear(reason) {
      codes = [];
      texts = [];
      kinds = new Int32Array(0);
      entries = [];
      entryOfLine = new Int32Array(0);
      storing = [];
      lit = new Set();
      atCursor = -1;
      active = -1;
      spacer.style.height = '0';
      spacer.style.width = '0';
      rowsView.replaceChildren();
      empty.textContent = reason;
      empty.hidden = false;
      element.classList.add('empty');
    },
    entries: () => entries,
    // After the font size changed: rows are measured again.
    remeasure() {
      rowHeight = 0;
      spacer.style.height = texts.length * measure() + 'px';
      draw();
    },
    // The address and first nibbles of each listed line, as the listing
    // writes them in its first columns.
    codes: () => codes,
    entryOfLine: (line) => (line >= 0 && line < entryOfLine.length ? entryOfLine[line] : -1),
    light(indices, scroll) {
      lit = new Set(indices);
      if (scroll && indices.length > 0) revealEntry(indices[0]);
      follow();
    },
    cursor(index) {
      if (index === atCursor) return;
      atCursor = index;
      if (index >= 0) revealEntry(index);
      follow();
    },
    activate(index) {
      active = index;
      if (index >= 0) revealEntry(index);
      follow();
    },
  };
  return api;
}
