// Embedded faces for text beyond Windows-1252: the host subsets DejaVu Sans
// (`font_subset`) to the characters a note uses; the writer embeds the subset as
// a Type 0 font (CIDFontType2, Identity-H, glyph ids as character codes) with
// its widths and a ToUnicode map, so the text prints, copies and searches.

const PDF_FACES = ['DejaVuSans', 'DejaVuSans-Bold']
// Iterations a character map may cost: a subset maps at most a few thousand characters.
const TTF_MAX_MAPPED = 1 << 17

// A code point the embedded face should draw: printable and outside Windows-1252.
function needsFace(cp) {
  return wa(cp) < 0 && cp > 0x9F && !(cp >= 0xD800 && cp <= 0xDFFF)
}

// What the writer needs from a TrueType font: glyph ids by code point, advances
// and box in thousandths of an em. Every read is checked against the file's end.
function readTtf(bytes) {
  const n = bytes.length, v = new DataView(bytes.buffer, bytes.byteOffset, n)
  const need = (off, len) => { if (!(off >= 0 && off + len <= n)) throw new Error('Damaged font') }
  need(0, 12)
  const tables = {}
  const count = v.getUint16(4)
  need(12, count * 16)
  for (let i = 0; i < count; i++) {
    const r = 12 + i * 16, off = v.getUint32(r + 8), len = v.getUint32(r + 12)
    need(off, len)
    tables[String.fromCharCode(...bytes.subarray(r, r + 4))] = off
  }
  for (const tag of ['head', 'hhea', 'hmtx', 'maxp', 'cmap']) if (!(tag in tables)) throw new Error('Damaged font')
  const { head, hhea, hmtx, maxp, cmap } = tables
  need(head, 54)
  need(hhea, 36)
  need(maxp, 6)
  const upem = v.getUint16(head + 18)
  if (!upem) throw new Error('Damaged font')
  const em = u => Math.round(u * 1000 / upem)
  const glyphs = v.getUint16(maxp + 4), metrics = v.getUint16(hhea + 34)
  if (!metrics) throw new Error('Damaged font')
  need(hmtx, metrics * 4)
  const w = new Int32Array(glyphs)
  for (let g = 0; g < glyphs; g++) w[g] = em(v.getUint16(hmtx + 4 * Math.min(g, metrics - 1)))
  return {
    file: bytes, w, gid: readCmap(v, cmap, glyphs, need),
    bbox: [36, 38, 40, 42].map(o => em(v.getInt16(head + o))),
    ascent: em(v.getInt16(hhea + 4)), descent: em(v.getInt16(hhea + 6)),
  }
}

// The Unicode character map (format 12, else format 4) as code point → glyph id.
function readCmap(v, cmap, glyphs, need) {
  need(cmap, 4)
  const subs = v.getUint16(cmap + 2)
  need(cmap + 4, subs * 8)
  let f4 = -1, f12 = -1
  for (let i = 0; i < subs; i++) {
    const r = cmap + 4 + i * 8, pid = v.getUint16(r), eid = v.getUint16(r + 2), at = cmap + v.getUint32(r + 4)
    need(at, 2)
    const fmt = v.getUint16(at)
    if (fmt === 12 && (pid === 0 || (pid === 3 && eid === 10))) f12 = at
    if (fmt === 4 && (pid === 0 || (pid === 3 && eid === 1))) f4 = at
  }
  const gid = new Map()
  let budget = TTF_MAX_MAPPED
  const put = (c, g) => {
    if (--budget < 0) throw new Error('Damaged font')
    if (g > 0 && g < glyphs && !gid.has(c)) gid.set(c, g)
  }
  if (f12 >= 0) {
    need(f12, 16)
    const groups = v.getUint32(f12 + 12)
    need(f12 + 16, groups * 12)
    for (let i = 0; i < groups; i++) {
      const r = f12 + 16 + i * 12, s = v.getUint32(r), e = Math.min(v.getUint32(r + 4), 0x10FFFF), g0 = v.getUint32(r + 8)
      for (let c = s; c <= e; c++) put(c, g0 + c - s)
    }
  } else if (f4 >= 0) {
    need(f4, 14)
    const seg2 = v.getUint16(f4 + 6), ends = f4 + 14, starts = ends + seg2 + 2, deltas = starts + seg2, ros = deltas + seg2
    need(ends, seg2 * 4 + 2)
    for (let s = 0; s < seg2; s += 2) {
      const end = v.getUint16(ends + s), start = v.getUint16(starts + s), delta = v.getUint16(deltas + s), ro = v.getUint16(ros + s)
      for (let c = start; c <= end && c < 0xFFFF; c++) {
        let g = (c + delta) & 0xFFFF
        if (ro) {
          const at = ros + s + ro + 2 * (c - start)
          need(at, 2)
          g = v.getUint16(at) && (v.getUint16(at) + delta) & 0xFFFF
        }
        put(c, g)
      }
    }
  }
  return gid
}

// Subsets of the embedded face for the characters the note needs, or null when
// it needs none or the host cannot give them (those characters then print "?").
async function pdfFonts(T, blocks) {
  const need = [new Set(), new Set()]
  for (const [text, bold] of pdfTexts(T, blocks)) {
    for (const c of pdfPrep(text)) if (needsFace(c.codePointAt(0))) need[+bold].add(c)
  }
  if (!TR || (!need[0].size && !need[1].size)) return null
  const face = async (chars, bold) => {
    if (!chars.size) return null
    const f = readTtf(new Uint8Array(await TR.invoke('font_subset', { text: [...chars].join(''), bold })))
    f.name = PDF_FACES[+bold]
    return f
  }
  try {
    const [reg, bold] = await Promise.all([face(need[0], false), face(need[1], true)])
    return { reg, bold }
  } catch {
    return null
  }
}

function utf16Hex(cp) {
  return String.fromCodePoint(cp).split('').map(u => u.charCodeAt(0).toString(16).padStart(4, '0')).join('')
}

// The objects of the embedded faces, numbered from `first`: [dictionary, stream]
// pairs, and the page resource entries naming them /F3 (regular) and /F4 (bold).
function pdfFontObjects(fonts, first) {
  const objs = []
  let res = ''
  for (const [key, f] of [['F3', fonts.reg], ['F4', fonts.bold]]) {
    if (!f) continue
    const at = first + objs.length
    // The subset's tag: six capitals derived from its bytes, the same for the same subset.
    let c = crc(f.file)
    let tag = ''
    for (let i = 0; i < 6; i++) { tag += String.fromCharCode(65 + c % 26); c = Math.floor(c / 26) }
    const name = tag + '+' + f.name
    const uni = [...f.gid].sort((a, b) => a[1] - b[1])
    const cmap = ['/CIDInit /ProcSet findresource begin', '12 dict begin', 'begincmap',
      '/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>> def', '/CMapName /Adobe-Identity-UCS def',
      '/CMapType 2 def', '1 begincodespacerange', '<0000> <FFFF>', 'endcodespacerange']
    for (let i = 0; i < uni.length; i += 100) {
      const part = uni.slice(i, i + 100)
      cmap.push(part.length + ' beginbfchar', ...part.map(([cp, g]) => '<' + g.toString(16).padStart(4, '0') + '> <' + utf16Hex(cp) + '>'),
        'endbfchar')
    }
    cmap.push('endcmap', 'CMapName currentdict /CMap defineresource pop', 'end', 'end')
    const toUnicode = cmap.join('\n')
    objs.push(
      ['<</Type/Font/Subtype/Type0/BaseFont/' + name + '/Encoding/Identity-H/DescendantFonts[' + (at + 1) +
        ' 0 R]/ToUnicode ' + (at + 4) + ' 0 R>>'],
      ['<</Type/Font/Subtype/CIDFontType2/BaseFont/' + name + '/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>' +
        '/FontDescriptor ' + (at + 2) + ' 0 R/CIDToGIDMap/Identity/DW 1000/W[0[' + Array.from(f.w).join(' ') + ']]>>'],
      ['<</Type/FontDescriptor/FontName/' + name + '/Flags 32/FontBBox[' + f.bbox.join(' ') + ']/ItalicAngle 0/Ascent ' +
        f.ascent + '/Descent ' + f.descent + '/CapHeight ' + f.ascent + '/StemV 80/FontFile2 ' + (at + 3) + ' 0 R>>'],
      ['<</Length ' + f.file.length + '/Length1 ' + f.file.length + '>>', f.file],
      ['<</Length ' + toUnicode.length + '>>', toUnicode],
    )
    res += '/' + key + ' ' + at + ' 0 R'
  }
  return { objs, res }
}
