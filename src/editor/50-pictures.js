// Pictures inserted, pasted or dropped into a note, downscaled before they are stored.

// Pictures are stored inline in the database, so big ones are re-encoded.
const PIC_MAX = 350000
const PIC_W = 1600

function readDataUrl(file) {
  return new Promise((resolve, reject) => {
    const r = new FileReader()
    r.onload = () => resolve(r.result)
    r.onerror = () => reject(r.error)
    r.readAsDataURL(file)
  })
}

// The JPEG data URL of a picture at most PIC_W wide on white, or null when it cannot be decoded.
async function shrinkPic(url) {
  const im = new Image()
  im.src = url
  try {
    await im.decode()
  } catch {
    return null
  }
  const k = Math.min(1, PIC_W / im.naturalWidth)
  const w = Math.trunc(im.naturalWidth * k), h = Math.trunc(im.naturalHeight * k)
  if (!w || !h) return null
  const c = document.createElement('canvas')
  c.width = w
  c.height = h
  const g = c.getContext('2d')
  g.fillStyle = '#fff'
  g.fillRect(0, 0, w, h)
  g.drawImage(im, 0, 0, w, h)
  return c.toDataURL('image/jpeg', 0.85)
}

async function img(file) {
  const id = cur
  if (!id) return
  let url
  try {
    url = await readDataUrl(file)
  } catch {
    return
  }
  if (file.size >= PIC_MAX && file.type !== 'image/gif' && file.type !== 'image/svg+xml') url = await shrinkPic(url)
  // The reading and decoding are asynchronous: the note may have been closed or changed meanwhile.
  if (url && cur === id) x('insertImage', url)
}
