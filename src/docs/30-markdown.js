// Markdown and plain text: `md` rewrites a note's markup as Markdown; `mdDoc`
// and `txtDoc` give the two text exports as UTF-8 bytes; `exportTitle` is the
// title they carry.

// Tags whose rewrite is a fixed text.
const MD_OPEN = new Map([['h1', '# '], ['h2', '## '], ['li', '- '], ['br', '\n'], ['img', '![image]']])
const MD_CLOSE = new Set(['div', 'p', 'li', 'tr'])
const MD_PAIRS = [[new Set(['b', 'strong']), '**'], [new Set(['i', 'em']), '*']]
const MD_BLANK = /^(?:\s|&nbsp;|&#160;|&#xa0;)*$/i
const MD_LEAD = /^(?:\s|&nbsp;|&#160;|&#xa0;)+/i
const MD_TRAIL = /(?:\s|&nbsp;|&#160;|&#xa0;)+$/i
// Typed text that a Markdown reader would take for markup: a tag's "<", a reference's "&".
const MD_RAW = /<(?=[A-Za-z/!?])|&(?=#|[A-Za-z][A-Za-z0-9]*;)/g
const MD_RAW_ESC = { '<': '&lt;', '&': '&amp;' }

// Splits markup into text (strings) and tags ({n: lower-case name, c: closing, at, to}).
// Quoted attribute values are skipped (`tagEnd`), so a ">" inside one never ends the tag.
function mdTokens(s) {
  const out = []
  const len = s.length
  let i = 0, text = 0
  while ((i = s.indexOf('<', i)) >= 0) {
    const c = s.charCodeAt(i + 1)
    let end, tag
    if (isAsciiLetter(c) || (c === 0x2F && isAsciiLetter(s.charCodeAt(i + 2)))) {
      const close = c === 0x2F
      const st = i + (close ? 2 : 1)
      let j = st, upper = false
      for (; j < len; j++) {
        const d = s.charCodeAt(j)
        if (d === 0x3E || d === 0x2F || d <= 0x20) break
        if (d >= 0x41 && d <= 0x5A) upper = true
      }
      const name = s.slice(st, j)
      tag = { n: upper ? name.toLowerCase() : name, c: close }
      end = tagEnd(s, i)
    } else if (s.startsWith('<!--', i)) {
      const e = s.startsWith('<!-->', i) ? i + 2 : s.indexOf('-->', i + 4)
      end = e < 0 ? len : e + 3
      tag = { n: '!', c: false }
    } else if (c === 0x21 || c === 0x3F || c === 0x2F) {
      // "<!x", "<?x" and "</" not followed by a letter: markup up to the next ">", as a parser reads it.
      const e = s.indexOf('>', i + 2)
      end = e < 0 ? len : e + 1
      tag = { n: '!', c: false }
    } else {
      i++
      continue
    }
    if (i > text) out.push(s.slice(text, i))
    tag.at = i
    tag.to = end
    out.push(tag)
    i = text = end
  }
  if (text < len) out.push(s.slice(text))
  return out
}

function isAsciiLetter(c) {
  const l = c | 0x20
  return l >= 0x61 && l <= 0x7A
}

function isHeading(n) {
  return n.length === 2 && n[0] === 'h' && n[1] >= '0' && n[1] <= '9'
}

function isTag(tk, name, close) {
  return typeof tk === 'object' && tk.n !== undefined && tk.c === close && (typeof name === 'string' ? tk.n === name : name.has(tk.n))
}

// Code blocks: each pre from its opening tag to the nearest closing one; the tags inside are dropped.
function mdCode(tks) {
  for (let i = 0; i < tks.length; i++) {
    if (!isTag(tks[i], 'pre', false)) continue
    let j = i + 1
    while (j < tks.length && !isTag(tks[j], 'pre', true)) j++
    // No closing tag after this one: none for the later ones either.
    if (j === tks.length) return
    let code = ''
    for (let k = i + 1; k <= j; k++) {
      if (typeof tks[k] === 'string') code += tks[k]
      tks[k] = ''
    }
    tks[i] = { code }
    i = j
  }
}

// Bold or italic: an opening tag and the nearest closing tag of the same name.
// White space at the edges goes outside the marks, where a Markdown reader still sees emphasis.
function mdPairs(tks, names, mark) {
  const unclosed = new Set()
  for (let i = 0; i < tks.length; i++) {
    if (!isTag(tks[i], names, false) || unclosed.has(tks[i].n)) continue
    const name = tks[i].n
    let j = i + 1
    while (j < tks.length && !isTag(tks[j], name, true)) j++
    if (j === tks.length) { unclosed.add(name); continue }
    let inner = ''
    for (let k = i + 1; k < j; k++) if (typeof tks[k] === 'string') inner += tks[k]
    else if (tks[k].code !== undefined) inner += tks[k].code
    if (MD_BLANK.test(inner)) {
      tks[i] = tks[j] = ''
    } else {
      let open = mark, close = mark
      if (typeof tks[i + 1] === 'string') {
        const m = MD_LEAD.exec(tks[i + 1])
        if (m) { open = m[0] + mark; tks[i + 1] = tks[i + 1].slice(m[0].length) }
      }
      if (typeof tks[j - 1] === 'string') {
        const m = MD_TRAIL.exec(tks[j - 1])
        if (m) { close = mark + m[0]; tks[j - 1] = tks[j - 1].slice(0, -m[0].length) }
      }
      tks[i] = open
      tks[j] = close
    }
    i = j
  }
}

function mdEscape(s) {
  return s.replace(MD_RAW, c => MD_RAW_ESC[c])
}

function md(html) {
  const src = String(html)
  const tks = mdTokens(src)
  mdCode(tks)
  for (const [names, mark] of MD_PAIRS) mdPairs(tks, names, mark)
  const out = []
  let run = ''
  for (const tk of tks) {
    if (typeof tk === 'string') { run += tk; continue }
    if (tk.code !== undefined) {
      out.push(mdEscape(dec(run)), mdFence(dec(tk.code)))
      run = ''
      continue
    }
    if (!tk.c && MD_OPEN.has(tk.n)) run += MD_OPEN.get(tk.n)
    else if (tk.c && (MD_CLOSE.has(tk.n) || isHeading(tk.n))) run += '\n'
    // A pre tag without its pair stays where it was; every other tag goes.
    else if (tk.n === 'pre') run += src.slice(tk.at, tk.to)
  }
  out.push(mdEscape(dec(run)))
  return out.join('')
}

// The fence is longer than any run of backticks inside, so the code cannot close it early.
function mdFence(code) {
  const runs = code.match(/`+/g) || []
  const fence = '`'.repeat(Math.max(3, ...runs.map(r => r.length + 1)))
  return '\n' + fence + '\n' + code + '\n' + fence + '\n'
}

function exportTitle(n = cur_()) {
  return (n && n.title) || t('untitled')
}

// Formulas as their source between "$", figures as "[figure]", on an inert copy of the surface.
function mdMarkup(root) {
  const doc = document.implementation.createHTMLDocument('')
  const copy = doc.importNode(root, true)
  for (const f of copy.querySelectorAll('.mf')) f.replaceWith('$' + (f.getAttribute('data-tex') || '') + '$')
  for (const f of copy.querySelectorAll('.fig')) f.replaceWith('[figure]')
  // A picture's markup is "![image]" whatever its address: megabytes of data URL need not be copied.
  for (const im of copy.querySelectorAll('img')) for (const a of [...im.attributes]) im.removeAttribute(a.name)
  return copy.innerHTML
}

function mdDoc(root, title) {
  return new TextEncoder().encode('# ' + mdEscape(title) + '\n\n' + md(mdMarkup(root)))
}

async function txtDoc(root, title) {
  const list = await blocks(root, false)
  const lines = list.map(b => b.tb ? b.tb.map(r => r.join('\t')).join('\n') : (b.t || ''))
  return new TextEncoder().encode(title + '\n\n' + lines.join('\n'))
}
