// editor.js: the rich-text editor core: both toolbars of the note pane, the editor
// command `x` with the tables CMD (data-c) and E (data-e), links, the word counter,
// pasting (pictures, coloured code, cleaned markup), picture insertion `img`,
// printing and deleting the open note.
// Uses app.js ($, db, cur, cur_, save, touch, open, t, addL, toast, ask, askText, open_, linkUrl,
// tour, clicks, extend). Extends `open` to refresh the word counter and `cmd` with the
// data-c commands. Declares `img` and `exp`, which later scripts may extend.

const FONTS = ['Segoe UI', 'Times New Roman', 'Arial', 'Calibri', 'Cambria', 'Georgia', 'Verdana', 'Tahoma',
  'Trebuchet MS', 'Garamond', 'Palatino Linotype', 'Book Antiqua', 'Century Gothic', 'Courier New', 'Consolas',
  'Lucida Console', 'Comic Sans MS', 'Impact']


// First toolbar, keyed by data-c; the shell runs these only with an open note, except print.
const CMD = {
  bold: () => x('bold'),
  italic: () => x('italic'),
  underline: () => x('underline'),
  hl: () => x('hiliteColor', '#fde047'),
  mono: () => x('fontName', 'Consolas'),
  sm: () => sizeStep(-1),
  lg: () => sizeStep(1),
  img: () => $('#file').click(),
  print: () => printNote(),
  del: () => delNote(),
}

// The editor command table, keyed by data-e. Later scripts add share, table, find,
// math, chart, draw and lang.
const E = {
  h1: () => x('formatBlock', 'h1'),
  h2: () => x('formatBlock', 'h2'),
  p: () => x('formatBlock', 'p'),
  ul: () => x('insertUnorderedList'),
  ol: () => x('insertOrderedList'),
  check: () => x('insertHTML', '☐&nbsp;'),
  quote: () => x('formatBlock', 'blockquote'),
  left: () => x('justifyLeft'),
  center: () => x('justifyCenter'),
  right: () => x('justifyRight'),
  just: () => x('justifyFull'),
  link: () => linkAsk(),
  strike: () => x('strikeThrough'),
  hr: () => x('insertHorizontalRule'),
  undo: () => x('undo'),
  redo: () => x('redo'),
  clear: () => x('removeFormat'),
  tour: () => tour(),
}

const BAR1_HTML =
  '<button data-c="bold"><b>B</b></button>' +
  '<button data-c="italic"><i>I</i></button>' +
  '<button data-c="underline"><u>U</u></button>' +
  '<button data-c="hl">▮</button>' +
  '<button data-c="mono" class="mono">{ }</button>' +
  '<select id="font"></select>' +
  '<button data-c="sm">A−</button>' +
  '<button data-c="lg">A+</button>' +
  '<button data-c="img">🖼</button>' +
  '<input type="file" id="file" accept="image/*" hidden>' +
  '<button data-c="print">🖨</button>' +
  '<select id="exp"><option value="">⭳ Export</option><option>docx</option><option>pdf</option>' +
  '<option>md</option><option>txt</option></select>' +
  '<button data-e="share">📤</button>' +
  '<button data-c="del">🗑</button>'

const BAR2_HTML =
  '<button data-e="h1">H1</button>' +
  '<button data-e="h2">H2</button>' +
  '<button data-e="p">¶</button>' +
  '<button data-e="ul">•</button>' +
  '<button data-e="ol">1.</button>' +
  '<button data-e="check">☐</button>' +
  '<button data-e="quote">❝</button>' +
  '<button data-e="left">⇤</button>' +
  '<button data-e="center">↔</button>' +
  '<button data-e="right">⇥</button>' +
  '<button data-e="just">☰</button>' +
  '<button data-e="link">🔗</button>' +
  '<button data-e="strike"><s>S</s></button>' +
  '<button data-e="table">▦</button>' +
  '<button data-e="hr">—</button>' +
  '<input type="color" id="col" value="#4f46e5">' +
  '<button data-e="undo">↶</button>' +
  '<button data-e="redo">↷</button>' +
  '<button data-e="clear">⌧</button>' +
  '<button data-e="find">🔎</button>' +
  '<button data-e="math">∑</button>' +
  '<button data-e="chart">📊</button>' +
  '<button data-e="draw">✎</button>' +
  '<button data-e="lang" id="lgc">🌐</button>' +
  '<span id="wc"></span>'

const $ed = $('#ed')
const $bar1 = $('#bar1')
const $bar2 = $('#bar2')

// Editor commands

function x(name, val) {
  $ed.focus()
  document.execCommand(name, false, val === undefined ? null : val)
  touch()
}

// Export of the open note by kind ("docx", "pdf", "md", "txt"); the document writers extend it.
function exp(kind) {}

async function delNote() {
  const n = cur_()
  if (!n || !(await ask(t('confirm')))) return
  const i = db.notes.indexOf(n)
  if (i >= 0) db.notes.splice(i, 1)
  save()
  if (cur === n.id) open(null)
}

function sizeStep(d) {
  const n = parseInt(document.queryCommandValue('fontSize'), 10)
  const s = Number.isNaN(n) ? 3 : n
  x('fontSize', String(Math.min(7, Math.max(1, s + d))))
}
