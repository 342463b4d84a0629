// Table import for the chart dialog: `readTable` reads a workbook (.xlsx, through
// `unzip`) or delimited text into rows of cell texts; `csvParse` splits delimited text.
// Workbooks and text files come from outside: parts are size-checked before they
// are inflated, XML with a document type is refused before it is parsed, cell
// references are bounded, and the table handed on is capped.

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
function csvParse(text, d) {
  const rows = []
  const n = text.length, dc = d.charCodeAt(0)
  let row = [], field = '', quoted = false, i = 0, from = 0
  const endRow = () => {
    if (row.some(f => f !== '')) rows.push(row)
    row = []
  }
  while (i < n) {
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

// The XML document of a part, or null when it is absent, unreadable or not
// well-formed (no cells, not an error); a document type or entity is refused.
async function bookXml(z, name) {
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
  const doc = new DOMParser().parseFromString(text, 'application/xml')
  return doc.getElementsByTagName('parsererror').length ? null : doc
}

const xmlAll = (root, name) => root.getElementsByTagNameNS('*', name)

// Phonetic runs (rPh) repeat a cell's reading: only the text runs count.
function bookStrings(doc) {
  if (!doc) return []
  return Array.from(xmlAll(doc, 'si'), si => {
    let s = ''
    for (const tEl of xmlAll(si, 't')) if (!tEl.closest('rPh')) s += tEl.textContent
    return s
  })
}

function bookCellText(c, strings) {
  const type = c.getAttribute('t')
  const v = xmlAll(c, 'v')[0]
  const raw = v ? v.textContent : null
  if (type === 's') return strings[Number(raw)] ?? ''
  if (type === 'inlineStr') {
    let s = ''
    for (const tEl of xmlAll(c, 't')) if (!tEl.closest('rPh')) s += tEl.textContent
    return s
  }
  return raw ?? ''
}

// Sparse rows, keyed by row number then column: a reference far out costs nothing.
function bookCells(doc, strings) {
  const rows = new Map()
  let lastRow = 0
  for (const rowEl of xmlAll(doc, 'row')) {
    const rAttr = rowEl.getAttribute('r')
    let rowNo = rAttr === null ? lastRow + 1 : Number(rAttr)
    let col = -1
    for (const c of rowEl.children) {
      if (c.localName !== 'c') continue
      const ref = c.getAttribute('r')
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
      let row = rows.get(rowNo)
      if (!row) rows.set(rowNo, row = new Map())
      row.set(col, bookCellText(c, strings))
    }
    lastRow = rowNo
  }
  return rows
}

// Rows in order, each padded from column 0, within the grid's cap.
function tableFrom(rows) {
  const out = []
  let cut = false
  for (const k of [...rows.keys()].sort((a, b) => a - b)) {
    if (out.length === TABLE_MAX_ROWS) { cut = true; break }
    const cells = rows.get(k)
    let last = -1
    for (const col of cells.keys()) last = Math.max(last, col)
    if (last >= TABLE_MAX_COLS) { cut = true; last = TABLE_MAX_COLS - 1 }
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
  const strings = bookStrings(await bookXml(z, 'xl/sharedStrings.xml'))
  const sheet = [...z.M.keys()].filter(n => XL_SHEET_RE.test(n)).sort()[0]
  if (!sheet) throw new Error('Empty workbook')
  const doc = await bookXml(z, sheet)
  return doc ? tableFrom(bookCells(doc, strings)) : []
}

// file: a File (or anything with a name and arrayBuffer()); the format goes by the name alone.
async function readTable(file) {
  const isBook = /\.xlsx$/i.test(file.name)
  if (!isBook && file.size > TABLE_MAX_TEXT) throw new Error(t('bigtable'))
  const bytes = new Uint8Array(await file.arrayBuffer())
  if (isBook) return readWorkbook(bytes)
  const text = decodeTableText(bytes)
  return capTable(csvParse(text, textDelimiter(text)))
}

addL({
  badbook: ['This workbook is damaged or not supported', 'Ce classeur est endommagé ou non pris en charge'],
  bigtable: ['This file is too large to import', 'Ce fichier est trop volumineux pour être importé'],
})
