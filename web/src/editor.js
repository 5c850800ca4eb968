// The source editor: CodeMirror with nibl's colours, and the language
// service's help through `service`: a function that gives the run of the
// text now in the editor (assembling it first when it changed), or null.
import { EditorState, StateEffect, StateField, RangeSetBuilder } from '@codemirror/state';
import {
  EditorView, keymap, lineNumbers, highlightActiveLineGutter, highlightSpecialChars,
  drawSelection, highlightActiveLine, hoverTooltip, Decoration, showPanel,
} from '@codemirror/view';
import {
  history, standardKeymap, historyKeymap, isolateHistory, insertNewline, toggleComment,
  indentMore, indentLess, selectLine, moveLineUp, moveLineDown, copyLineDown,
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
  const { service, tell, onCursor, onChange, labelledBy, describedBy } = options;
  let escaped = false;  // Esc was pressed: the next Tab leaves the editor
  let diagnosed = 0;    // diagnostics the editor shows

  function apply(view, run, edits, userEvent) {
    if (!edits || edits.length === 0) return false;
    const changes = edits.map((edit) => ({ ...run.span(edit.span), insert: edit.text }));
    // An undo step of its own, whatever was typed just before.
    view.dispatch({ changes, userEvent, scrollIntoView: true,
                    annotations: isolateHistory.of('full') });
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

  const hover = hoverTooltip((view, position) => {
    const run = service();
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

  function complete(context) {
    const run = service();
    const answer = run && run.ask('complete', context.pos);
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

  const niblKeys = [
    // Assembles; a blank line is not what Ctrl+Enter means here.
    { key: 'Mod-Enter', run: () => { options.onAssemble(); return true; } },
    { key: 'Mod-s', run: () => { options.onSave(); return true; } },
    // A line feed alone, as typed: the layout is the user's (or Format's).
    { key: 'Enter', run: insertNewline },
    { key: 'F12', run: (view) => goToDefinition(view, view.state.selection.main.head) },
    { key: 'F2', run: startRename },
    { key: 'Shift-Alt-f', run: format },
    { key: 'Tab', run: (view) => {
      if (escaped) return false;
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
    highlightActiveLineGutter(),
    highlightSpecialChars(),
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
      focus() { escaped = false; },
      mousedown(event, view) {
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
      if (update.docChanged) onChange(update);
      if (update.selectionSet || update.docChanged) {
        onCursor(update.state.doc.lineAt(update.state.selection.main.head).number);
      }
    }),
  ];
  const view = new EditorView({ parent, state: EditorState.create({ doc: '', extensions }) });

  return {
    view,
    text: () => view.state.doc.toString(),
    // Replaces the whole text as one edit, which Undo takes back.
    replace(text) {
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text },
                      selection: { anchor: 0 }, scrollIntoView: true, userEvent: 'input.replace',
                      annotations: isolateHistory.of('full') });
    },
    // The first text, with no history behind it.
    reset(text) {
      view.setState(EditorState.create({ doc: text, extensions }));
      diagnosed = 0;
    },
    diagnose(run) {
      // None before and none now: nothing to tell the editor.
      if (run.diagnostics.length === 0 && diagnosed === 0) return;
      diagnosed = run.diagnostics.length;
      const length = view.state.doc.length;
      const list = run.diagnostics.map((d) => ({
        from: Math.min(d.from, length), to: Math.min(d.to, length), severity: 'error',
        source: `line ${d.line}`,
        message: d.explanation ? `${d.message}\n${d.explanation}` : d.message,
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
          return box;
        },
      }));
      view.dispatch(setDiagnostics(view.state, list));
    },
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
