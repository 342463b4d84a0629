// Tables and object handles in the real program: a table made through the dialog,
// a column dragged wider and a picture resized by its handle, with real pointer
// input, are all there after Quit and a new start.
import { describe, it, before, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
/* global newNote, x */
import { startDesktop, waitUntil } from './harness.mjs'

const PIC = 'data:image/svg+xml;base64,' + Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" width="300" height="150">' +
  '<rect width="300" height="150" fill="#4f46e5"/></svg>').toString('base64')

async function started(desktop) {
  const app = await desktop.launch([])
  const page = await app.connect()
  await page.waitForBoot()
  return { app, page }
}

// A press at (x0, y0), a move to (x1, y1) in steps, and a release, as WebDriver pointer input.
function drag(page, [x0, y0], [x1, y1]) {
  const at = (x, y, duration = 0) => ({ type: 'pointerMove', duration, x: Math.round(x), y: Math.round(y), origin: 'viewport' })
  return page.send('POST', `/session/${page.sid}/actions`, {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [at(x0, y0), { type: 'pointerDown', button: 0 }, at((x0 + x1) / 2, (y0 + y1) / 2, 50), at(x1, y1, 50),
        { type: 'pointerUp', button: 0 }],
    }],
  })
}

function click(page, [x0, y0]) {
  return page.send('POST', `/session/${page.sid}/actions`, {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', duration: 0, x: Math.round(x0), y: Math.round(y0), origin: 'viewport' },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
    }],
  })
}

const box = (page, sel) => page.run(sel => {
  const r = document.querySelector(sel).getBoundingClientRect()
  return [r.left, r.top, r.right, r.bottom, r.width]
}, sel)

describe('tables and object handles on the real program', () => {
  let desktop
  before(async () => { desktop = await startDesktop() })
  after(async () => { await desktop?.close() })
  afterEach(async () => { await desktop?.stopApps() })

  it('keeps a dialog-made table, a dragged column and a resized picture across Quit and a new start', async () => {
    const first = await started(desktop)
    const page = first.page
    await page.run(() => {
      newNote()
      const ed = document.getElementById('ed')
      ed.focus()
      document.execCommand('insertText', false, 'Above')
      document.execCommand('insertParagraph')
    })
    await page.run(() => document.querySelector('[data-e="table"]').click())
    await page.run(() => {
      document.querySelector('#dlg input[data-n="r"]').value = '4'
      document.querySelector('#dlg input[data-n="c"]').value = '2'
      document.querySelector('#dlg button.pri').click()
    })
    const made = await page.run(() => [...document.querySelector('#ed table.tb').rows].map(r => r.cells.length))
    assert.deepEqual(made, [2, 2, 2, 2])

    const [, top, right, bottom, width] = await box(page, '#ed table.tb td')
    await drag(page, [right - 2, (top + bottom) / 2], [right + 78, (top + bottom) / 2])
    const widths = await waitUntil(async () => {
      const w = await page.run(() => [...document.querySelector('#ed table.tb').rows].map(r => r.cells[0].style.width))
      return w[0] && w
    }, { what: 'the dragged column width' })
    const px = parseFloat(widths[0])
    assert.deepEqual(widths, Array(4).fill(widths[0]))
    assert.ok(px > width, `wider than ${width}: ${px}`)

    await page.run(url => {
      const ed = document.getElementById('ed')
      const r = document.createRange()
      r.selectNodeContents(ed)
      r.collapse(false)
      getSelection().removeAllRanges()
      getSelection().addRange(r)
      x('insertImage', url)
    }, PIC)
    // The picture decodes on its own time: its size is known only then.
    await waitUntil(() => page.run(() => document.querySelector('#ed img')?.complete && document.querySelector('#ed img').naturalWidth > 0),
      { what: 'the picture to decode' })
    const img = await box(page, '#ed img')
    await click(page, [(img[0] + img[2]) / 2, (img[1] + img[3]) / 2])
    await waitUntil(() => page.run(() => !document.getElementById('ob').hidden), { what: 'the overlay' })
    const oh = await box(page, '#oh')
    await drag(page, [oh[0] + 6, oh[1] + 6], [oh[0] - 94, oh[1] + 6])
    const picW = await waitUntil(() => page.run(() => document.querySelector('#ed img').style.width), { what: 'the picture width' })
    assert.ok(Math.abs(parseFloat(picW) - (img[4] - 100)) <= 1, `about 100 px narrower than ${img[4]}: ${picW}`)

    const shown = await page.run(() => document.getElementById('ed').innerHTML)
    assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
    assert.deepEqual(await first.app.exited, { code: 0, signal: null })

    const again = await started(desktop)
    await again.page.run(() => document.querySelector('[data-n]').click())
    assert.equal(await again.page.run(() => document.getElementById('ed').innerHTML), shown)
    const after = await again.page.run(() => ({
      rows: [...document.querySelector('#ed table.tb').rows].map(r => r.cells[0].style.width),
      pic: document.querySelector('#ed img').getBoundingClientRect().width,
    }))
    assert.deepEqual(after.rows, widths)
    assert.equal(after.pic, parseFloat(picW))
    assert.deepEqual(await desktop.clickTray('Quit'), { clicked: 'Quit' })
  })
})
