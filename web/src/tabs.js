// The views take turns by tabs. At phone width every view is a tab and
// one shows at a time; wider, the source and the image always show, and
// the tabs choose among the rest (messages, listing, reference).
export function createTabs(list, { phone, always, first }) {
  const tabs = Array.from(list.querySelectorAll('[role="tab"]'));
  const panel = (tab) => document.getElementById(tab.getAttribute('aria-controls'));
  const views = tabs.map(panel);
  const fixed = (tab) => always.includes(tab.getAttribute('aria-controls'));
  const shown = () => tabs.filter((t) => phone.matches || !fixed(t));
  let selected = tabs[0];

  function select(tab, focus) {
    selected = tab;
    for (const other of tabs) {
      const on = other === tab;
      other.setAttribute('aria-selected', String(on));
      other.tabIndex = on ? 0 : -1;
      panel(other).classList.toggle('current', on);
    }
    if (focus) tab.focus();
  }

  // Tab panels only where they are tabs.
  function roles() {
    for (const [i, view] of views.entries()) {
      const tab = tabs[i];
      const isTab = phone.matches || !fixed(tab);
      tab.hidden = !isTab;
      if (isTab) {
        view.setAttribute('role', 'tabpanel');
        view.setAttribute('aria-labelledby', tab.id);
      } else {
        view.removeAttribute('role');
        view.setAttribute('aria-labelledby', view.querySelector('h2').id);
      }
    }
    if (!phone.matches && fixed(selected)) {
      select(tabs.find((t) => t.getAttribute('aria-controls') === first) || shown()[0], false);
    }
  }

  list.addEventListener('click', (event) => {
    const tab = event.target.closest('[role="tab"]');
    if (tab) select(tab, false);
  });
  list.addEventListener('keydown', (event) => {
    const list2 = shown();
    const at = list2.indexOf(document.activeElement);
    if (at < 0) return;
    const moves = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: list2.length - 1 };
    if (!(event.key in moves)) return;
    event.preventDefault();
    select(list2[(moves[event.key] + list2.length) % list2.length], true);
  });
  // Narrowed to phone width: the source first, as on a new visit.
  phone.addEventListener('change', () => {
    if (phone.matches) select(tabs[0], false);
    roles();
  });
  select(tabs[0], false);
  roles();

  return {
    // Brings a view to the screen, by the id of its pane.
    show(id) {
      const tab = tabs.find((t) => t.getAttribute('aria-controls') === id);
      if (!tab || (!phone.matches && fixed(tab))) return;
      select(tab, false);
    },
  };
}
