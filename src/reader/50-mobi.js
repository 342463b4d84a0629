// ---- MOBI and AZW (Palm database) ----

// Headers as [offset, size, kind]; all integers big-endian.
const PDB_HEAD = { count: [76, 2] }
const PDB_TABLE = 78
const MOBI_HEAD = { comp: [0, 2], textCount: [8, 2], crypt: [12, 2], magic: [16, 4, 'a'], hl: [20, 4], enc: [28, 4] }
const MOBI_LATE = { firstImg: [108, 4], exthFlags: [128, 4] }
const MOBI_VERSION = { ver: [36, 4] }
const MOBI_NCX = { ncx: [244, 4] }
const MOBI_TRAIL = { trail: [242, 2] }
const COMP_NONE = 1, COMP_PALMDOC = 2, COMP_HUFF = 17480
const EXTH_COVER = 201
// Record number of the KF8 part's header in a joint file.
const EXTH_BOUNDARY = 121
const EXTH_MAX = 4096
// Decompressed text of one book; a PalmDOC record can grow fivefold at most.
const MOBI_MAX_TEXT = 96 * 1024 * 1024
const MOBI_SECTION = 50000
const MOBI_RESPLIT = 150000
const MOBI_TITLE = 70

async function loadMobi(path) {
  return mobiFrom(await readBook(path))
}

// Record boundaries, checked: ascending and inside the file.
function pdbRecords(bytes) {
  const r = makeReader(bytes)
  if (!r.has(0, PDB_TABLE)) throw damaged()
  const { count } = readFields(r, PDB_HEAD)
  if (count < 1 || !r.has(PDB_TABLE, count * 8)) throw damaged()
  const offs = []
  for (let i = 0; i < count; i++) {
    const o = r.u32(PDB_TABLE + i * 8)
    if (o < PDB_TABLE + count * 8 || o > bytes.length || (i && o < offs[i - 1])) throw damaged()
    offs.push(o)
  }
  offs.push(bytes.length)
  return { count, rec: i => bytes.subarray(offs[i], offs[i + 1]) }
}

// The decompressed text of the records after header record `base`.
async function mobiText(pdb, base, h, flags, slice) {
  if (h.textCount > pdb.count - 1 - base) throw damaged()
  const sink = makeSink(h.textCount * 4096)
  for (let i = base + 1; i <= base + h.textCount; i++) {
    const r = pdb.rec(i)
    const body = r.subarray(0, trailStart(r, flags))
    if (h.comp === COMP_PALMDOC) sink.palmdoc(body)
    else sink.put(body)
    await slice()
  }
  return sink.done()
}

// Length of a text record without its trailing entries (flags from record 0).
function trailStart(rec, flags) {
  const len = rec.length
  let n = 0
  for (let f = flags >> 1; f; f >>= 1) {
    if (!(f & 1)) continue
    let v = 0, shift = 0, p = len - n
    while (p > 0) {
      const b = rec[--p]
      v |= (b & 127) << shift
      shift += 7
      if (b & 128 || shift >= 28) break
    }
    n += v
    if (n > len) throw damaged()
  }
  if (flags & 1) {
    if (n >= len) throw damaged()
    n += (rec[len - n - 1] & 3) + 1
  }
  if (n > len) throw damaged()
  return len - n
}

// Growable output for the whole book's text, with a ceiling.
function makeSink(guess) {
  let buf = new Uint8Array(Math.min(Math.max(guess, 4096), MOBI_MAX_TEXT)), len = 0
  const room = k => {
    if (len + k <= buf.length) return
    if (len + k > MOBI_MAX_TEXT) throw damaged()
    const bigger = new Uint8Array(Math.min(MOBI_MAX_TEXT, Math.max(buf.length * 2, len + k)))
    bigger.set(buf.subarray(0, len))
    buf = bigger
  }
  return {
    get len() { return len },
    get buf() { return buf },
    put(src) { room(src.length); buf.set(src, len); len += src.length },
    palmdoc(src) { len = palmdoc(src, this, room, len) },
    done: () => buf.subarray(0, len),
  }
}

// PalmDOC LZ77 of one record into sink; a copy may reach back only into this record's output.
function palmdoc(src, sink, room, pos) {
  const base = pos, n = src.length
  room(n * 5)
  const out = sink.buf
  for (let i = 0; i < n;) {
    const c = src[i++]
    if (c === 0 || (c >= 9 && c <= 127)) {
      out[pos++] = c
    } else if (c <= 8) {
      if (i + c > n) throw damaged()
      for (let k = 0; k < c; k++) out[pos++] = src[i++]
    } else if (c >= 192) {
      out[pos++] = 32
      out[pos++] = c ^ 128
    } else {
      if (i >= n) throw damaged()
      const q = c << 8 | src[i++]
      const dist = (q >> 3) & 2047, len = (q & 7) + 3
      if (dist < 1 || dist > pos - base) throw damaged()
      for (let k = 0; k < len; k++, pos++) out[pos] = out[pos - dist]
    }
  }
  return pos
}

function readExth(r0, hl) {
  const at = 16 + hl
  if (!r0.has(at, 12) || r0.ascii(at, 4) !== 'EXTH') return {}
  const count = r0.u32(at + 8)
  if (count > EXTH_MAX) throw damaged()
  const out = {}
  let p = at + 12
  for (let i = 0; i < count; i++) {
    const type = r0.u32(p), len = r0.u32(p + 4)
    // A length under 8 would never move on.
    if (len < 8 || !r0.has(p, len)) throw damaged()
    if (type === EXTH_COVER && len >= 12) out.cover = r0.u32(p + 8)
    if (type === EXTH_BOUNDARY && len >= 12) out.boundary = r0.u32(p + 8)
    p += len
  }
  return out
}

async function mobiFrom(bytes) {
  const pdb = pdbRecords(bytes)
  const { count, rec } = pdb
  const rec0 = rec(0)
  const r0 = makeReader(rec0)
  if (!r0.has(16, 4) || r0.ascii(16, 4) !== 'MOBI') throw 'Not a MOBI file'
  const h = readFields(r0, MOBI_HEAD)
  if (h.comp === COMP_HUFF) throw t('nohuff')
  if (h.crypt !== 0) throw t('drm')
  if (h.hl < 8 || !r0.has(16, h.hl)) throw damaged()
  if (h.textCount > count - 1) throw damaged()
  const late = r0.has(128, 4) ? readFields(r0, MOBI_LATE) : { firstImg: 0xFFFFFFFF, exthFlags: 0 }
  const flags = h.hl >= 228 && rec0.length > 244 ? readFields(r0, MOBI_TRAIL).trail : 0

  const slice = makeSlicer()
  const exth = late.exthFlags & 64 ? readExth(r0, h.hl) : {}
  // KF8: the whole file, or the part after the boundary of a joint file (the old
  // part stays the fallback when that part is damaged).
  if (r0.has(36, 4) && readFields(r0, MOBI_VERSION).ver === 8) return kf8From(pdb, 0, slice)
  if (Number.isInteger(exth.boundary) && exth.boundary > 0 && exth.boundary < count) {
    try {
      return await kf8From(pdb, exth.boundary, slice, late.firstImg)
    } catch (e) {
      if (e === t('drm') || e === t('nohuff')) throw e
    }
  }
  const text = await mobiText(pdb, 0, h, flags, slice)
  const html = new TextDecoder(h.enc === 65001 ? 'utf-8' : 'windows-1252').decode(text)

  const first = late.firstImg
  const imgRec = k => {
    const i = first + k
    return Number.isInteger(k) && first < count && i >= first && i < count ? rec(i) : null
  }
  const coverRec = exth.cover !== undefined ? imgRec(exth.cover) : null

  // The display parses sections as XML when they look like it.
  if (declaresEntities(html)) throw damaged()
  const { secs, txt, heads, starts } = await mobiSections(html, slice)
  const ncx = h.hl >= 232 ? readFields(r0, MOBI_NCX).ncx : NO_INDEX
  const index = ncx !== NO_INDEX && !heads.some(Boolean) ? tryIndex(pdb, ncx, h.enc) : null
  const toc = (index && mobiToc(index, text, starts, h.enc)) ||
    heads.map((s, i) => ({ t: s || t('chap') + ' ' + (i + 1), u: i, d: 0 }))
  return {
    n: secs.length, txt, toc, cover: coverRec && imageType(coverRec) ? coverRec.slice() : undefined,
    ch: async i => ({ h: secs[i] ?? '', path: '' }),
    img: async () => null,
    mimg: k => {
      const r = imgRec(k - 1)
      const type = r && imageType(r)
      return type ? URL.createObjectURL(new Blob([r], { type })) : null
    },
    link: () => null,
  }
}

async function mobiSections(html, slice) {
  const read = s => {
    const body = parseHtml(s).body
    const hd = body.querySelector('h1, h2, h3')
    return { text: body.textContent, head: hd ? [...oneLine(hd.textContent)].slice(0, MOBI_TITLE).join('') : '' }
  }
  // starts: where each section begins in the book's text, for the contents index.
  let secs = [], txt = [], heads = [], starts = []
  let at = 0
  for (const m of html.matchAll(/<mbp:pagebreak\b[^>]*>|$/gi)) {
    const piece = html.slice(at, m.index)
    const r = read(piece)
    if (r.text.trim().length > 20 || /<img/i.test(piece)) {
      secs.push(piece)
      txt.push(r.text)
      heads.push(r.head)
      starts.push(at)
    }
    at = m.index + m[0].length
    await slice()
    if (!m[0]) break
  }
  if (secs.length < 3 && html.length > MOBI_RESPLIT) {
    secs = []
    starts = [0]
    let run = ''
    for (const part of html.split(/(?<=<\/p>)/i)) {
      run += part
      if (run.length > MOBI_SECTION) {
        secs.push(run)
        starts.push(starts.at(-1) + run.length)
        run = ''
      }
    }
    if (run) secs.push(run)
    else starts.pop()
    txt = []
    heads = []
    for (const s of secs) {
      const r = read(s)
      txt.push(r.text)
      heads.push(r.head)
      await slice()
    }
  }
  return { secs, txt, heads, starts }
}

// Contents from the book's own index: positions are byte offsets in the text,
// mapped to the section holding them. Nothing when the index is damaged or empty.
function mobiToc(index, text, starts, enc) {
  try {
    const dec = new TextDecoder(enc === 65001 ? 'utf-8' : 'windows-1252')
    const chars = new Map()
    let byte = 0, char = 0
    for (const p of index.entries.map(e => e.tags[1]?.[0]).filter(Number.isInteger).sort((a, b) => a - b)) {
      if (p > text.length) break
      char += dec.decode(text.subarray(byte, p)).length
      byte = p
      chars.set(p, char)
    }
    const toc = ncxToc(index, e => {
      const c = chars.get(e.tags[1]?.[0])
      if (c === undefined || !starts.length) return null
      let u = 0
      while (u + 1 < starts.length && starts[u + 1] <= c) u++
      return { u }
    })
    return toc.length ? toc : null
  } catch {
    return null
  }
}
