// Table import for the chart dialog: `readTable` reads a workbook (.xlsx, through
// `unzip`) or delimited text into rows of cell texts; `csvParse` splits delimited text.
// Workbooks and text files come from outside: parts are size-checked before they
// are inflated, XML with a document type is refused before it is parsed, cell
// references are bounded, and the table handed on is capped. Sheets are read by
// a one-pass scanner rather than a parsed tree: the tree costs seconds per large
// sheet in WebKitGTK.

// Largest workbook part inflated, and largest text file read.
const TABLE_MAX_PART = 50 * 1024 * 1024
const TABLE_MAX_TEXT = 64 * 1024 * 1024
// What reaches the chart grid; a larger table is cut and marked `cut`.
const TABLE_MAX_ROWS = 5000
const TABLE_MAX_COLS = 100
// The format's own limits: column XFD, row 1 048 576.
const XL_MAX_COL = 16384
const XL_MAX_ROW = 1048576
const XL_SHEET_RE = /^xl\/worksheets\/sheet\d+\.xml$/
const XL_REF_RE = /([A-Z]+)(\d+)/

// rows: the table; d: a one-character delimiter. Quotes may open anywhere in a field.
// With `most`, reading stops once more rows than that are made (a caller that keeps
// only so many need not split the rest).
function csvParse(text, d, most = Infinity) {
  const rows = []
  const n = text.length, dc = d.charCodeAt(0)
  let row = [], field = '', quoted = false, i = 0, from = 0
  const endRow = () => {
    if (row.some(f => f !== '')) rows.push(row)
    row = []
  }
  while (i < n) {
    if (rows.length > most) return rows
    const c = text.charCodeAt(i)
    if (quoted) {
      if (c === 34) {
        if (text.charCodeAt(i + 1) === 34) {
          field += text.slice(from, i + 1)
          i += 2
        } else {
          field += text.slice(from, i)
          quoted = false
          i++
        }
        from = i
      } else {
        i++
      }
    } else if (c === 34) {
      field += text.slice(from, i)
      quoted = true
      from = ++i
    } else if (c === dc) {
      row.push(field + text.slice(from, i))
      field = ''
      from = ++i
    } else if (c === 10 || c === 13) {
      row.push(field + text.slice(from, i))
      field = ''
      endRow()
      i += c === 13 && text.charCodeAt(i + 1) === 10 ? 2 : 1
      from = i
    } else {
      i++
    }
  }
  field += text.slice(from, n)
  if (field !== '' || row.length) {
    row.push(field)
    endRow()
  }
  return rows
}

// A byte-order mark chooses UTF-8 or UTF-16; otherwise strict UTF-8, and
// Windows-1252 (the usual French ";" export) when the bytes are not UTF-8.
function decodeTableText(b) {
  if (b[0] === 0xEF && b[1] === 0xBB && b[2] === 0xBF) return new TextDecoder('utf-8').decode(b.subarray(3))
  if (b[0] === 0xFF && b[1] === 0xFE) return new TextDecoder('utf-16le').decode(b.subarray(2))
  if (b[0] === 0xFE && b[1] === 0xFF) return new TextDecoder('utf-16be').decode(b.subarray(2))
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(b)
  } catch {
    return new TextDecoder('windows-1252').decode(b)
  }
}

function textDelimiter(text) {
  const nl = text.indexOf('\n')
  const first = nl < 0 ? text : text.slice(0, nl)
  if (first.includes('\t')) return '\t'
  return first.split(';').length > first.split(',').length ? ';' : ','
}

function damagedBook() {
  return new Error(t('badbook'))
}

// A part's text, or null when it is absent or unreadable (no cells, not an
// error); a document type or entity is refused before anything is read from it.
async function bookPart(z, name) {
  const r = z.M.get(name)
  if (!r) return null
  if (r.us > TABLE_MAX_PART || r.cs > TABLE_MAX_PART) throw damagedBook()
  let text
  try {
    text = await z.text(name)
  } catch (e) {
    if (/too large|exceeds/i.test(e.message)) throw damagedBook()
    return null
  }
  if (text === null) return null
  if (/<!DOCTYPE|<!ENTITY/i.test(text)) throw damagedBook()
  return text
}

// A small scanner over spreadsheet markup: one pass, no tree, so that a
// 10 000-row sheet reads in well under a second in every engine. It reports
// start tags (local name, attribute text, whether empty), end tags and text;
// comments and processing instructions are skipped, CDATA is text.
const XML_TOKEN_RE = /<(\/?)(?:[A-Za-z_][\w.-]*:)?([A-Za-z_][\w.-]*)((?:[^>"']|"[^"]*"|'[^']*')*?)(\/?)>|<!--[^]*?-->|<!\[CDATA\[([^]*?)\]\]>|<\?[^]*?\?>/g
const XML_REF_RE = /&(?:#x([0-9a-fA-F]{1,6})|#([0-9]{1,7})|(lt|gt|amp|quot|apos));|&/g
const XML_NAMED = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" }

// Thrown where the markup is not well-formed: the part then gives no cells.
class NotWellFormed extends Error {}

function xmlDecode(s) {
  if (!s.includes('&')) return s
  return s.replace(XML_REF_RE, (m, hex, dec, name) => {
    if (name) return XML_NAMED[name]
    const cp = hex ? parseInt(hex, 16) : dec ? Number(dec) : -1
    if (!(cp > 0 && cp <= 0x10ffff) || (cp >= 0xd800 && cp <= 0xdfff)) throw new NotWellFormed()
    return String.fromCodePoint(cp)
  })
}

function scanXml(text, on) {
  XML_TOKEN_RE.lastIndex = 0
  let at = 0, m
  while ((m = XML_TOKEN_RE.exec(text))) {
    // A "<" that starts no markup is not well-formed.
    if (text.indexOf('<', at) < m.index) throw new NotWellFormed()
    if (m.index > at) on.text(text, at, m.index)
    at = XML_TOKEN_RE.lastIndex
    if (m[5] !== undefined) on.cdata(m[5])
    else if (m[2] === undefined) continue
    else if (m[1]) on.close(m[2])
    else {
      // An opening may skip ahead: the scan goes on from where it says.
      const skip = on.open(m[2], m[3], m[4] === '/')
      if (skip > at) at = XML_TOKEN_RE.lastIndex = skip
    }
  }
  if (text.indexOf('<', at) >= 0) throw new NotWellFormed()
}

const XML_ATTRS = { r: /(?:^|\s)r\s*=\s*(?:"([^"]*)"|'([^']*)')/, t: /(?:^|\s)t\s*=\s*(?:"([^"]*)"|'([^']*)')/ }

function xmlAttr(attrs, name) {
  const m = XML_ATTRS[name].exec(attrs)
  return m ? xmlDecode(m[1] ?? m[2]) : null
}

// Collects the text of `t` elements (and the first `v`) outside phonetic runs (rPh), which repeat a cell's reading.
function textGatherer() {
  const g = { t: 0, v: 0, ph: 0, vDone: false, s: '', v_: null }
  g.open = (name, empty) => {
    if (name === 'rPh') g.ph += empty ? 0 : 1
    else if (name === 't' && !empty && !g.ph) g.t++
    else if (name === 'v' && !g.vDone) { g.vDone = true; g.v_ = ''; if (!empty) g.v++ }
  }
  g.close = name => {
    if (name === 'rPh' && g.ph) g.ph--
    else if (name === 't' && g.t) g.t--
    else if (name === 'v' && g.v) g.v--
  }
  g.add = s => {
    if (g.t && !g.ph) g.s += s
    if (g.v) g.v_ += s
  }
  g.reset = () => { g.t = g.v = g.ph = 0; g.vDone = false; g.s = ''; g.v_ = null }
  return g
}

// Shared strings: one entry per `si`, its text runs joined.
function bookStrings(text) {
  if (text === null) return []
  const out = []
  const g = textGatherer()
  let inSi = false
  try {
    scanXml(text, {
      open(name, attrs, empty) {
        if (name === 'si') {
          if (empty) out.push('')
          else { inSi = true; g.reset() }
        } else if (inSi) g.open(name, empty)
      },
      close(name) {
        if (name === 'si' && inSi) { inSi = false; out.push(g.s) } else if (inSi) g.close(name)
      },
      text(s, a, b) { if (inSi && (g.t || g.v)) g.add(xmlDecode(s.slice(a, b))) },
      cdata(s) { if (inSi) g.add(s) },
    })
  } catch (e) {
    if (e instanceof NotWellFormed) return []
    throw e
  }
  return out
}

const XML_ROW_END_RE = /<\/(?:[A-Za-z_][\w.-]*:)?row\s*>/g

// Where the row open at `from` ends (its end tag is read next), or the end of the text.
function rowEnd(text, from) {
  XML_ROW_END_RE.lastIndex = from
  const m = XML_ROW_END_RE.exec(text)
  return m ? m.index : text.length
}

function cellText(type, g, strings) {
  if (type === 's') return g.v_ === null ? '' : strings[Number(g.v_)] ?? ''
  if (type === 'inlineStr') return g.s
  return g.v_ ?? ''
}

// Sparse rows, keyed by row number then column: a reference far out costs nothing.
// Only the first rows the grid can take are kept (`cut` says more were seen).
function bookCells(text, strings) {
  const rows = new Map()
  const st = { cut: false }
  let limit = Infinity, maxRow = 0
  let rowNo = 0, lastRow = 0, col = -1, inRow = false, cell = null
  const g = textGatherer()
  const put = (r, c, v) => {
    if (r > limit) { st.cut = true; return }
    let row = rows.get(r)
    if (!row) {
      // Rows in order: the first one past the grid sets the limit at once.
      if (rows.size >= TABLE_MAX_ROWS && r > maxRow) {
        limit = maxRow
        st.cut = true
        return
      }
      maxRow = Math.max(maxRow, r)
      rows.set(r, row = new Map())
      // Far more rows than the grid takes: keep the first ones and forget the rest.
      if (rows.size > 2 * TABLE_MAX_ROWS) {
        const keys = [...rows.keys()].sort((a, b) => a - b)
        limit = keys[TABLE_MAX_ROWS - 1]
        for (const k of keys.slice(TABLE_MAX_ROWS)) rows.delete(k)
        st.cut = true
        if (r > limit) return
      }
    }
    // Past the grid's columns only the row's reach is kept: it is cut there.
    if (c >= TABLE_MAX_COLS) row.far = true
    else row.set(c, v)
  }
  const startCell = attrs => {
    const ref = xmlAttr(attrs, 'r')
    // Cells without a reference take the next column of their row.
    if (ref === null) {
      col++
    } else {
      const m = XL_REF_RE.exec(ref)
      if (!m || m[1].length > 3) throw damagedBook()
      col = [...m[1]].reduce((n, ch) => n * 26 + ch.charCodeAt(0) - 64, 0) - 1
      rowNo = Number(m[2])
    }
    if (!(rowNo >= 1 && rowNo <= XL_MAX_ROW) || col >= XL_MAX_COL) throw damagedBook()
    return { r: rowNo, c: col, type: xmlAttr(attrs, 't') }
  }
  try {
    scanXml(text, {
      open(name, attrs, empty) {
        if (name === 'row' && !cell) {
          const r = xmlAttr(attrs, 'r')
          rowNo = r === null ? lastRow + 1 : Number(r)
          col = -1
          inRow = !empty
          if (empty) lastRow = rowNo
          // A row past the kept ones is left unread.
          else if (rowNo > limit) return rowEnd(text, XML_TOKEN_RE.lastIndex)
        } else if (name === 'c' && inRow && !cell) {
          const c = startCell(attrs)
          if (empty) put(c.r, c.c, '')
          else { cell = c; g.reset() }
        } else if (cell) {
          g.open(name, empty)
        }
      },
      close(name) {
        if (name === 'c' && cell) {
          put(cell.r, cell.c, cellText(cell.type, g, strings))
          cell = null
        } else if (cell) {
          g.close(name)
        } else if (name === 'row' && inRow) {
          inRow = false
          lastRow = rowNo
        }
      },
      text(s, a, b) { if (cell && (g.t || g.v)) g.add(xmlDecode(s.slice(a, b))) },
      cdata(s) { if (cell) g.add(s) },
    })
  } catch (e) {
    if (e instanceof NotWellFormed) return { rows: new Map(), cut: false }
    throw e
  }
  return { rows, cut: st.cut }
}

// Rows in order, each padded from column 0, within the grid's cap.
function tableFrom({ rows, cut }) {
  const out = []
  for (const k of [...rows.keys()].sort((a, b) => a - b)) {
    if (out.length === TABLE_MAX_ROWS) { cut = true; break }
    const cells = rows.get(k)
    let last = -1
    for (const col of cells.keys()) last = Math.max(last, col)
    if (cells.far) { cut = true; last = TABLE_MAX_COLS - 1 }
    const row = new Array(last + 1).fill('')
    for (const [col, v] of cells) if (col <= last) row[col] = v
    out.push(row)
  }
  if (cut) out.cut = true
  return out
}

function capTable(rows) {
  let cut = rows.length > TABLE_MAX_ROWS
  const out = rows.slice(0, TABLE_MAX_ROWS).map(r => {
    if (r.length <= TABLE_MAX_COLS) return r
    cut = true
    return r.slice(0, TABLE_MAX_COLS)
  })
  if (cut) out.cut = true
  return out
}

async function readWorkbook(bytes) {
  const z = unzip(bytes)
  const strings = bookStrings(await bookPart(z, 'xl/sharedStrings.xml'))
  const sheet = [...z.M.keys()].filter(n => XL_SHEET_RE.test(n)).sort()[0]
  if (!sheet) throw new Error('Empty workbook')
  const text = await bookPart(z, sheet)
  return text === null ? [] : tableFrom(bookCells(text, strings))
}

// file: a File (or anything with a name and arrayBuffer()); the format goes by the name alone.
async function readTable(file) {
  const isBook = /\.xlsx$/i.test(file.name)
  if (!isBook && file.size > TABLE_MAX_TEXT) throw new Error(t('bigtable'))
  const bytes = new Uint8Array(await file.arrayBuffer())
  if (isBook) return readWorkbook(bytes)
  const text = decodeTableText(bytes)
  return capTable(csvParse(text, textDelimiter(text), TABLE_MAX_ROWS))
}

addL({
  badbook: ['This workbook is damaged or not supported', 'Ce classeur est endommagé ou non pris en charge'],
  bigtable: ['This file is too large to import', 'Ce fichier est trop volumineux pour être importé'],
})
