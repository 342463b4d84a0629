// Pictures put into a note: kept as they are when small, GIF or SVG, otherwise
// re-encoded as JPEG on white at most 1600 px wide.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
/* global readStore */
import { setup } from './harness.mjs'

const NOTE = { id: 'n1', cat: 'c0', title: 'Pictures', html: '<p>x</p>', ts: 1000, cr: 1000 }
const DB = { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], notes: [NOTE], todos: [] }

let h
before(async () => { h = await setup() })
after(() => h.close())

// Runs in the page: a picture file of exactly `size` bytes (padding after the
// image data, which decoders ignore). Kinds: 'png' noise with a transparent
// left band, 'jpeg' noise, 'gif' one pixel, 'svg', 'junk' bytes that decode to nothing.
async function makeFile({ kind, w, h, size, band = 0 }) {
  let bytes
  if (kind === 'png' || kind === 'jpeg') {
    const c = document.createElement('canvas')
    c.width = w
    c.height = h
    const g = c.getContext('2d')
    const d = g.createImageData(w, h)
    let s = 12345
    for (let i = 0; i < d.data.length; i++) { s = (s * 1103515245 + 12345) >>> 0; d.data[i] = s >>> 24 }
    for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) d.data[(y * w + x) * 4 + 3] = x < band ? 0 : 255
    g.putImageData(d, 0, 0)
    const blob = await new Promise(r => c.toBlob(r, 'image/' + kind, 0.95))
    bytes = new Uint8Array(await blob.arrayBuffer())
  } else if (kind === 'gif') {
    bytes = Uint8Array.from(atob('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=='), c => c.charCodeAt(0))
  } else if (kind === 'svg') {
    bytes = new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="red"/></svg>')
  } else {
    bytes = new Uint8Array(16).fill(7)
  }
  if (bytes.length > size) throw new Error(`${kind} fixture is ${bytes.length} bytes, over ${size}`)
  // Blanks after an SVG's closing tag keep it well-formed.
  const all = new Uint8Array(size).fill(kind === 'svg' ? 32 : 0)
  all.set(bytes)
  const type = { png: 'image/png', jpeg: 'image/jpeg', gif: 'image/gif', svg: 'image/svg+xml', junk: 'image/png' }[kind]
  return new File([all], 'pic.' + kind, { type })
}

// Pastes the file into the note and describes what arrived.
async function pastePic(page, spec) {
  return page.evaluate(async spec => {
    const file = await window.makeFile(spec)
    const original = await new Promise(r => { const f = new FileReader(); f.onload = () => r(f.result); f.readAsDataURL(file) })
    const ed = document.getElementById('ed')
    ed.innerHTML = '<p>x</p>'
    ed.focus()
    getSelection().collapse(ed.querySelector('p'), 1)
    const dt = new DataTransfer()
    dt.items.add(file)
    const ev = new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true })
    ed.dispatchEvent(ev)
    const end = Date.now() + 8000
    while (!ed.querySelector('img') && Date.now() < end) await new Promise(r => setTimeout(r, 20))
    await new Promise(r => setTimeout(r, 100))
    const img = ed.querySelector('img')
    if (!img) return { prevented: ev.defaultPrevented, none: true, html: ed.innerHTML }
    try { await img.decode() } catch (e) { return { error: e.message + ' ' + img.src.slice(0, 60) + ' ' + img.src.length } }
    const c = document.createElement('canvas')
    c.width = img.naturalWidth
    c.height = img.naturalHeight
    const g = c.getContext('2d')
    g.drawImage(img, 0, 0)
    const px = (x, y) => [...g.getImageData(x, y, 1, 1).data]
    return {
      prevented: ev.defaultPrevented,
      same: img.src === original,
      type: img.src.slice(0, img.src.indexOf(';')),
      w: img.naturalWidth, h: img.naturalHeight,
      left: px(2, 2), right: px(img.naturalWidth - 3, img.naturalHeight - 3),
    }
  }, spec)
}

async function openNote() {
  const page = await h.open({ storage: { plumo: DB } })
  await page.click('[data-n="n1"]')
  // Installed the way the harness injects scripts, so the page's policy allows it.
  await page.evaluate(`window.makeFile = ${makeFile}`)
  return page
}

async function storedMatches(page) {
  await page.waitForFunction(() =>
    JSON.parse(readStore('plumo')).notes[0].html === document.getElementById('ed').innerHTML, null, { timeout: 3000 })
}

describe('editor pictures', () => {
  it('keeps a 200000-byte PNG as it is, transparency included, from the picture button', async () => {
    const page = await openNote()
    const b64 = await page.evaluate(async () => {
      const f = await window.makeFile({ kind: 'png', w: 200, h: 240, size: 200000, band: 50 })
      const u = await new Promise(r => { const fr = new FileReader(); fr.onload = () => r(fr.result); fr.readAsDataURL(f) })
      return u.slice(u.indexOf(',') + 1)
    })
    await page.evaluate(() => getSelection().collapse(document.querySelector('#ed p'), 1))
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-c="img"]')])
    await chooser.setFiles({ name: 'clear.png', mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') })
    await page.waitForSelector('#ed img')
    const src = await page.$eval('#ed img', i => i.getAttribute('src'))
    assert.equal(src, 'data:image/png;base64,' + b64)
    const alpha = await page.$eval('#ed img', async i => {
      await i.decode()
      const c = document.createElement('canvas')
      c.width = i.naturalWidth
      c.height = i.naturalHeight
      c.getContext('2d').drawImage(i, 0, 0)
      return c.getContext('2d').getImageData(5, 5, 1, 1).data[3]
    })
    assert.equal(alpha, 0)
    await storedMatches(page)
  })

  const ROWS = [
    { name: 'a 2 MB PNG 1000 px wide becomes a 1000 px JPEG on white',
      spec: { kind: 'png', w: 1000, h: 490, size: 2000000, band: 100 },
      want: { type: 'data:image/jpeg', w: 1000, h: 490, whiteLeft: true } },
    { name: 'a 3000 by 1000 photo becomes 1600 by 533',
      spec: { kind: 'jpeg', w: 3000, h: 1000, size: 6000000 },
      want: { type: 'data:image/jpeg', w: 1600, h: 533 } },
    { name: 'a PNG of 350000 bytes is re-encoded though narrow',
      spec: { kind: 'png', w: 100, h: 100, size: 350000 },
      want: { type: 'data:image/jpeg', w: 100, h: 100 } },
    { name: 'a PNG one byte under the limit is kept',
      spec: { kind: 'png', w: 100, h: 100, size: 349999 },
      want: { same: true } },
    { name: 'a big GIF is kept', spec: { kind: 'gif', size: 500000 }, want: { same: true } },
    { name: 'a big SVG is kept', spec: { kind: 'svg', size: 400000 }, want: { same: true } },
  ]

  it('pastes pictures, downscaling the big ones', async () => {
    const page = await openNote()
    for (const row of ROWS) {
      const got = await pastePic(page, row.spec)
      assert.ok(!got.error, `${row.name}: ${got.error}`)
      assert.ok(got.prevented, row.name)
      assert.ok(!got.none, `${row.name}: nothing inserted`)
      if (row.want.same) {
        assert.ok(got.same, row.name)
        continue
      }
      assert.equal(got.type, row.want.type, row.name)
      assert.deepEqual([got.w, got.h], [row.want.w, row.want.h], row.name)
      if (row.want.whiteLeft) assert.ok(got.left.slice(0, 3).every(v => v >= 250), `${row.name}: ${got.left}`)
      await storedMatches(page)
    }
    assert.deepEqual(page.errors, [])
  })

  it('inserts nothing and says nothing for a picture that cannot be decoded', async () => {
    const page = await openNote()
    const got = await pastePic(page, { kind: 'junk', size: 400000 })
    assert.ok(got.prevented)
    assert.ok(got.none)
    assert.equal(got.html, '<p>x</p>')
    assert.equal(await page.$eval('#toast', t => t.hidden), true)
    assert.deepEqual(page.errors, [])
  })
})
