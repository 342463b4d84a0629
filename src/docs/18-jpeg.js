// JPEG pictures as stored: their frame header, their Exif turn, and whether their
// own bytes can stand for them in an exported document.

// Reads the frame header of a JPEG: {w, h, cs, invert, sof} or null when it cannot be read.
function jpegInfo(b) {
  const n = b.length
  if (n < 4 || b[0] !== 0xFF || b[1] !== 0xD8) return null
  let p = 2, adobe = false
  while (p + 4 <= n) {
    if (b[p] !== 0xFF) return null
    const m = b[p + 1]
    if (m === 0xFF) { p++; continue }
    if (m === 0x01 || (m >= 0xD0 && m <= 0xD7)) { p += 2; continue }
    if (m === 0xD9 || m === 0xDA) return null
    const len = b[p + 2] << 8 | b[p + 3]
    if (len < 2 || p + 2 + len > n) return null
    if (m === 0xEE && len >= 7 && String.fromCharCode(...b.subarray(p + 4, p + 9)) === 'Adobe') adobe = true
    // Frame headers: every SOFn except DHT (C4), JPG (C8) and DAC (CC).
    if (m >= 0xC0 && m <= 0xCF && m !== 0xC4 && m !== 0xC8 && m !== 0xCC) {
      if (len < 8) return null
      const h = b[p + 5] << 8 | b[p + 6], w = b[p + 7] << 8 | b[p + 8], nc = b[p + 9]
      const cs = { 1: 'DeviceGray', 3: 'DeviceRGB', 4: 'DeviceCMYK' }[nc]
      if (!w || !h || !cs || b[p + 4] !== 8) return null
      // Adobe's CMYK JPEGs store the inks inverted.
      return { w, h, cs, invert: nc === 4 && adobe, sof: m }
    }
    p += 2 + len
  }
  return null
}

// The Exif orientation of a JPEG: 1 without one, 0 when its segments cannot be read.
function jpegTurn(b) {
  const n = b.length
  let p = 2
  while (p + 4 <= n && b[p] === 0xFF) {
    const m = b[p + 1], len = b[p + 2] << 8 | b[p + 3]
    if (m === 0xDA || m === 0xD9 || len < 2 || p + 2 + len > n) break
    const end = p + 2 + len, t = p + 10
    if (m === 0xE1 && len >= 16 && String.fromCharCode(...b.subarray(p + 4, p + 10)) === 'Exif\0\0') {
      const le = b[t] === 0x49 && b[t + 1] === 0x49
      if (!le && !(b[t] === 0x4D && b[t + 1] === 0x4D)) return 0
      const u16 = o => le ? b[o] | b[o + 1] << 8 : b[o] << 8 | b[o + 1]
      const ifd = t + (le ? (b[t + 4] | b[t + 5] << 8 | b[t + 6] << 16 | b[t + 7] << 24) >>> 0
        : (b[t + 4] << 24 | b[t + 5] << 16 | b[t + 6] << 8 | b[t + 7]) >>> 0)
      if (ifd + 2 > end) return 0
      for (let i = 0, e = ifd + 2; i < u16(ifd) && e + 12 <= end; i++, e += 12) {
        if (u16(e) === 0x0112) return u16(e + 8)
      }
      return 1
    }
    p = end
  }
  return 1
}

// A stored JPEG the engine shows as it is (upright, colour, within the size cap) is handed
// to the writers byte for byte: drawing and encoding it again costs time and quality.
function keptJpeg(p, im) {
  const m = /^data:image\/jpe?g;base64,/i.exec(p.src)
  if (!m) return null
  let bin
  try { bin = atob(p.src.slice(m[0].length)) } catch { return null }
  const b = new Uint8Array(bin.length)
  for (let i = 0; i < bin.length; i++) b[i] = bin.charCodeAt(i)
  const info = jpegInfo(b)
  // Huffman-coded frames only (baseline, extended, progressive): what every reader decodes.
  if (!info || info.sof > 0xC2 || info.cs === 'DeviceCMYK' || info.w !== im.naturalWidth || info.h !== im.naturalHeight) return null
  if (Math.max(info.w, info.h) > RAST_MAX || jpegTurn(b) !== 1) return null
  return { w: info.w, h: info.h, b, dw: p.dw || info.w, al: p.al }
}
