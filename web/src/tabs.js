// At phone width the four views take turns on the screen, chosen by tabs;
// wider, they all show and the tabs are hidden.
export function createTabs(list, { phone }) {
  const tabs = Array.from(list.querySelectorAll('[role="tab"]'));
  const panel = (tab) => document.getElementById(tab.getAttribute('aria-controls'));
  const views = tabs.map(panel);

  function select(tab, focus) {
    for (const other of tabs) {
      const selected = other === tab;
      other.setAttribute('aria-selected', String(selected));
      other.tabIndex = selected ? 0 : -1;
      panel(other).classList.toggle('current', selected);
    }
    if (focus) tab.focus();
  }

  // Tab panels only where they are tabs.
  function roles() {
    for (const [i, view] of views.entries()) {
      if (phone.matches) {
        view.setAttribute('role', 'tabpanel');
        view.setAttribute('aria-labelledby', tabs[i].id);
      } else {
        view.removeAttribute('role');
        view.setAttribute('aria-labelledby', view.querySelector('h2').id);
      }
    }
  }

  list.addEventListener('click', (event) => {
    const tab = event.target.closest('[role="tab"]');
    if (tab) select(tab, false);
  });
  list.addEventListener('keydown', (event) => {
    const at = tabs.indexOf(document.activeElement);
    if (at < 0) return;
    const moves = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: tabs.length - 1 };
    if (!(event.key in moves)) return;
    event.preventDefault();
    select(tabs[(moves[event.key] + tabs.length) % tabs.length], true);
  });
  phone.addEventListener('change', roles);
  roles();
  select(tabs[0], false);

  return {
    // Brings a view to the screen, by the id of its pane.
    show(id) {
      if (!phone.matches) return;
      const tab = tabs.find((t) => t.getAttribute('aria-controls') === id);
      if (tab) select(tab, false);
    },
  };
}
