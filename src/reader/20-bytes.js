// ---- Reading book files ----

// Formats by their first bytes; the extension only decides when none matches.
const MAGIC = [
  ['pdf', 0, '%PDF-'],
  ['epub', 0, 'PK\x03\x04'],
  ['mobi', 60, 'BOOKMOBI'],
  ['mobi', 60, 'TEXtREAd'],
]

function sniff(bytes) {
  for (const [kind, at, sig] of MAGIC) {
    if (bytes.length < at + sig.length) continue
    let ok = true
    for (let i = 0; i < sig.length && ok; i++) ok = bytes[at + i] === sig.charCodeAt(i)
    if (ok) return kind
  }
  return null
}

async function readBook(path) {
  if (!TR) throw t('nohost')
  let buf
  try {
    buf = await TR.invoke('read_file', { path })
  } catch (e) {
    gone.add(path)
    throw e
  }
  gone.delete(path)
  return new Uint8Array(buf)
}

// One bounds-checked view over [start, end) of a byte array. Every read outside
// it fails with the damaged-book text instead of reading garbage or undefined.
function makeReader(bytes, start = 0, end = bytes.length) {
  if (start < 0 || end > bytes.length || start > end) throw damaged()
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.length)
  const at = (off, size) => {
    if (!Number.isInteger(off) || off < 0 || start + off + size > end) throw damaged()
    return start + off
  }
  return {
    start, end, length: end - start,
    u8: off => v.getUint8(at(off, 1)),
    u16: off => v.getUint16(at(off, 2)),
    u32: off => v.getUint32(at(off, 4)),
    ascii: (off, size) => String.fromCharCode(...bytes.subarray(at(off, size), start + off + size)),
    bytes: (off, size) => bytes.subarray(at(off, size), start + off + size),
    has: (off, size) => off >= 0 && start + off + size <= end,
  }
}

// Reads a header laid out as a table {name: [offset, size, kind]}: kinds 'u'
// (big-endian unsigned, 1, 2 or 4 bytes) and 'a' (ASCII text).
function readFields(r, table) {
  const out = {}
  for (const [name, [off, size, kind = 'u']] of Object.entries(table)) {
    if (kind === 'a') out[name] = r.ascii(off, size)
    else out[name] = size === 1 ? r.u8(off) : size === 2 ? r.u16(off) : r.u32(off)
  }
  return out
}

// Long loops hand the thread back now and then so the window stays responsive.
function makeSlicer(budget = 30) {
  let since = performance.now()
  return async () => {
    if (performance.now() - since < budget) return
    await nextTurn()
    since = performance.now()
  }
}

// Picture bytes carry their own type; object URLs need it to show (an untyped SVG never does).
function imageType(b) {
  if (b[0] === 0xFF && b[1] === 0xD8) return 'image/jpeg'
  if (b[0] === 0x89 && b[1] === 0x50) return 'image/png'
  if (b[0] === 0x47 && b[1] === 0x49) return 'image/gif'
  if (b[0] === 0x42 && b[1] === 0x4D) return 'image/bmp'
  if (b[8] === 0x57 && b[9] === 0x45 && b[10] === 0x42 && b[11] === 0x50) return 'image/webp'
  return ''
}
