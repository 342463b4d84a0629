// Pasted source code: detection and colouring.

const CODE_KW = ['const', 'let', 'var', 'function', 'return', 'if', 'else', 'for', 'while', 'class', 'import', 'from',
  'export', 'def', 'in', 'new', 'async', 'await', 'try', 'catch', 'fn', 'pub', 'struct', 'impl', 'use', 'true',
  'false', 'null', 'None', 'self', 'this', 'print']

// One pass over escaped source: the first alternative matching at a position wins.
const TOK_RE = new RegExp([
  String.raw`(\/\/.*|#.*|\/\*[\s\S]*?\*\/)`,
  String.raw`("(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|` + '`[^`]*`)',
  String.raw`(\b\d+(?:\.\d+)?\b)`,
  String.raw`(\b(?:` + CODE_KW.join('|') + String.raw`)\b)`,
].join('|'), 'g')
const TOK_CLS = ['tc', 'ts', 'tn', 'tk']

const CODE_ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;' }
const CODE_MARK_RE = /[{}();<>]|=>|\bdef |\bfunction\b|\bimport /g

function isCode(s) {
  return /[\r\n]/.test(s) && (s.match(CODE_MARK_RE) || []).length >= 4
}

// Only "&", "<" and ">" are escaped: the string pattern needs the quotes as typed.
function tok(s) {
  return s.replace(/[&<>]/g, c => CODE_ESC[c]).replace(TOK_RE, (m, ...g) => {
    const i = g.findIndex((v, k) => k < 4 && v !== undefined)
    return '<span class="' + TOK_CLS[i] + '">' + m + '</span>'
  })
}
