// ---- KF8 (AZW3, and the second part of joint MOBI files) ----
// The text is one flow of skeleton files with fragments to insert; the FDST table
// splits it from the other flows (style sheets, drawings). Pictures and links
// name records and positions (kindle:embed, kindle:flow, kindle:pos).

const KF8_HEAD = { fdst: [192, 4], ncx: [244, 4], frag: [248, 4], skel: [252, 4] }
const KF8_FLOWS = 4096
const KF8_FILES = 10000
// Base 32 with the digits 0-9 and A-V, as the references write their numbers.
const kbase = s => parseInt(s, 32)
const KPOS = /kindle:pos:fid:([0-9A-Va-v]{4}):off:([0-9A-Va-v]{10})/g
const KEMBED = /kindle:embed:([0-9A-Va-v]{4})(\?[^"'\s>)]*)?/g
const KFLOW = /kindle:flow:([0-9A-Va-v]{4})(\?[^"'\s>)]*)?/g
const FLOW_PICTURES = new Set(['image/svg+xml', 'image/jpeg', 'image/png', 'image/gif'])

// The flows of the text, by the FDST table when there is one.
function kf8Flows(pdb, base, fdst, text) {
  if (fdst === NO_INDEX || !Number.isInteger(base + fdst) || base + fdst >= pdb.count) return [[0, text.length]]
  const r = makeReader(pdb.rec(base + fdst))
  if (r.ascii(0, 4) !== 'FDST') throw damaged()
  const n = r.u32(8)
  if (n < 1 || n > KF8_FLOWS) throw damaged()
  const flows = []
  for (let i = 0; i < n; i++) {
    const s = r.u32(12 + 8 * i), e = r.u32(16 + 8 * i)
    if (s > e || e > text.length || (i && s < flows[i - 1][1])) throw damaged()
    flows.push([s, e])
  }
  return flows
}

// Joins each skeleton with its fragments: files of bytes, and for every fragment
// the file it went into and where that file starts in the flow's positions.
function kf8Files(flow, skel, frag) {
  if (skel.entries.length > KF8_FILES) throw damaged()
  const files = [], frags = []
  let next = 0, total = 0
  for (const [i, s] of skel.entries.entries()) {
    const n = s.tags[1]?.[0], [start, len] = s.tags[6] || []
    if (!Number.isInteger(n) || !Number.isInteger(start) || !Number.isInteger(len) || start + len > flow.length) throw damaged()
    let body = flow.subarray(start, start + len)
    let at = start + len
    for (let k = 0; k < n; k++, next++) {
      const f = frag.entries[next]
      const ins = f && parseInt(f.id, 10), flen = f && f.tags[6]?.[1]
      if (!f || !Number.isInteger(ins) || !Number.isInteger(flen) || at + flen > flow.length) throw damaged()
      const pos = ins - start
      if (pos < 0 || pos > body.length) throw damaged()
      const joined = new Uint8Array(body.length + flen)
      joined.set(body.subarray(0, pos))
      joined.set(flow.subarray(at, at + flen), pos)
      joined.set(body.subarray(pos), pos + flen)
      body = joined
      at += flen
      frags.push({ file: i, ins, start })
    }
    total += body.length
    if (total > MOBI_MAX_TEXT) throw damaged()
    files.push(body)
  }
  return { files, frags }
}

const kf8Path = i => 'kf8/part' + String(i).padStart(4, '0') + '.html'

// `images`: the record of the first picture, for a joint file whose pictures the
// old part holds; otherwise the KF8 header's own first-picture field counts from `base`.
async function kf8From(pdb, base, slice, images) {
  const r0 = makeReader(pdb.rec(base))
  if (!r0.has(16, 4) || r0.ascii(16, 4) !== 'MOBI') throw damaged()
  const h = readFields(r0, MOBI_HEAD)
  if (h.comp === COMP_HUFF) throw t('nohuff')
  if (h.crypt !== 0) throw t('drm')
  if (h.hl < 8 || !r0.has(16, h.hl) || !r0.has(0, 256)) throw damaged()
  const k = readFields(r0, KF8_HEAD)
  const late = readFields(r0, MOBI_LATE)
  const flags = h.hl >= 228 && r0.length > 244 ? readFields(r0, MOBI_TRAIL).trail : 0
  const text = await mobiText(pdb, base, h, flags, slice)
  const flows = kf8Flows(pdb, base, k.fdst, text)
  const flow = text.subarray(...flows[0])
  const skel = readIndex(pdb, base + k.skel, h.enc)
  const frag = readIndex(pdb, base + k.frag, h.enc)
  const { files, frags } = kf8Files(flow, skel, frag)
  if (!files.length) throw damaged()

  // Positions named by links and the contents: file, and byte offset in it.
  const where = (fid, off) => {
    const f = frags[fid]
    if (!f) return null
    const at = f.ins - f.start + off
    return at >= 0 && at <= files[f.file].length ? { file: f.file, at } : null
  }
  const ncxIndex = k.ncx !== NO_INDEX ? tryIndex(pdb, base + k.ncx, h.enc) : null
  const targets = files.map(() => new Map())
  const target = (fid, off) => {
    const w = where(fid, off)
    if (!w) return null
    const id = 'kp' + fid + '-' + off
    targets[w.file].set(id, w.at)
    return { u: w.file, f: id }
  }
  const latin = new TextDecoder('windows-1252')
  for (const body of files) {
    for (const m of latin.decode(body).matchAll(KPOS)) target(kbase(m[1]), kbase(m[2]))
    await slice()
  }
  const toc = []
  if (ncxIndex) {
    try {
      toc.push(...ncxToc(ncxIndex, e => {
        const [fid, off] = e.tags[6] || []
        return Number.isInteger(fid) ? target(fid, off || 0) : null
      }))
    } catch { /* a damaged contents table leaves the book readable */ }
  }

  const dec = new TextDecoder(h.enc === 65001 ? 'utf-8' : 'windows-1252')
  const secs = [], txt = []
  for (const [i, body] of files.entries()) {
    const html = kf8Markup(body, targets[i], dec, target)
    secs.push(html)
    txt.push(textOf(html))
    await slice()
  }

  const first = images ?? (late.firstImg === NO_INDEX ? NO_INDEX : base + late.firstImg)
  const resource = n => {
    const i = first + n - 1
    return Number.isInteger(n) && n >= 1 && first < pdb.count && i < pdb.count ? pdb.rec(i) : null
  }
  const exth = late.exthFlags & 64 ? readExth(r0, h.hl) : {}
  const coverRec = exth.cover !== undefined ? resource(exth.cover + 1) : null
  const index = new Map(secs.map((_, i) => [kf8Path(i), i]))
  return {
    n: secs.length, txt, toc, cover: coverRec && imageType(coverRec) ? coverRec.slice() : undefined,
    ch: async i => ({ h: secs[i] ?? '', path: secs[i] === undefined ? '' : kf8Path(i) }),
    img: async (from, ref) => {
      const m = /^kindle-(embed|flow)\/([0-9A-Va-v]{4})(?:\?mime=([\w+./-]+))?$/.exec(String(ref).trim())
      if (!m) return null
      let bytes, type
      if (m[1] === 'embed') {
        bytes = resource(kbase(m[2]))
        type = bytes && imageType(bytes)
      } else {
        const f = flows[kbase(m[2])]
        type = m[3] && FLOW_PICTURES.has(m[3].toLowerCase()) ? m[3].toLowerCase() : ''
        bytes = f && text.subarray(...f)
      }
      return bytes && type ? URL.createObjectURL(new Blob([bytes], { type })) : null
    },
    link: (from, href) => {
      const [file, frag] = String(href).split('#')
      const u = file ? index.get(res(from, file)) : index.get(from)
      return u === undefined ? null : { u, f: frag || undefined }
    },
  }
}

// A file's markup with an anchor at every position something points to, and the
// kindle: references turned into paths the reader resolves inside the book.
function kf8Markup(body, marks, dec, target) {
  let html = ''
  let from = 0
  for (const [id, at] of [...marks].sort((a, b) => a[1] - b[1])) {
    // Positions point at a tag; anything else would cut a character or a tag in two.
    if (body[at] !== 0x3C) continue
    html += dec.decode(body.subarray(from, at)) + `<a id="${id}"></a>`
    from = at
  }
  html += dec.decode(body.subarray(from))
  return html
    .replace(KPOS, (all, fid, off) => {
      const to = target(kbase(fid), kbase(off))
      return to ? kf8Path(to.u).split('/').pop() + '#' + to.f : '#'
    })
    .replace(KEMBED, (all, n) => 'kindle-embed/' + n.toUpperCase())
    .replace(KFLOW, (all, n, q) => 'kindle-flow/' + n.toUpperCase() + (/^\?mime=[\w+./-]+$/.test(q || '') ? q : ''))
}

function tryIndex(pdb, first, enc) {
  try {
    return readIndex(pdb, first, enc)
  } catch {
    return null
  }
}
