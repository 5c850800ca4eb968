// The image map: the 96 nibbles as in the dump file, six rows of sixteen,
// each cell knowing which listed lines stored it.
import { IMAGE_SIZE } from './limits.js';

export function createMap(table, note, { onPoint, onGo, narrow }) {
  const cells = [];
  for (let address = 0; address < IMAGE_SIZE; address++) {
    const td = document.createElement('td');
    td.dataset.address = address;
    td.tabIndex = address === 0 ? 0 : -1;
    td.textContent = 'f';
    cells.push(td);
  }
  // Sixteen to a row as in the dump file; eight where the screen is too
  // narrow for sixteen cells a finger can hit.
  let width = 16;
  function layout() {
    width = narrow && narrow.matches ? 8 : 16;
    const rows = [];
    const head = document.createElement('tr');
    const corner = document.createElement('th');
    corner.scope = 'col';
    const cornerText = document.createElement('span');
    cornerText.className = 'visually-hidden';
    cornerText.textContent = 'Address';
    corner.appendChild(cornerText);
    head.appendChild(corner);
    for (let column = 0; column < width; column++) {
      const th = document.createElement('th');
      th.scope = 'col';
      th.textContent = column.toString(16);
      head.appendChild(th);
    }
    rows.push(head);
    for (let row = 0; row < IMAGE_SIZE / width; row++) {
      const tr = document.createElement('tr');
      const th = document.createElement('th');
      th.scope = 'row';
      th.textContent = (row * width).toString(16).padStart(2, '0') + ':';
      tr.appendChild(th);
      for (let column = 0; column < width; column++) tr.appendChild(cells[row * width + column]);
      rows.push(tr);
    }
    table.replaceChildren(...rows);
  }
  layout();
  if (narrow) narrow.addEventListener('change', layout);

  let lit = new Set();
  let atCursor = new Set();

  const cellOf = (node) => (node && node.closest ? node.closest('td[data-address]') : null);
  const addressOf = (td) => Number(td.dataset.address);

  function move(td, key) {
    const address = addressOf(td);
    const moves = {
      ArrowLeft: -1, ArrowRight: 1, ArrowUp: -width, ArrowDown: width,
      Home: -(address % width), End: width - 1 - (address % width),
    };
    if (!(key in moves)) return false;
    const target = address + moves[key];
    if (target < 0 || target >= IMAGE_SIZE) return true;
    td.tabIndex = -1;
    cells[target].tabIndex = 0;
    cells[target].focus();
    return true;
  }

  table.addEventListener('mouseover', (event) => {
    const td = cellOf(event.target);
    if (td) onPoint(addressOf(td), false);
  });
  table.addEventListener('mouseleave', () => onPoint(null, false));
  table.addEventListener('focusin', (event) => {
    const td = cellOf(event.target);
    if (td) onPoint(addressOf(td), true);
  });
  table.addEventListener('focusout', () => onPoint(null, false));
  table.addEventListener('click', (event) => {
    const td = cellOf(event.target);
    if (td) onGo(addressOf(td));
  });
  table.addEventListener('keydown', (event) => {
    const td = cellOf(event.target);
    if (!td) return;
    if (move(td, event.key)) {
      event.preventDefault();
    } else if (event.key === 'Enter' && onGo(addressOf(td))) {
      event.preventDefault();
    }
  });

  function paint() {
    cells.forEach((td, address) => {
      td.classList.toggle('hover', lit.has(address));
      td.classList.toggle('cursor', atCursor.has(address));
    });
  }

  return {
    // The run's image; `storedBy[address]` lists the lines that stored it.
    // A provisional image is drawn as such; where an expected image is
    // given, the cells that differ from it are marked.
    show(image, storedBy, { provisional, expected } = {}) {
      table.hidden = false;
      table.classList.toggle('provisional', !!provisional);
      note.hidden = !provisional;
      if (provisional) note.textContent = `What the rest of the source stores ${provisional}.`;
      cells.forEach((td, address) => {
        const value = image[address].toString(16);
        const by = storedBy[address];
        // Written only where they change: each write is a cell to lay out.
        if (td.textContent !== value) td.textContent = value;
        td.classList.toggle('stored', by.length > 0);
        const differs = !!expected && expected[address] !== image[address];
        td.classList.toggle('differs', differs);
        const where = address.toString(16).padStart(2, '0') + 'h';
        let title = by.length > 0 ? `${where}: ${value}, stored by line ${by.join(', ')}`
                                  : `${where}: ${value}`;
        if (differs) title += `; expected ${expected[address].toString(16)}`;
        if (td.title !== title) {
          td.title = title;
          td.setAttribute('aria-label', title);
        }
      });
      lit = new Set();
      atCursor = new Set();
      paint();
    },
    clear(reason) {
      table.hidden = true;
      cells.forEach((td) => td.classList.remove('differs'));
      note.hidden = false;
      note.textContent = reason;
    },
    light(addresses) {
      lit = new Set(addresses);
      paint();
    },
    cursor(addresses) {
      atCursor = new Set(addresses);
      paint();
    },
  };
}
