// PDF writer: `pdfBuild(T, blocks, fonts)` sets a flattened note on A4 pages as
// a PDF 1.4 file, byte by byte: text in Helvetica and Helvetica-Bold measured
// with their real widths (45-pdf-metrics.js), pictures as their JPEG streams,
// tables as text rows. `fonts` (optional) adds embedded fonts for characters
// outside Windows-1252. Positions are kept in integer hundredths of a point so
// that rounding never drifts.

const PDF_W = 595
const PDF_H = 842
const PDF_MARGIN = 5000
const PDF_TEXT_W = 49500
const PDF_TOP = 79200
const PDF_BOTTOM = 5000
const PDF_IMG_MAX_H = 74200
const PDF_TITLE_SIZE = 18
const PDF_TEXT_SIZE = 11
const PDF_TABLE_SIZE = 10
const PDF_TITLE_GAP = 600
const PDF_IMG_GAP = 800
const PDF_CELL_SEP = '  |  '
// Windows-1252 bytes 0x80 to 0x9F by code point; the five unused bytes have none.
const W1252 = new Map([
  0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
  0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
].map((cp, i) => [cp, 0x80 + i]).filter(([cp]) => cp))
const PDF_Q = 0x3F

// The Windows-1252 byte of a code point, or -1 (controls, C1 controls and other scripts).
function wa(cp) {
  if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF)) return cp
  return W1252.get(cp) ?? -1
}

function isWs(cp) {
  return cp === 32 || (cp >= 9 && cp <= 13) || cp === 0xA0 || cp === 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
    cp === 0x2028 || cp === 0x2029 || cp === 0x202F || cp === 0x205F || cp === 0x3000 || cp === 0xFEFF
}

// Accents typed as combining marks print only once composed; a tab has no glyph.
function pdfPrep(s) {
  return String(s).normalize('NFC').replace(/\t/g, '    ')
}

// Integer hundredths as a number with one decimal, an exact half upward.
function pdfNum(v) {
  const t = Math.floor((v + 5) / 10), a = Math.abs(t)
  return (t < 0 ? '-' : '') + Math.floor(a / 10) + '.' + (a % 10)
}

// Scratch space for one paragraph's glyphs, grown as needed: a paragraph is set
// before the next is read, and fresh typed arrays per paragraph cost more than the work.
let pdfScratch = { n: 0 }

// Glyphs of one face for a text: `font` 0 for Helvetica and 1 for the embedded
// face, `code` the byte or glyph id, `w` advance in thousandths of an em.
function pdfGlyphs(cps, bold, fonts) {
  const n = cps.length
  if (n > pdfScratch.n) {
    const m = Math.max(n, 2 * pdfScratch.n, 1024)
    pdfScratch = { n: m, font: new Uint8Array(m), code: new Uint16Array(m), w: new Int32Array(m) }
  }
  const { font, code, w } = pdfScratch
  const helv = bold ? HELV_BOLD_W : HELV_W, emb = fonts && (bold ? fonts.bold : fonts.reg)
  for (let i = 0; i < n; i++) {
    const cp = cps[i]
    let b = wa(cp)
    if (b < 0 && emb) {
      const g = emb.gid.get(cp)
      if (g) { font[i] = 1; code[i] = g; w[i] = emb.w[g]; continue }
    }
    if (b < 0) b = PDF_Q
    font[i] = 0
    code[i] = b
    w[i] = helv[b - 32]
  }
  return pdfScratch
}

// Wraps one paragraph into [start, end) ranges of whole code points that fit the text width.
function pdfWrap(cps, w, s100) {
  let n = cps.length
  while (n > 0 && isWs(cps[n - 1])) n--
  if (!n) return [[0, 0]]
  const limit = PDF_TEXT_W * 1000, lines = []
  let a = 0
  for (;;) {
    let sum = 0, k = a
    while (k < n && (sum + w[k]) * s100 <= limit) sum += w[k++]
    if (k === n) { lines.push([a, n]); return lines }
    const mx = Math.max(k - a, 1)
    let sp = -1
    for (let j = a + mx; j > a; j--) if (cps[j] === 32) { sp = j; break }
    const brk = sp < 0 || sp - a < mx / 2 ? a + mx : sp
    lines.push([a, brk])
    a = brk
    while (a < n && isWs(cps[a])) a++
    if (a >= n) return lines
  }
}

const HEX2 = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'))

// Text-showing operators for glyphs [a, b): one run per face, each advancing the pen by the font's own widths.
function pdfRuns(g, a, b, bold, s) {
  if (a === b) return '() Tj'
  let out = ''
  for (let i = a; i < b;) {
    const f = g.font[i]
    let e = i + 1
    while (e < b && g.font[e] === f) e++
    if (i > a || f) out += '/' + pdfFontName(f, bold) + ' ' + s + ' Tf '
    if (f) {
      out += '<'
      for (let k = i; k < e; k++) out += HEX2[g.code[k] >> 8] + HEX2[g.code[k] & 0xFF]
      out += '> Tj '
    } else {
      out += '(' + String.fromCharCode.apply(null, g.code.subarray(i, e)).replace(/[\\()]/g, '\\$&') + ') Tj '
    }
    i = e
  }
  return out.slice(0, -1)
}

function pdfFontName(face, bold) {
  return face ? (bold ? 'F4' : 'F3') : (bold ? 'F2' : 'F1')
}

function pdfBuild(T, blocks, fonts) {
  const pages = [], pics = []
  let ops = [], y = PDF_TOP
  const newPage = () => { pages.push(ops); ops = []; y = PDF_TOP }

  function setText(text, size, bold, al) {
    const s100 = Math.round(size * 100), lh = Math.round(s100 * 1.35)
    for (const para of pdfPrep(text).split(/\r?\n/)) {
      const cps = []
      for (let k = 0; k < para.length; k++) {
        const cp = para.codePointAt(k)
        cps.push(cp)
        if (cp > 0xFFFF) k++
      }
      const g = pdfGlyphs(cps, bold, fonts)
      for (let [a, b] of pdfWrap(cps, g.w, s100)) {
        while (b > a && isWs(cps[b - 1])) b--
        if (y - s100 < PDF_BOTTOM) newPage()
        let sum = 0
        for (let i = a; i < b; i++) sum += g.w[i]
        const wd = Math.round(sum * s100 / 1000)
        let x = PDF_MARGIN
        if (al === 'center') x += Math.round((PDF_TEXT_W - wd) / 2)
        else if (al === 'right') x += PDF_TEXT_W - wd
        ops.push('BT /' + pdfFontName(0, bold) + ' ' + size + ' Tf ' + pdfNum(x) + ' ' + pdfNum(y - s100) + ' Td ' +
          pdfRuns(g, a, b, bold, size) + ' ET')
        y -= lh
      }
    }
  }

  function setPicture(i) {
    const info = isPicture(i) && jpegInfo(i.b)
    if (!info) return setText('[image]', PDF_TEXT_SIZE, false)
    let w = Math.round(Math.min(i.dw > 0 ? i.dw : info.w, PDF_TEXT_W / 100) * 100)
    let h = Math.round(w * info.h / info.w)
    if (h > PDF_IMG_MAX_H) { h = PDF_IMG_MAX_H; w = Math.round(h * info.w / info.h) }
    if (y - h < PDF_BOTTOM) newPage()
    pics.push({ b: i.b, ...info })
    const x = PDF_MARGIN + (i.al === 'c' ? Math.round((PDF_TEXT_W - w) / 2) : i.al === 'r' ? PDF_TEXT_W - w : 0)
    ops.push('q ' + pdfNum(w) + ' 0 0 ' + pdfNum(h) + ' ' + pdfNum(x) + ' ' + pdfNum(y - h) + ' cm /Im' + pics.length + ' Do Q')
    y -= h + PDF_IMG_GAP
  }

  setText(T, PDF_TITLE_SIZE, true)
  y -= PDF_TITLE_GAP
  for (const bl of blocks) {
    if (bl.i) setPicture(bl.i)
    else if (bl.tb) for (const row of bl.tb) setText(row.join(PDF_CELL_SEP), PDF_TABLE_SIZE, false)
    else setText(bl.t || '', bl.z || PDF_TEXT_SIZE, !!bl.b, bl.al)
  }
  pages.push(ops)
  return pdfFile(pages, pics, fonts)
}

// Assembles the objects into one buffer: sizes first, then every part written once.
function pdfFile(pages, pics, fonts) {
  const N = pics.length, P = pages.length
  const parts = [], offsets = []
  let len = 0
  const put = p => { parts.push(p); len += p.length }
  const obj = (dict, stream) => {
    offsets.push(len)
    put(offsets.length + ' 0 obj\n' + dict)
    if (stream) { put('\nstream\n'); put(stream); put('\nendstream') }
    put('\nendobj\n')
  }
  const extra = fonts ? pdfFontObjects(fonts, 5 + N + 2 * P) : { objs: [], res: '' }
  put('%PDF-1.4\n%\xE2\xE3\xCF\xD3\n')
  obj('<</Type/Catalog/Pages 2 0 R>>')
  obj('<</Type/Pages/Kids[' + pages.map((_, i) => (5 + N + 2 * i) + ' 0 R').join(' ') + ']/Count ' + P + '>>')
  obj('<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>')
  obj('<</Type/Font/Subtype/Type1/BaseFont/Helvetica-Bold/Encoding/WinAnsiEncoding>>')
  for (const p of pics) {
    obj('<</Type/XObject/Subtype/Image/Width ' + p.w + '/Height ' + p.h + '/ColorSpace/' + p.cs +
      (p.invert ? '/Decode[1 0 1 0 1 0 1 0]' : '') + '/BitsPerComponent 8/Filter/DCTDecode/Length ' + p.b.length + '>>', p.b)
  }
  const xo = pics.map((_, n) => '/Im' + (n + 1) + ' ' + (5 + n) + ' 0 R').join(' ')
  pages.forEach((ops, i) => {
    obj('<</Type/Page/Parent 2 0 R/MediaBox[0 0 ' + PDF_W + ' ' + PDF_H + ']/Resources<</Font<</F1 3 0 R/F2 4 0 R' +
      extra.res + '>>/XObject<<' + xo + '>>>>/Contents ' + (6 + N + 2 * i) + ' 0 R>>')
    const content = ops.join('\n')
    obj('<</Length ' + content.length + '>>', content)
  })
  for (const [dict, stream] of extra.objs) obj(dict, stream)
  const S = offsets.length + 1, X = len
  put('xref\n0 ' + S + '\n0000000000 65535 f \n' + offsets.map(o => String(o).padStart(10, '0') + ' 00000 n \n').join(''))
  put('trailer<</Size ' + S + '/Root 1 0 R>>\nstartxref\n' + X + '\n%%EOF')
  const out = new Uint8Array(len)
  let at = 0
  const ascii = new TextEncoder()
  for (const p of parts) {
    if (typeof p !== 'string') out.set(p, at)
    // Every character is one byte: ASCII goes through the encoder, the rest one by one.
    else if (!/[^ -~\n]/.test(p)) ascii.encodeInto(p, out.subarray(at))
    else for (let k = 0; k < p.length; k++) out[at + k] = p.charCodeAt(k)
    at += p.length
  }
  return out
}
