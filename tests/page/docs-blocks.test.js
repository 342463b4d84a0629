// Flattening a note into blocks for the document writers: kinds, styles,
// alignment, tables and pictures rasterised to JPEG (checked by decoding them
// again) or stored JPEGs handed over as they are, bad pictures, and a note changed
// while its pictures are rasterised.
/* global blocks, rast */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { setup } from './harness.mjs'

let h, page
before(async () => {
  h = await setup()
  page = await h.open({ storage: { plumo: { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'Work' }], todos: [],
    notes: [{ id: 'n1', cat: 'c0', title: 'Blocks', html: '<p>x</p>', ts: 1000, cr: 1000 }] } } })
  await page.click('[data-n="n1"]')
  // In the page: a PNG data URL of w by h, and blocks of markup put into the editing surface,
  // each picture described by the size and first pixel of its JPEG decoded again.
  await page.evaluate(`window.png = ${(w, h) => {
    const c = document.createElement('canvas')
    c.width = w
    c.height = h
    const g = c.getContext('2d')
    g.fillStyle = '#0000ff'
    g.fillRect(0, 0, w, h)
    return c.toDataURL('image/png')
  }}`)
  await page.evaluate(`window.flatten = ${async (html, raster) => {
    const ed = document.getElementById('ed')
    ed.innerHTML = html.replace(/PNG\((\d+),(\d+)\)/g, (m, w, h) => window.png(+w, +h))
    // Laid out as the user sees them before exporting.
    await Promise.all([...ed.querySelectorAll('img')].map(i => i.decode().catch(() => {})))
    const list = await blocks(ed, raster)
    const out = []
    for (const b of list) {
      if (!b.i) { out.push(b); continue }
      const { w, h, dw, al } = b.i
      const im = await createImageBitmap(new Blob([b.i.b], { type: 'image/jpeg' }))
      const c = new OffscreenCanvas(1, 1).getContext('2d')
      c.drawImage(im, 0, 0)
      out.push({ i: { w, h, dw: Math.round(dw), al, jpeg: [b.i.b[0], b.i.b[1]], decoded: [im.width, im.height],
        px: [...c.getImageData(0, 0, 1, 1).data.slice(0, 3)].map(v => Math.round(v / 32)) } })
    }
    return { out, lost: list.lost }
  }}`)
})
after(() => h.close())

const flatten = (html, raster = true) => page.evaluate(([a, b]) => window.flatten(a, b), [html, raster])
const pic = (w, h, dw, al = '') => ({ i: { w, h, dw, al, jpeg: [0xFF, 0xD8], decoded: [w, h], px: [0, 0, 8] } })
// A figure as the drawing editor saves it; its drawing fills the figure's width.
const FIG = '<figure class="fig" data-k="draw" data-j="{}" contenteditable="false"%AL%><svg xmlns="http://www.w3.org/2000/svg" ' +
  'width="300" height="150" viewBox="0 0 300 150" style="width: 100%; height: auto;"><rect width="300" height="150" fill="#0000ff">' +
  '</rect></svg></figure>'

describe('note flattening', () => {
  it('flattens a note of every kind of content', async () => {
    const html = [
      '<h1 style="text-align: center;">Réunion</h1>',
      '<div>Texte <b>gras</b>,\n   <i>plusieurs</i>   espaces&nbsp;&nbsp;gardés</div>',
      '<h2>Ελληνικά</h2><h3>Three</h3><h4>Four is inline</h4>',
      '<ul><li>un</li><li>deux<ol><li>x</li><li>y</li></ol></li></ul>',
      '<pre class="code">a  =  1\n  b</pre>',
      '<table class="tb"><thead><tr><th>H1</th><th>H2</th></tr></thead><tbody><tr><td>&nbsp;a <img src="PNG(4,4)"> </td>' +
        '<td><b>b</b></td><td>c</td></tr><tr><td>d</td></tr></tbody></table>',
      '<div style="text-align: center;"><img src="PNG(320,200)" style="width: 160px;"></div>',
      FIG.replace('%AL%', ' data-al="r" style="width: 150px;"'),
      '<p style="text-align: end;">Formula <span class="mf" data-tex="\\frac{a}{b}" contenteditable="false"><span>ab</span></span> inline.</p>',
      '<blockquote>Quote</blockquote><blockquote><div>Nested</div></blockquote>',
      '<div style="text-align: justify;">J</div><div style="text-align: start;">S</div><span style="text-align: right;">inline</span>',
      '<div><br></div><div>&nbsp;&nbsp;</div><div>&nbsp;<br></div><hr><script>no()</script><style>p{}</style>',
    ].join('')
    const { out, lost } = await flatten(html)
    assert.equal(lost, 0)
    assert.deepEqual(out, [
      { t: 'Réunion', z: 18, b: 1, al: 'center' },
      { t: 'Texte gras, plusieurs espaces  gardés' },
      { t: 'Ελληνικά', z: 14, b: 1 },
      { t: 'Three', z: 12, b: 1 },
      { t: 'Four is inline' },
      { t: '• un' }, { t: '• deux' }, { t: '1. x' }, { t: '2. y' },
      { t: 'a  =  1\n  b' },
      { tb: [['H1', 'H2'], ['a', 'b', 'c'], ['d']] },
      pic(320, 200, 160),
      pic(300, 150, 150, 'r'),
      { t: 'Formula $\\frac{a}{b}$ inline.', al: 'right' },
      { t: '“Quote”' }, { t: '“' }, { t: 'Nested' }, { t: '”' },
      { t: 'J', al: 'justify' }, { t: 'S', al: 'left' }, { t: 'inline' },
      { t: '' }, { t: ' ' },
    ])
  })

  it('keeps the cases writers rely on', async () => {
    const rows = [
      ['an empty paragraph is one empty line', '<div>a</div><div><br></div><div>b</div>', [{ t: 'a' }, { t: '' }, { t: 'b' }]],
      ['a heading keeps its size up to its first line break', '<h1>One<br>Two</h1>', [{ t: 'One', z: 18, b: 1 }, { t: 'Two' }]],
      ['a picture splits a list item; the marker stays with the first part', '<ol><li>a <img src="PNG(2,2)"> b</li></ol>',
        [{ t: '1. a' }, { t: '[image]' }, { t: 'b' }]],
      ['an ordered item counts element siblings', '<ol><div>x</div><li>two</li></ol>', [{ t: 'x' }, { t: '2. two' }]],
      ['a figure without a drawing', '<figure class="fig"><p>lost</p></figure>', [{ t: '[image]' }]],
      ['white space between inline elements', '<div> <b>a</b> \n <i>b</i> </div>', [{ t: 'a b' }]],
    ]
    for (const [name, html, want] of rows) {
      const { out } = await flatten(html, false)
      assert.deepEqual(out, want, name)
    }
  })

  it('rasterises bounded, aligned pictures and stands "[image]" for each one that fails', async () => {
    const html = [
      '<p style="text-align: center;"><img src="PNG(5000,100)"></p>',
      '<p><img src="data:image/png;base64,AAAA"></p>',
      '<svg xmlns="http://www.w3.org/2000/svg" width="9000" height="3000"><rect width="9000" height="3000" fill="#00f"></rect></svg>',
      FIG.replace('%AL%', ' data-al="c" style="width: 200px;"'),
      '<p><img src="/no-such-picture.png"></p>',
      FIG.replace('%AL%', ' data-al="x" style="width: 120px;"').replace(/<svg[^>]*>/, '<svg xmlns="http://www.w3.org/2000/svg">'),
      '<div data-al="c"><p><img src="PNG(3,3)" data-al="r"></p></div>',
    ].join('')
    const { out, lost } = await flatten(html)
    // Displayed widths, read the way a ruler on the screen would see them.
    const shown = await page.$$eval('#ed img, #ed svg', els => els.map(e => Math.round(e.getBoundingClientRect().width)))
    assert.equal(lost, 2)
    const unsized = out[5].i
    assert.deepEqual(out, [
      pic(4096, 82, shown[0]),
      { t: '[image]' },
      pic(4096, 1365, shown[2]),
      pic(300, 150, 200, 'c'),
      { t: '[image]' },
      // A drawing without a size: the engine's own default, or 600 by 400 where it gives none.
      pic(unsized.w, unsized.h, shown[5]),
      pic(3, 3, 3, 'r'),
    ])
    assert.ok(unsized.w === 600 ? unsized.h === 400 : unsized.w === 300 && unsized.h === 150, JSON.stringify(unsized))
  })

  it('describes the note as it was when the export began, whatever happens while pictures rasterise', async () => {
    const got = await page.evaluate(async () => {
      const ed = document.getElementById('ed')
      ed.innerHTML = '<h1>Before</h1><p><img src="' + window.png(1600, 1200) + '" style="width: 400px;"></p>' +
        '<table><tr><td>cell</td></tr></table><p data-al="c"><img src="' + window.png(800, 600) + '"></p><p>end</p>'
      await Promise.all([...ed.querySelectorAll('img')].map(i => i.decode()))
      const shown = ed.querySelectorAll('img')[1].getBoundingClientRect().width
      const pending = blocks(ed)
      // Typing, resizing, aligning and switching notes while the first picture is decoded.
      ed.querySelector('h1').textContent = 'After'
      ed.querySelector('img').style.width = '100px'
      ed.querySelector('[data-al]').dataset.al = 'r'
      ed.querySelector('td').textContent = 'changed'
      ed.querySelectorAll('img')[1].remove()
      ed.insertAdjacentHTML('beforeend', '<p>typed later</p>')
      const list = await pending
      return { shown, list: list.map(b => b.i ? { w: b.i.w, h: b.i.h, dw: b.i.dw, al: b.i.al } : b) }
    })
    assert.deepEqual(got.list, [
      { t: 'Before', z: 18, b: 1 },
      { w: 1600, h: 1200, dw: 400, al: '' },
      { tb: [['cell']] },
      { w: 800, h: 600, dw: got.shown, al: 'c' },
      { t: 'end' },
    ])
  })

  it('hands a stored JPEG over as it is, unless the engine shows it turned or in other colours', async () => {
    // JPEGs written by Pillow: kept byte for byte, or drawn again (a turned photo comes out upright).
    const made = JSON.parse(execFileSync('/usr/bin/python3', ['-c', `
import base64, io, json
from PIL import Image
def jpeg(mode, **kw):
    im = Image.new(mode, (40, 20), 'blue' if mode != 'CMYK' else (255, 255, 0, 0))
    out = io.BytesIO()
    im.save(out, 'JPEG', **kw)
    return base64.b64encode(out.getvalue()).decode()
turned = Image.Exif()
turned[0x0112] = 6
upright = Image.Exif()
upright[0x0112] = 1
print(json.dumps([
    ['baseline', jpeg('RGB'), True, [40, 20]],
    ['progressive', jpeg('RGB', progressive=True), True, [40, 20]],
    ['grey', jpeg('L'), True, [40, 20]],
    ['upright Exif', jpeg('RGB', exif=upright.tobytes()), True, [40, 20]],
    ['turned Exif', jpeg('RGB', exif=turned.tobytes()), False, [20, 40]],
    ['CMYK', jpeg('CMYK'), False, [40, 20]],
]))`]).toString())
    for (const [what, b64, kept, size] of made) {
      const got = await page.evaluate(async b64 => {
        const ed = document.getElementById('ed')
        ed.innerHTML = '<p><img src="data:image/jpeg;base64,' + b64 + '"></p>'
        await ed.querySelector('img').decode()
        const [b] = await blocks(ed)
        const sent = btoa(Array.from(b.i.b, c => String.fromCharCode(c)).join(''))
        return { same: sent === b64, size: [b.i.w, b.i.h], magic: [b.i.b[0], b.i.b[1]] }
      }, b64)
      assert.deepEqual(got, { same: kept, size, magic: [0xFF, 0xD8] }, what)
    }
  })

  it('rasterises one element with rast', async () => {
    const got = await page.evaluate(async () => {
      const ed = document.getElementById('ed')
      ed.innerHTML = '<p data-al="l"><img src="' + window.png(30, 20) + '" style="width: 15px"></p>'
      const r = await rast(ed.querySelector('img'))
      const bad = await rast(Object.assign(document.createElement('img'), { src: 'data:image/png;base64,AA' })).then(() => 'ok', e => e.message)
      return { w: r.w, h: r.h, dw: r.dw, al: r.al, magic: [r.b[0], r.b[1]], bad }
    })
    assert.deepEqual(got, { w: 30, h: 20, dw: 15, al: 'l', magic: [0xFF, 0xD8], bad: 'The picture could not be loaded' })
  })
})
