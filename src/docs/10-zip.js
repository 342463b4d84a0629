// docs.js: the zip container and CRC-32, the guarded XML parser `parseXml`,
// and the document writers built on them.
// Uses app.js (t, addL, toast).

// Zip container: `crc`, the stored-only writer `zipB`, the reader `unzip` and
// `inflate`. All in memory; no ZIP64 on either side.

const CRC_TABLE = (() => {
  // Eight tables for slicing-by-8: same CRC as the bitwise form, several times faster.
  const t = new Int32Array(256 * 8)
  for (let n = 0; n < 256; n++) {
    let c = n
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1
    t[n] = c
  }
  for (let n = 0; n < 256; n++) {
    for (let s = 1; s < 8; s++) t[s * 256 + n] = t[(s - 1) * 256 + n] >>> 8 ^ t[t[(s - 1) * 256 + n] & 0xFF]
  }
  return t
})()
const ZIP_EOCD = 0x06054b50
const ZIP_EOCD_LEN = 22
const ZIP_CDH_LEN = 46
const ZIP_LFH_LEN = 30
// Largest entry `get` will inflate: archives come from outside (books, workbooks),
// and a few kilobytes of DEFLATE can claim gigabytes.
const ZIP_MAX_ENTRY = 256 * 1024 * 1024
// Input is fed to the decompressor in slices so that output is checked against
// the limit at most this much input (about 1,032 times as much output) late.
const ZIP_FEED = 16 * 1024

function zipBytes(v) {
  if (v instanceof Uint8Array) return v
  if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength)
  if (v instanceof ArrayBuffer) return new Uint8Array(v)
  if (typeof v === 'string') return new TextEncoder().encode(v)
  if (Array.isArray(v)) return Uint8Array.from(v)
  // A Blob (or anything else) cannot be read here without waiting: say so rather than store nothing.
  throw new Error('zip entry must be text or bytes, not ' + Object.prototype.toString.call(v).slice(8, -1))
}

function crc(data) {
  const b = zipBytes(data), T = CRC_TABLE, n = b.length
  let c = -1, i = 0
  for (const end = n - (n & 7); i < end; i += 8) {
    const lo = (b[i] | b[i + 1] << 8 | b[i + 2] << 16 | b[i + 3] << 24) ^ c
    c = T[1792 + (lo & 0xFF)] ^ T[1536 + (lo >>> 8 & 0xFF)] ^ T[1280 + (lo >>> 16 & 0xFF)] ^ T[1024 + (lo >>> 24)] ^
      T[768 + b[i + 4]] ^ T[512 + b[i + 5]] ^ T[256 + b[i + 6]] ^ T[b[i + 7]]
  }
  for (; i < n; i++) c = T[(c ^ b[i]) & 0xFF] ^ c >>> 8
  return (c ^ -1) >>> 0
}

// entries: [[name, text or bytes], ...] in archive order; returns the archive bytes.
function zipB(entries) {
  const enc = new TextEncoder()
  const items = entries.map(([name, content]) => {
    const data = zipBytes(content)
    return { name: enc.encode(name), data, crc: crc(data) }
  })
  let local = 0, central = 0
  for (const it of items) {
    local += ZIP_LFH_LEN + it.name.length + it.data.length
    central += ZIP_CDH_LEN + it.name.length
  }
  const out = new Uint8Array(local + central + ZIP_EOCD_LEN)
  const v = new DataView(out.buffer)
  let p = 0, q = local, off = 0
  for (const it of items) {
    const nl = it.name.length, dl = it.data.length
    v.setUint32(p, 0x04034b50, true)
    v.setUint16(p + 4, 20, true)
    v.setUint32(p + 14, it.crc, true)
    v.setUint32(p + 18, dl, true)
    v.setUint32(p + 22, dl, true)
    v.setUint16(p + 26, nl, true)
    out.set(it.name, p + ZIP_LFH_LEN)
    out.set(it.data, p + ZIP_LFH_LEN + nl)
    v.setUint32(q, 0x02014b50, true)
    v.setUint16(q + 4, 20, true)
    v.setUint16(q + 6, 20, true)
    v.setUint32(q + 16, it.crc, true)
    v.setUint32(q + 20, dl, true)
    v.setUint32(q + 24, dl, true)
    v.setUint16(q + 28, nl, true)
    v.setUint32(q + 42, off, true)
    out.set(it.name, q + ZIP_CDH_LEN)
    off = p += ZIP_LFH_LEN + nl + dl
    q += ZIP_CDH_LEN + nl
  }
  v.setUint32(q, ZIP_EOCD, true)
  v.setUint16(q + 8, items.length, true)
  v.setUint16(q + 10, items.length, true)
  v.setUint32(q + 12, central, true)
  v.setUint32(q + 16, local, true)
  return out
}

// Raw DEFLATE of one complete stream; fails once the output would pass `max` bytes.
async function inflate(data, max = ZIP_MAX_ENTRY) {
  const src = zipBytes(data)
  const ds = new DecompressionStream('deflate-raw')
  const writer = ds.writable.getWriter(), reader = ds.readable.getReader()
  // The writer waits for the reader (stream backpressure), so a bomb is stopped
  // after one slice rather than after the whole input has been expanded.
  const feed = (async () => {
    for (let i = 0; i < src.length; i += ZIP_FEED) await writer.write(src.subarray(i, i + ZIP_FEED))
    await writer.close()
  })()
  feed.catch(() => {})
  const parts = []
  let total = 0
  try {
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      total += value.length
      if (total > max) throw new Error('Inflated data exceeds ' + max + ' bytes')
      parts.push(value)
    }
    await feed
  } catch (e) {
    reader.cancel().catch(() => {})
    writer.abort().catch(() => {})
    throw e
  }
  if (parts.length === 1) return parts[0]
  const out = new Uint8Array(total)
  let p = 0
  for (const part of parts) { out.set(part, p); p += part.length }
  return out
}

// Indexes the archive; M maps each name to {m, cs, us, off} (plus `enc` for
// encrypted entries), in the order names were first seen.
function unzip(data) {
  const b = zipBytes(data), n = b.length
  const v = new DataView(b.buffer, b.byteOffset, n)
  // ignoreBOM keeps a leading U+FEFF: names must come back character for character.
  const names = new TextDecoder('utf-8', { ignoreBOM: true })
  const damaged = () => new Error('Damaged zip file')
  let e = n - ZIP_EOCD_LEN
  while (e >= 0 && v.getUint32(e, true) !== ZIP_EOCD) e--
  if (e < 0) throw new Error('Not a zip file')
  const count = v.getUint16(e + 10, true)
  let p = v.getUint32(e + 16, true)
  const M = new Map()
  for (let i = 0; i < count; i++) {
    if (p + ZIP_CDH_LEN > n) throw damaged()
    const nl = v.getUint16(p + 28, true), el = v.getUint16(p + 30, true), cl = v.getUint16(p + 32, true)
    const next = p + ZIP_CDH_LEN + nl + el + cl
    if (next > n) throw damaged()
    const rec = {
      m: v.getUint16(p + 10, true), cs: v.getUint32(p + 20, true), us: v.getUint32(p + 24, true),
      off: v.getUint32(p + 42, true),
    }
    // Traditional encryption keeps method 0 or 8: the bytes are ciphertext.
    if (v.getUint16(p + 8, true) & 1) rec.enc = true
    M.set(names.decode(b.subarray(p + ZIP_CDH_LEN, p + ZIP_CDH_LEN + nl)), rec)
    p = next
  }

  async function get(name) {
    const r = M.get(name)
    if (!r || r.enc || (r.m !== 0 && r.m !== 8)) return null
    if (r.off + ZIP_LFH_LEN > n) throw damaged()
    const start = r.off + ZIP_LFH_LEN + v.getUint16(r.off + 26, true) + v.getUint16(r.off + 28, true)
    if (start > n) throw damaged()
    const raw = b.subarray(start, Math.min(start + r.cs, n))
    if (r.m === 0) return raw.slice()
    if (r.us > ZIP_MAX_ENTRY) throw new Error('Zip entry too large')
    return inflate(raw, r.us)
  }

  async function text(name) {
    const bytes = await get(name)
    return bytes && new TextDecoder('utf-8').decode(bytes)
  }

  return { M, get, text }
}
