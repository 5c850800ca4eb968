// The reference pane: the instructions, the directives and the subroutine
// names, as the module gives them from the assembler's own tables.
function table(caption, heads, rows) {
  const t = document.createElement('table');
  const c = document.createElement('caption');
  c.textContent = caption;
  t.appendChild(c);
  const head = document.createElement('tr');
  for (const h of heads) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = h;
    head.appendChild(th);
  }
  const thead = document.createElement('thead');
  thead.appendChild(head);
  t.appendChild(thead);
  const body = document.createElement('tbody');
  for (const row of rows) {
    const tr = document.createElement('tr');
    row.forEach((cell, i) => {
      const td = document.createElement(i === 0 ? 'th' : 'td');
      if (i === 0) td.scope = 'row';
      td.textContent = cell;
      tr.appendChild(td);
    });
    if (row.title) tr.title = row.title;
    body.appendChild(tr);
  }
  t.appendChild(body);
  return t;
}

const none = '\u2014';

export function showReference(element, reference) {
  const row = (i) => {
    const cells = [i.name, i.code === null ? none : i.code.toString(16),
                   i.perItem ? `${i.length} an item` : String(i.length),
                   i.operand || none, i.range || none];
    cells.title = i.description;
    return cells;
  };
  const heads = ['Name', 'Code', 'Nibbles stored', 'Operand', 'Range'];
  element.replaceChildren(
    table('Instructions', heads, reference.instructions.filter((i) => !i.directive).map(row)),
    table('Directives', heads, reference.instructions.filter((i) => i.directive).map(row)),
    table('Subroutine names, after cal', ['Name', 'Number', 'What cal stores'],
          reference.subroutines.map((s) => {
            const cells = [s.name, s.refused ? none : s.number.toString(16), s.description];
            return cells;
          })));
}
