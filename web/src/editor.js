// The source editor: CodeMirror with nibl's colours, and the language
// service's help through `service`: a function that gives the run of the
// text now in the editor (assembling it first when it changed), or null.
import { EditorState, StateEffect, StateField, RangeSetBuilder, Transaction } from '@codemirror/state';
import {
  EditorView, keymap, lineNumbers, highlightActiveLineGutter, highlightSpecialChars,
  drawSelection, highlightActiveLine, hoverTooltip, Decoration, showPanel, showTooltip,
  tooltips, gutter, GutterMarker,
} from '@codemirror/view';
import {
  history, standardKeymap, historyKeymap, isolateHistory, insertNewline, toggleComment,
  indentMore, indentLess, selectLine, moveLineUp, moveLineDown, copyLineDown, invertedEffects,
} from '@codemirror/commands';
import { autocompletion, completionKeymap } from '@codemirror/autocomplete';
import { lintGutter, setDiagnostics, lintKeymap } from '@codemirror/lint';
import { search, searchKeymap, highlightSelectionMatches } from '@codemirror/search';
import { niblLanguage } from './language.js';

// Source lines lit from the listing or the map.
const setLit = StateEffect.define();
const litLines = StateField.define({
  create: () => Decoration.none,
  update(lit, tr) {
    for (const effect of tr.effects) {
      if (effect.is(setLit)) return effect.value;
    }
    return tr.docChanged ? Decoration.none : lit;
  },
  provide: (field) => EditorView.decorations.from(field),
});
const litLine = Decoration.line({ class: 'cm-nibl-lit' });

// The source's name and line ends go with its text: Undo of a loaded
// example brings back the name and the line ends of the text before.
const setMeta = StateEffect.define();
const metaField = StateField.define({
  create: () => ({ name: '', crlf: false }),
  update(meta, tr) {
    for (const effect of tr.effects) {
      if (effect.is(setMeta)) return effect.value;
    }
    return meta;
  },
});
const metaHistory = invertedEffects.of((tr) => {
  const undo = [];
  for (const effect of tr.effects) {
    if (effect.is(setMeta)) undo.push(setMeta.of(tr.startState.field(metaField)));
  }
  return undo;
});

// The listing's address and nibbles beside each source line, as a gutter:
// codes[line] is the text, blocked[line] a line the provisional run waits
// for. They stay as they are while the text changes, until the next run.
const setCodes = StateEffect.define();
const codesField = StateField.define({
  create: () => ({ codes: [], provisional: false, blocked: new Set() }),
  update(value, tr) {
    for (const effect of tr.effects) {
      if (effect.is(setCodes)) return effect.value;
    }
    return value;
  },
});
class CodeMarker extends GutterMarker {
  constructor(text, kind) {
    super();
    this.text = text;
    this.kind = kind;
  }
  eq(other) { return other.text === this.text && other.kind === this.kind; }
  toDOM() {
    const span = document.createElement('span');
    span.textContent = this.text;
    if (this.kind) span.className = this.kind;
    return span;
  }
}
const codeGutter = gutter({
  class: 'cm-nibl-codes',
  lineMarker(view, line) {
    const { codes, provisional, blocked } = view.state.field(codesField);
    const number = view.state.doc.lineAt(line.from).number;
    if (blocked.has(number)) return new CodeMarker('\u25b8 fix', 'blocked');
    const text = codes[number];
    return text ? new CodeMarker(text, provisional ? 'provisional' : '') : null;
  },
  lineMarkerChange: (update) => update.transactions.some((t) => t.effects.some((e) => e.is(setCodes))),
  initialSpacer: () => new CodeMarker('00:0 0 0 0+', ''),
});

// The fixes offered at the cursor (Ctrl+.): a small menu by the mark.
const openFixes = StateEffect.define();
const fixesField = StateField.define({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) {
      if (effect.is(openFixes)) return effect.value;
    }
    return tr.docChanged ? null : value;
  },
  provide: (field) => showTooltip.compute([field], (state) => {
    const value = state.field(field);
    return value ? { pos: value.pos, above: false, create: () => fixMenu(value) } : null;
  }),
});

// A byte of the file that is no part of UTF-8, shown as its value.
function rawByte(code) {
  const span = document.createElement('span');
  span.className = 'cm-nibl-raw';
  const value = (code - 0xdc00).toString(16).padStart(2, '0');
  span.textContent = `\u27e8${value}\u27e9`;
  span.title = `The byte ${value}h, which is no part of UTF-8: kept as it is`;
  return span;
}

// The rename panel: open with the span of the label's name.
const openRename = StateEffect.define();
const renamePanel = StateField.define({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) {
      if (effect.is(openRename)) return effect.value;
    }
    return tr.docChanged ? null : value;
  },
  provide: (field) => showPanel.from(field, (value) => (value ? renameView(value) : null)),
});

// The usual editing keys beyond moving and deleting; the rest of what
// CodeMirror could bind would only make the page larger.
const editingKeys = [
  { key: 'Mod-/', run: toggleComment },
  { key: 'Mod-]', run: indentMore },
  { key: 'Mod-[', run: indentLess },
  { key: 'Mod-l', run: selectLine, preventDefault: true },
  { key: 'Alt-ArrowUp', run: moveLineUp },
  { key: 'Alt-ArrowDown', run: moveLineDown },
  { key: 'Shift-Alt-ArrowDown', run: copyLineDown },
];

const COMPLETION_TYPES = { mnemonic: 'keyword', directive: 'keyword', subroutine: 'function',
  label: 'variable', function: 'function' };

export function createEditor(parent, options) {
  const { service, whenFresh, tell, onCursor, onChange, onMeta, labelledBy, describedBy } = options;
  let escaped = false;  // Esc was pressed: the next Tab leaves the editor
  let diagnosed = 0;    // diagnostics the editor shows
  let fixable = [];     // {from, to, fixes, run} of the last run's findings

  function apply(view, run, edits, userEvent) {
    if (!edits || edits.length === 0) return false;
    const changes = edits.map((edit) => ({ ...run.span(edit.span), insert: edit.text }));
    // An undo step of its own, whatever was typed just before.
    view.dispatch({ changes, userEvent, scrollIntoView: true,
                    annotations: isolateHistory.of('full') });
    // A command, not typing: its result shows at once.
    if (options.onApplied) options.onApplied();
    return true;
  }

  function goToDefinition(view, position) {
    const run = service();
    const span = run && run.ask('definition', position);
    if (!span) {
      tell('No label to go to there.');
      return true;
    }
    const { from, to } = run.span(span);
    view.dispatch({ selection: { anchor: from, head: to },
                    effects: EditorView.scrollIntoView(from, { y: 'center' }) });
    view.focus();
    return true;
  }

  function startRename(view) {
    const run = service();
    if (!run) return true;
    const position = view.state.selection.main.head;
    const check = run.ask('prepareRename', position);
    if (!check || !check.ok) {
      tell(check ? check.reason : 'Nothing to rename there.', true);
      return true;
    }
    const { from, to } = run.span(check.span);
    view.dispatch({ effects: openRename.of({ position, name: view.state.sliceDoc(from, to), view,
                                             done: (name) => finishRename(view, position, name) }) });
    return true;
  }

  // Gives the reason when the service refuses the new name.
  function finishRename(view, position, name) {
    const run = service();
    const result = run && run.ask('rename', position, name);
    if (!result) return 'The source changed: try again.';
    if (!result.ok) return result.reason;
    view.dispatch({ effects: openRename.of(null) });
    apply(view, run, result.edits, 'rename');
    tell(`Renamed the label to ${name}.`);
    view.focus();
    return null;
  }

  function format(view) {
    const run = service();
    if (!run) return true;
    const edits = run.ask('format', 0, `8 spaces 0 ${run.bytes.length}`);
    if (!apply(view, run, edits, 'format')) tell('The source is laid out already.');
    else tell('Formatted the source (Ctrl+Z undoes it).');
    return true;
  }

  // Hover and completion wait for the run after the pause in typing,
  // rather than assembling at once.
  const hover = hoverTooltip(async (view, position) => {
    const run = await whenFresh();
    if (!run || run.text !== view.state.doc.toString()) return null;
    const answer = run && run.ask('hover', position);
    if (!answer || !answer.text) return null;
    const { from, to } = run.span(answer.span);
    return {
      pos: from, end: to, above: true,
      create() {
        const dom = document.createElement('div');
        dom.className = 'cm-nibl-hover';
        dom.textContent = answer.text;
        return { dom };
      },
    };
  }, { hoverTime: 250 });

  async function complete(context) {
    const run = await whenFresh();
    if (context.aborted || !run || run.text !== context.state.doc.toString()) return null;
    const answer = run.ask('complete', context.pos);
    if (!answer || answer.items.length === 0) return null;
    const { from, to } = run.span(answer.replace);
    if (!context.explicit && from === context.pos) return null;
    return {
      from, to: Math.max(to, context.pos),
      options: answer.items.map((item) => ({
        label: item.label, type: COMPLETION_TYPES[item.kind] || 'text',
        detail: item.detail || undefined, info: item.documentation || undefined,
      })),
    };
  }

  function applyFix(view, entry, fix) {
    const run = service();
    if (!run || run !== entry.run) {
      tell('The source changed since: try the fix again.', true);
      return false;
    }
    apply(view, run, fix.edits, 'fix');
    tell(`${fix.title} (Ctrl+Z undoes it).`);
    view.focus();
    return true;
  }

  function fixesAt(view) {
    const head = view.state.selection.main.head;
    return fixable.filter((f) => f.fixes.length > 0 && f.from <= head && head <= f.to);
  }

  function showFixes(view) {
    const run = service();
    if (!run) return true;
    const found = fixesAt(view);
    if (found.length === 0) {
      tell('No fix here: Ctrl+. offers the fixes of a marked token.');
      return true;
    }
    const items = found.flatMap((entry) => entry.fixes.map((fix) => ({ entry, fix })));
    view.dispatch({ effects: openFixes.of({
      pos: found[0].from, items, view,
      apply: (item) => {
        view.dispatch({ effects: openFixes.of(null) });
        applyFix(view, item.entry, item.fix);
      },
      close: () => {
        view.dispatch({ effects: openFixes.of(null) });
        view.focus();
      },
    }) });
    return true;
  }

  const niblKeys = [
    { key: 'Mod-.', run: showFixes, preventDefault: true },
    // Assembles; a blank line is not what Ctrl+Enter means here.
    { key: 'Mod-Enter', run: () => { options.onAssemble(); return true; } },
    { key: 'Mod-s', run: () => { options.onSave(); return true; } },
    // A line feed alone, as typed: the layout is the user's (or Format's).
    { key: 'Enter', run: insertNewline },
    { key: 'F12', run: (view) => goToDefinition(view, view.state.selection.main.head) },
    { key: 'F2', run: startRename },
    { key: 'Shift-Alt-f', run: format },
    { key: 'Tab', run: (view) => {
      if (escaped) {
        escaped = false;
        return false;
      }
      view.dispatch(view.state.replaceSelection('\t'), { scrollIntoView: true, userEvent: 'input' });
      return true;
    } },
  ];

  const extensions = [
    // Only a line feed ends a line, so that the text is the file's own
    // bytes: a carriage return stays in it, as the command line reads it.
    EditorState.lineSeparator.of('\n'),
    EditorState.tabSize.of(8),
    lineNumbers(),
    codeGutter,
    highlightActiveLineGutter(),
    highlightSpecialChars({
      addSpecialChars: /(?<![\ud800-\udbff])[\udc80-\udcff]/,
      render: (code) => (code >= 0xdc80 && code <= 0xdcff ? rawByte(code) : null),
    }),
    metaField,
    metaHistory,
    codesField,
    fixesField,
    // Pop-ups above everything, never cut by the editor's box: in the
    // page's main part, outside the editor.
    tooltips({ parent: document.getElementById('popups') || document.body }),
    history(),
    drawSelection(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    niblLanguage,
    litLines,
    renamePanel,
    lintGutter(),
    hover,
    autocompletion({ override: [complete], icons: false }),
    search({ top: true }),
    keymap.of([...completionKeymap, ...niblKeys, ...searchKeymap, ...historyKeymap,
               ...lintKeymap, ...editingKeys, ...standardKeymap]),
    EditorView.contentAttributes.of({
      'aria-labelledby': labelledBy, 'aria-describedby': describedBy,
      spellcheck: 'false', autocapitalize: 'off', autocorrect: 'off',
      // Named as focusable, for checkers that look for a way into the
      // scrolled region; contenteditable is one already.
      tabindex: '0',
    }),
    EditorView.domEventHandlers({
      keydown(event) {
        if (event.key === 'Escape') escaped = true;
        else if (event.key !== 'Shift') escaped = false;
        return false;
      },
      // Back in the editor, Tab indents again: the editor's own Esc, Tab
      // way out lasts two seconds otherwise, and a click back within them
      // would still leave at the next Tab.
      focus(event, view) {
        escaped = false;
        view.setTabFocusMode(false);
      },
      mousedown(event, view) {
        escaped = false;
        view.setTabFocusMode(false);
        if (!(event.ctrlKey || event.metaKey) || event.button !== 0) return false;
        const position = view.posAtCoords({ x: event.clientX, y: event.clientY });
        if (position === null) return false;
        event.preventDefault();
        goToDefinition(view, position);
        return true;
      },
      paste(event) { return options.onPaste ? options.onPaste(event) : false; },
    }),
    EditorView.updateListener.of((update) => {
      const meta = update.state.field(metaField);
      if (meta !== update.startState.field(metaField)) onMeta(meta);
      if (update.docChanged) onChange(update);
      if (update.selectionSet || update.docChanged) {
        onCursor(update.state.doc.lineAt(update.state.selection.main.head).number);
      }
    }),
  ];
  const view = new EditorView({ parent, state: EditorState.create({ doc: '', extensions }) });
  // The completion list is worked from the editor, by the arrow keys; it
  // is named a place of its own for checkers that look for a way into
  // each scrolled region.
  const popups = document.getElementById('popups');
  if (popups) {
    new MutationObserver(() => {
      for (const list of popups.querySelectorAll('.cm-tooltip-autocomplete > ul:not([tabindex])')) {
        list.tabIndex = 0;
      }
    }).observe(popups, { childList: true, subtree: true });
  }

  return {
    view,
    text: () => view.state.doc.toString(),
    meta: () => view.state.field(metaField),
    // Replaces the whole text and its name as one edit, which Undo takes
    // back, name and all.
    replace(text, meta) {
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text },
                      effects: setMeta.of(meta),
                      selection: { anchor: 0 }, scrollIntoView: true, userEvent: 'input.replace',
                      annotations: isolateHistory.of('full') });
    },
    // The name typed in its field: no step of Undo of its own.
    rename(name) {
      const meta = view.state.field(metaField);
      if (meta.name === name) return;
      view.dispatch({ effects: setMeta.of({ ...meta, name }),
                      annotations: Transaction.addToHistory.of(false) });
    },
    // The first text, with no history behind it.
    reset(text, meta) {
      view.setState(EditorState.create({ doc: text, extensions }));
      view.dispatch({ effects: setMeta.of(meta), annotations: Transaction.addToHistory.of(false) });
      diagnosed = 0;
      fixable = [];
    },
    // The run's findings as marks: their words, their fixes as actions,
    // and a link to the error reference.
    diagnose(run) {
      const findings = run.findings;
      fixable = findings.filter((f) => f.fixes.length > 0).map((f) => ({ ...f, run }));
      // None before and none now: nothing to tell the editor.
      if (findings.length === 0 && diagnosed === 0) return;
      diagnosed = findings.length;
      const length = view.state.doc.length;
      const severities = { 1: 'error', 2: 'warning', 3: 'info', 4: 'hint' };
      const list = findings.map((d) => ({
        from: Math.min(d.from, length), to: Math.min(d.to, length),
        severity: severities[d.severity] || 'error',
        markClass: d.unnecessary ? 'cm-nibl-unused' : undefined,
        source: `line ${d.line}`,
        message: d.explanation ? `${d.message}\n${d.explanation}` : d.message,
        actions: d.fixes.map((fix) => ({
          name: fix.title,
          apply: (v) => applyFix(v, { run }, fix),
        })),
        renderMessage() {
          const box = document.createElement('div');
          const head = document.createElement('div');
          head.className = 'cm-nibl-message';
          head.textContent = d.message;
          box.appendChild(head);
          if (d.explanation) {
            const why = document.createElement('div');
            why.className = 'cm-nibl-explanation';
            why.textContent = d.explanation;
            box.appendChild(why);
          }
          if (d.name) box.appendChild(referenceLink(d.name));
          return box;
        },
      }));
      view.dispatch(setDiagnostics(view.state, list));
    },
    // The address and nibbles of each line, from the listing.
    codes(codes, provisional, blocked) {
      view.dispatch({ effects: setCodes.of({ codes, provisional, blocked: new Set(blocked) }) });
    },
    showFixes: () => showFixes(view),
    // A fix from the messages pane, for the run it was found in.
    fix: (run, fix) => applyFix(view, { run }, fix),
    startRename: () => startRename(view),
    goToDefinition: () => goToDefinition(view, view.state.selection.main.head),
    light(lines, scroll) {
      const doc = view.state.doc;
      const builder = new RangeSetBuilder();
      const sorted = [...lines].filter((n) => n >= 1 && n <= doc.lines).sort((a, b) => a - b);
      for (const number of sorted) {
        const at = doc.line(number).from;
        builder.add(at, at, litLine);
      }
      const effects = [setLit.of(builder.finish())];
      if (scroll && sorted.length > 0) {
        effects.push(EditorView.scrollIntoView(doc.line(sorted[0]).from, { y: 'nearest', yMargin: 40 }));
      }
      // A focus change inside an update of the editor's own may bring
      // this here: then it waits for the next frame.
      try {
        view.dispatch({ effects });
      } catch (error) {
        requestAnimationFrame(() => view.dispatch({ effects }));
      }
    },
    goToLine(number) {
      const doc = view.state.doc;
      const line = doc.line(Math.max(1, Math.min(doc.lines, number)));
      view.dispatch({ selection: { anchor: line.from },
                      effects: EditorView.scrollIntoView(line.from, { y: 'center' }) });
      view.focus();
    },
    format: () => format(view),
    focus: () => view.focus(),
  };
}

// "About syntax-error": the finding's entry in the error reference.
export function referenceLink(name) {
  const link = document.createElement('a');
  link.className = 'cm-nibl-reference';
  link.href = `errors.html#${name}`;
  link.target = '_blank';
  link.rel = 'noopener';
  link.textContent = `About ${name}`;
  return link;
}

function fixMenu({ items, apply, close }) {
  const dom = document.createElement('div');
  dom.className = 'cm-nibl-fixes';
  dom.setAttribute('role', 'menu');
  dom.setAttribute('aria-label', 'Fixes');
  const buttons = items.map((item, i) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('role', 'menuitem');
    button.tabIndex = i === 0 ? 0 : -1;
    button.textContent = item.fix.title;
    button.addEventListener('click', () => apply(item));
    dom.appendChild(button);
    return button;
  });
  dom.addEventListener('keydown', (event) => {
    const at = buttons.indexOf(document.activeElement);
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const next = (at + (event.key === 'ArrowDown' ? 1 : -1) + buttons.length) % buttons.length;
      buttons[next].focus();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      apply(items[Math.max(0, at)]);
    }
  });
  return { dom, mount: () => buttons[0].focus() };
}

function renameView({ name, done, view }) {
  return () => {
    const dom = document.createElement('form');
    dom.className = 'cm-nibl-rename';
    const label = document.createElement('label');
    label.textContent = `Rename ${name} to `;
    const input = document.createElement('input');
    input.value = name;
    input.spellcheck = false;
    input.setAttribute('autocomplete', 'off');
    label.appendChild(input);
    const submit = document.createElement('button');
    submit.type = 'submit';
    submit.textContent = 'Rename';
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.textContent = 'Cancel';
    const reason = document.createElement('span');
    reason.className = 'cm-nibl-reason';
    reason.setAttribute('role', 'alert');
    dom.append(label, submit, cancel, reason);
    const close = () => {
      view.dispatch({ effects: openRename.of(null) });
      view.focus();
    };
    dom.addEventListener('submit', (event) => {
      event.preventDefault();
      const why = done(input.value);
      if (why) reason.textContent = why;
    });
    cancel.addEventListener('click', close);
    dom.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        close();
      }
    });
    return {
      dom, top: true,
      mount() {
        input.focus();
        input.select();
      },
    };
  };
}
