// ---- MOBI index tables (INDX with TAGX and CNCX): the contents, skeleton and fragment tables ----

const INDX_RECORDS = 256
const INDX_ENTRIES = 65536
const INDX_CNCX = 64
const TAGX_TAGS = 64
const VARINT_BYTES = 5
const CNCX_TEXT = 2048
const NO_INDEX = 0xFFFFFFFF

// Reads one forward variable-width integer (7 bits a byte, the last byte has its
// top bit set) at p; returns [value, next position]. Five bytes at most.
function varint(r, p) {
  let v = 0
  for (let k = 0; k < VARINT_BYTES; k++) {
    const b = r.u8(p++)
    v = v * 128 + (b & 127)
    if (b & 128) return [v, p]
  }
  throw damaged()
}

// The index whose header is record `first` of the database: entries
// [{id: text, tags: {tag: [values]}}] in table order, and `label(offset)`, the
// text its CNCX records hold at that offset. Every count and offset is checked.
function readIndex(pdb, first, enc = 65001) {
  if (!Number.isInteger(first) || first < 0 || first >= pdb.count) throw damaged()
  const h = makeReader(pdb.rec(first))
  if (h.ascii(0, 4) !== 'INDX') throw damaged()
  const hl = h.u32(4), nrec = h.u32(24), ncncx = h.u32(52)
  if (nrec > INDX_RECORDS || ncncx > INDX_CNCX || first + 1 + nrec + ncncx > pdb.count) throw damaged()
  if (h.ascii(hl, 4) !== 'TAGX') throw damaged()
  const tl = h.u32(hl + 4), cb = h.u32(hl + 8)
  if (tl < 12 || (tl - 12) % 4 || (tl - 12) / 4 > TAGX_TAGS || cb < 1 || cb > 8 || !h.has(hl, tl)) throw damaged()
  const tags = []
  for (let p = hl + 12; p < hl + tl; p += 4) tags.push([h.u8(p), h.u8(p + 1), h.u8(p + 2), h.u8(p + 3)])
  const dec = new TextDecoder(enc === 65001 ? 'utf-8' : 'windows-1252')
  const entries = []
  for (let k = 0; k < nrec; k++) {
    const r = makeReader(pdb.rec(first + 1 + k))
    if (r.ascii(0, 4) !== 'INDX') throw damaged()
    const idxt = r.u32(20), cnt = r.u32(24)
    if (r.ascii(idxt, 4) !== 'IDXT' || entries.length + cnt > INDX_ENTRIES) throw damaged()
    for (let i = 0; i < cnt; i++) {
      const at = r.u16(idxt + 4 + 2 * i)
      const end = i + 1 < cnt ? r.u16(idxt + 6 + 2 * i) : idxt
      if (at >= end) throw damaged()
      entries.push(readEntry(makeReader(r.bytes(at, end - at)), tags, cb, dec))
    }
  }
  const cncx = []
  for (let k = 0; k < ncncx; k++) cncx.push(makeReader(pdb.rec(first + 1 + nrec + k)))
  const label = off => {
    const r = Number.isInteger(off) && cncx[Math.floor(off / 65536)]
    if (!r) return ''
    const [len, p] = varint(r, off % 65536)
    if (len > CNCX_TEXT) throw damaged()
    return dec.decode(r.bytes(p, len))
  }
  return { entries, label }
}

function readEntry(r, tags, cb, dec) {
  const n = r.u8(0)
  const id = dec.decode(r.bytes(1, n))
  let p = 1 + n
  const ctrl = r.bytes(p, cb)
  p += cb
  let ci = 0
  const plan = []
  for (const [tag, per, mask, end] of tags) {
    if (end) {
      ci++
      continue
    }
    if (ci >= cb || !mask) throw damaged()
    let v = ctrl[ci] & mask
    if (!v) continue
    if (v === mask && (mask & (mask - 1))) {
      const [bytes, q] = varint(r, p)
      p = q
      plan.push({ tag, bytes })
    } else {
      let m = mask
      while (!(m & 1)) { m >>= 1; v >>= 1 }
      plan.push({ tag, count: v * per })
    }
  }
  const out = {}
  for (const step of plan) {
    const vals = []
    if (step.count !== undefined) {
      for (let k = 0; k < step.count; k++) {
        const [v, q] = varint(r, p)
        vals.push(v)
        p = q
      }
    } else {
      const stop = p + step.bytes
      if (!r.has(p, step.bytes)) throw damaged()
      while (p < stop) {
        const [v, q] = varint(r, p)
        vals.push(v)
        p = q
      }
    }
    out[step.tag] = vals
  }
  return { id, tags: out }
}

// Contents entries of an NCX index in reading order with their nesting: roots
// in table order, each followed by its children (tags 21 parent, 22 and 23 the
// first and last child). `place(entry)` gives {u, f} or nothing.
function ncxToc(index, place) {
  const { entries, label } = index
  const toc = []
  const seen = new Set()
  const walk = (i, d) => {
    if (seen.has(i) || d > TOC_DEPTH || toc.length >= TOC_MAX) return
    seen.add(i)
    const e = entries[i]
    const at = place(e)
    const title = oneLine(label(e.tags[3]?.[0]))
    const depth = e.tags[4]?.[0]
    if (at && title) toc.push({ t: title, u: at.u, f: at.f, d: Number.isInteger(depth) ? Math.min(depth, TOC_DEPTH) : d })
    const [a, b] = [e.tags[22]?.[0], e.tags[23]?.[0]]
    if (Number.isInteger(a) && Number.isInteger(b)) for (let k = a; k <= b && k < entries.length; k++) walk(k, d + 1)
  }
  entries.forEach((e, i) => { if (e.tags[21] === undefined) walk(i, 0) })
  return toc
}
