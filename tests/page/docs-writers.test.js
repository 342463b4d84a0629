// The DOCX and PDF writers, judged by programs no one here wrote: unzip,
// xmllint, python3-docx, pandoc, LibreOffice, qpdf, poppler's pdftotext,
// pdfimages and pdffonts, and PDF.js. The note holds every kind of block and
// the characters that broke earlier writers.
/* global docxBuild, pdfBuild, pdfExport, blocks, fromB64, toB64 */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { writeFileSync, readFileSync, mkdtempSync, rmSync } from 'node:fs'
import { execFileSync, spawnSync } from 'node:child_process'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setup, ROOT } from './harness.mjs'

const ENV = { ...process.env, LC_ALL: 'C.UTF-8', LANG: 'C.UTF-8' }
const PY = '/usr/bin/python3'
const run = (cmd, args, opts = {}) => execFileSync(cmd, args, { env: ENV, encoding: 'utf8', maxBuffer: 64 << 20, ...opts })

let env, page, tmp

// JPEG fixtures made by Pillow: RGB, grey, Adobe CMYK (stored inverted), and a wide one.
const PICS = [['rgb', 'RGB', 64, 48], ['grey', 'L', 40, 40], ['cmyk', 'CMYK', 30, 20], ['wide', 'RGB', 1600, 100]]
function makeJpegs() {
  const out = JSON.parse(run(PY, ['-c', `
import base64, io, json
from PIL import Image
out = {}
for name, mode, w, h in ${JSON.stringify(PICS)}:
    im = Image.new(mode, (w, h), {'RGB': (200, 40, 40), 'L': 128, 'CMYK': (0, 200, 200, 0)}[mode])
    b = io.BytesIO()
    im.save(b, 'JPEG', quality=90)
    out[name] = base64.b64encode(b.getvalue()).decode()
print(json.dumps(out))
`]))
  return Object.fromEntries(Object.entries(out).map(([k, v]) => [k, Buffer.from(v, 'base64')]))
}

const CAPS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'.repeat(4).slice(0, 90)
const TITLE = 'Cœur & “notes” <draft>'
// Blocks as the flattening gives them; `pic:` entries become image blocks in the page.
const NOTE = [
  { t: 'Chapter one', z: 18, b: 1 },
  { t: 'Section', z: 14, b: 1 },
  { t: 'Small heading', z: 12, b: 1 },
  { t: 'Centred line of text', al: 'center' },
  { t: 'Right-aligned words', al: 'right' },
  { t: 'Justified text that fills the line', al: 'justify' },
  { t: 'Le cœur a ses raisons — “citation” à 5 € ‰ ™ „ † Š Ž Ÿ Œ œ' },
  { t: 'function f() {\n\treturn 1\n}' },
  { t: 'Emoji 😀 end' },
  { t: 'Vertical\u000Btab and lone \uD800 surrogate' },
  { t: 'Accent typed as e\u0301 mark' },
  { t: CAPS },
  { t: '' },
  { tb: [['a1', 'b1'], ['a2', 'b2', 'c2'], []] },
  { tb: [[]] },
  { pic: 'rgb', dw: 300, al: '' },
  { pic: 'grey', dw: 40, al: 'c' },
  { pic: 'cmyk', dw: 30, al: 'r' },
  { pic: 'wide', dw: 800, al: '' },
  { t: 'The end (a\\b)' },
]

// Runs a writer in the page over blocks whose pictures are named fixtures.
async function build(writer, title, blocks, pics = {}) {
  const b64 = await page.evaluate(([writer, title, blocks, pics]) => {
    const made = blocks.map(b => b.pic
      ? { i: { w: pics[b.pic].w, h: pics[b.pic].h, b: fromB64(pics[b.pic].b), dw: b.dw, al: b.al } }
      : b)
    return toB64(writer === 'docx' ? docxBuild(title, made) : pdfBuild(title, made))
  }, [writer, title, blocks, pics])
  return Buffer.from(b64, 'base64')
}

let jpegs, picArgs
before(async () => {
  env = await setup()
  page = await env.open()
  await page.evaluate(() => {
    window.fromB64 = s => Uint8Array.from(atob(s), c => c.charCodeAt(0))
    window.toB64 = b => {
      let s = ''
      for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000))
      return btoa(s)
    }
  })
  tmp = mkdtempSync(join(tmpdir(), 'plumo-writers-'))
  jpegs = makeJpegs()
  picArgs = Object.fromEntries(PICS.map(([n, , w, h]) => [n, { w, h, b: jpegs[n].toString('base64') }]))
})
after(async () => {
  rmSync(tmp, { recursive: true, force: true })
  await env.close()
})

// What python3-docx reads: paragraphs (text, bold, size, alignment, picture widths) and table cells, in body order.
function readDocx(file) {
  return JSON.parse(run(PY, ['-c', `
import json, sys, docx, docx.table, docx.text.paragraph
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
body = []
for el in d.element.body.iterchildren():
    if el.tag == qn('w:p'):
        p = docx.text.paragraph.Paragraph(el, d)
        body.append({'p': p.text, 'bold': [r.bold for r in p.runs], 'size': [r.font.size and r.font.size.pt for r in p.runs],
                     'al': str(p.alignment) if p.alignment is not None else None,
                     'pics': [[int(i.get('cx')), int(i.get('cy'))] for i in el.iter(qn('wp:extent'))]})
    elif el.tag == qn('w:tbl'):
        t = docx.table.Table(el, d)
        body.append({'rows': [[docx.table._Cell(tc, t).text for tc in r._tr.tc_lst] for r in t.rows], 'grid': len(t.columns)})
print(json.dumps({'body': body, 'shapes': [[s.width, s.height] for s in d.inline_shapes],
                  'section': [d.sections[0].page_width, d.sections[0].page_height, d.sections[0].left_margin]}))
`, file]))
}

describe('docxBuild', () => {
  let file, got
  before(async () => {
    file = join(tmp, 'note.docx')
    writeFileSync(file, await build('docx', TITLE, NOTE, picArgs))
    got = readDocx(file)
  })

  it('is a zip that unzip tests clean, with the parts in order and valid XML in each', () => {
    const test = spawnSync('unzip', ['-t', file], { env: ENV, encoding: 'utf8' })
    assert.equal(test.status, 0, test.stdout + test.stderr)
    const names = run('unzip', ['-Z1', file]).trim().split('\n')
    assert.deepEqual(names, ['[Content_Types].xml', '_rels/.rels', 'word/_rels/document.xml.rels', 'word/document.xml',
      'word/media/image1.jpg', 'word/media/image2.jpg', 'word/media/image3.jpg', 'word/media/image4.jpg'])
    const dir = join(tmp, 'docx-parts')
    run('unzip', ['-q', '-o', file, '-d', dir])
    for (const n of names.filter(n => !n.endsWith('.jpg'))) {
      const lint = spawnSync('xmllint', ['--noout', join(dir, n)], { encoding: 'utf8' })
      assert.equal(lint.status, 0, n + ': ' + lint.stderr)
    }
    for (const [k, [n]] of PICS.entries()) assert.deepEqual(readFileSync(join(dir, `word/media/image${k + 1}.jpg`)), jpegs[n])
  })

  it('reads back in python3-docx with its text, weight, sizes, alignment and breaks', () => {
    const paras = got.body.filter(b => 'p' in b)
    const byText = t => paras.find(p => p.p === t) || assert.fail('no paragraph ' + JSON.stringify(t))
    assert.deepEqual(paras[0], { p: TITLE, bold: [true], size: [20], al: null, pics: [] })
    const cases = [
      ['Chapter one', true, 18, null], ['Section', true, 14, null], ['Small heading', true, 12, null],
      ['Centred line of text', null, null, 'CENTER (1)'], ['Right-aligned words', null, null, 'RIGHT (2)'],
      ['Justified text that fills the line', null, null, 'JUSTIFY (3)'],
      [NOTE[6].t, null, null, null],
      ['function f() {\n\treturn 1\n}', null, null, null],
      ['Emoji 😀 end', null, null, null],
      ['Verticaltab and lone \uFFFD surrogate', null, null, null],
      ['Accent typed as e\u0301 mark', null, null, null],
      [CAPS, null, null, null],
      ['The end (a\\b)', null, null, null],
    ]
    for (const [text, bold, size, al] of cases) {
      const p = byText(text)
      assert.deepEqual([p.bold[0], p.size[0], p.al], [bold, size, al], text)
    }
  })

  it('writes ragged table rows with a grid for the widest one, leaving out empty rows and tables', () => {
    const tables = got.body.filter(b => b.rows)
    assert.equal(tables.length, 1)
    assert.equal(tables[0].grid, 3)
    assert.deepEqual(tables[0].rows, [['a1', 'b1'], ['a2', 'b2', 'c2']])
    const after = got.body[got.body.indexOf(tables[0]) + 1]
    assert.equal(after.p, '')
  })

  it('sizes pictures from their displayed width, at most 600 px, keeping the aspect ratio', () => {
    const EMU = 9525
    assert.deepEqual(got.shapes, [
      [300 * EMU, 225 * EMU], [40 * EMU, 40 * EMU], [30 * EMU, 20 * EMU], [5715000, Math.round(600 * 100 / 1600 * EMU)],
    ])
    const pics = got.body.filter(b => b.pics && b.pics.length)
    assert.deepEqual(pics.map(p => p.al), [null, 'CENTER (1)', 'RIGHT (2)', null])
    assert.deepEqual(got.section, [11906 * 635, 16838 * 635, 1134 * 635])
  })

  it('gives pandoc and LibreOffice the same text', () => {
    const text = run('pandoc', ['-f', 'docx', '-t', 'plain', '--wrap=none', file])
    for (const s of ['Cœur & “notes” <draft>', 'Chapter one', 'Le cœur a ses raisons — “citation” à 5 €', 'return 1', 'a2', 'c2', 'The end (a\\b)']) {
      assert.ok(text.includes(s), `pandoc lacks ${s}:\n${text}`)
    }
    const profile = mkdtempSync(join(tmp, 'lo-'))
    const lo = spawnSync('soffice', ['-env:UserInstallation=file://' + profile, '--headless', '--convert-to', 'pdf', '--outdir', tmp, file],
      { env: { ...ENV, HOME: profile }, encoding: 'utf8', timeout: 240000 })
    assert.equal(lo.status, 0, lo.stderr)
    const pdf = run('pdftotext', [join(tmp, 'note.pdf'), '-'])
    for (const s of ['Chapter one', 'cœur a ses raisons', '“citation”', 'return 1', 'b2', 'The end']) assert.ok(pdf.includes(s), `LibreOffice PDF lacks ${s}`)
  })

  it('keeps the bare package for an empty note and escapes markup characters', async () => {
    const f = join(tmp, 'empty.docx')
    writeFileSync(f, await build('docx', 'a<b>&c', []))
    const doc = run('unzip', ['-p', f, 'word/document.xml'])
    assert.match(doc, /<w:body><w:p><w:pPr><\/w:pPr><w:r><w:rPr><w:b\/><w:sz w:val="40"\/><\/w:rPr><w:t xml:space="preserve">a&lt;b&gt;&amp;c<\/w:t><\/w:r><\/w:p><w:sectPr>/)
    assert.equal(run('unzip', ['-p', f, 'word/_rels/document.xml.rels']),
      '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"></Relationships>')
  })
})

// Words of a PDF with their boxes, by page, from pdftotext -bbox.
function pdfWords(file) {
  const html = run('pdftotext', ['-bbox', file, '-'])
  const pages = []
  for (const pg of html.split('<page ').slice(1)) {
    pages.push([...pg.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
      .map(m => ({ x0: +m[1], y0: +m[2], x1: +m[3], y1: +m[4], w: m[5] })))
  }
  return pages
}

// A line of words as pdftotext sets them: words sharing a baseline.
function lineOf(words, first) {
  const w = words.find(x => x.w === first) || assert.fail('no word ' + first)
  const line = words.filter(x => Math.abs(x.y1 - w.y1) < 0.5)
  return { x0: Math.min(...line.map(x => x.x0)), x1: Math.max(...line.map(x => x.x1)) }
}

describe('pdfBuild', () => {
  let file
  before(async () => {
    file = join(tmp, 'note.pdf')
    writeFileSync(file, await build('pdf', TITLE, NOTE, picArgs))
  })

  it('passes qpdf --check', () => {
    const r = spawnSync('qpdf', ['--check', file], { encoding: 'utf8' })
    assert.equal(r.status, 0, r.stdout + r.stderr)
  })

  it('gives pdftotext the note text, Windows-1252 punctuation included', () => {
    const text = run('pdftotext', [file, '-'])
    for (const s of ['Cœur & “notes” <draft>', 'Chapter one', 'Le cœur a ses raisons — “citation” à 5 € ‰ ™ „ † Š Ž Ÿ Œ œ',
      'function f() {', 'Accent typed as é mark', 'The end (a\\b)', 'Emoji ? end',
      'Vertical?tab and lone ? surrogate']) {
      assert.ok(text.includes(s), `pdftotext lacks ${s}:\n${text}`)
    }
    assert.match(text, /a2 +\| +b2 +\| +c2/)
  })

  it('keeps every word inside the margins and centres centred lines', () => {
    const pages = pdfWords(file)
    for (const words of pages) for (const w of words) assert.ok(w.x0 >= 49.9 && w.x1 <= 545.1, JSON.stringify(w))
    const all = pages.flat()
    const c = lineOf(all, 'Centred')
    assert.ok(Math.abs((c.x0 + c.x1) / 2 - 297.5) < 1, JSON.stringify(c))
    const r = lineOf(all, 'Right-aligned')
    assert.ok(Math.abs(r.x1 - 545) < 1, JSON.stringify(r))
    // 90 capitals at 11 pt are far wider than the line: wrapped, the first part nearly full.
    const caps = all.filter(w => /^[A-Z]{10,}$/.test(w.w))
    assert.equal(caps.length, 2)
    assert.ok(caps[0].x1 > 500, JSON.stringify(caps[0]))
    assert.equal(caps.map(w => w.w).join(''), CAPS)
    // The tab became four spaces: the code line is indented by their width (4 × 278 thousandths of 11 pt).
    assert.ok(Math.abs(lineOf(all, 'return').x0 - 50 - 12.232) < 0.5)
  })

  it('embeds each picture at its real size and colour space', () => {
    const list = run('pdfimages', ['-list', file]).trim().split('\n').slice(2).map(l => l.trim().split(/\s+/))
    assert.deepEqual(list.map(r => [r[3], r[4], r[5], r[6], r[8]]), [
      ['64', '48', 'rgb', '3', 'jpeg'], ['40', '40', 'gray', '1', 'jpeg'], ['30', '20', 'cmyk', '4', 'jpeg'], ['1600', '100', 'rgb', '3', 'jpeg'],
    ])
  })

  it('lists the two standard fonts', () => {
    const fonts = run('pdffonts', [file]).trim().split('\n').slice(2).map(l => l.split(/\s+/).slice(0, 3).join(' '))
    assert.deepEqual(fonts.sort(), ['Helvetica Type 1', 'Helvetica-Bold Type 1'])
  })

  it('opens every page in PDF.js', async () => {
    const pdfjs = await import(join(ROOT, 'node_modules/pdfjs-dist/legacy/build/pdf.mjs'))
    const doc = await pdfjs.getDocument({ data: new Uint8Array(readFileSync(file)), verbosity: 0 }).promise
    let text = ''
    for (let i = 1; i <= doc.numPages; i++) {
      const pg = await doc.getPage(i)
      assert.deepEqual(pg.view, [0, 0, 595, 842])
      text += (await pg.getTextContent()).items.map(x => x.str).join(' ')
      await pg.getOperatorList()
    }
    assert.ok(text.includes('Chapter one') && text.includes('The end'))
    await doc.destroy()
  })

  it('numbers objects as pictures first, then each page and its content', async () => {
    const f = join(tmp, 'layout.pdf')
    const tall = { pic: 'grey', dw: 400, al: '' }
    writeFileSync(f, await build('pdf', 'Layout', [{ pic: 'rgb', dw: 495, al: 'c' }, tall, { t: 'after' }], picArgs))
    assert.equal(spawnSync('qpdf', ['--check', f]).status, 0)
    // The grey square at 400 pt does not fit below the first picture: it starts page 2.
    const pages = run('qpdf', ['--show-pages', '--with-images', f])
    assert.equal(pages, ['page 1: 7 0 R', 'page 2: 9 0 R'].map((p, i) => p +
      '\n  images:\n    /Im1: 5 0 R, 64 x 48\n    /Im2: 6 0 R, 40 x 40\n  content:\n    ' + (8 + 2 * i) + ' 0 R\n').join(''))
    const words = pdfWords(f)
    assert.deepEqual(words.map(p => p.map(w => w.w)), [['Layout'], ['after']])
    const only = join(tmp, 'title.pdf')
    writeFileSync(only, await build('pdf', 'Only a title', []))
    assert.match(run('qpdf', ['--show-xref', only]), /^1\/0: .*\n(.*\n){4}6\/0: uncompressed; offset = \d+\n$/)
  })

  it('leaves one line of 14.85 pt for an empty paragraph', async () => {
    const f = join(tmp, 'gap.pdf')
    writeFileSync(f, await build('pdf', 'Gap', [{ t: 'one' }, { t: 'two' }, { t: '' }, { t: 'three' }]))
    const [words] = pdfWords(f)
    const y = w => words.find(x => x.w === w).y1
    // Positions print with one decimal: 14.85 shows as 14.8 or 14.9.
    assert.ok(Math.abs(y('two') - y('one') - 14.85) < 0.06)
    assert.ok(Math.abs(y('three') - y('two') - 2 * 14.85) < 0.06)
  })

  it('warns with the count of characters that print as "?"', async () => {
    const got = await page.evaluate(async () => {
      const bytes = await pdfExport('Titre 😀', [{ t: 'Ελληνικά\u0007' }, { tb: [['中文', 'ok']] }, { t: 'cœur €' }])
      return [bytes.length > 0, document.getElementById('toast').textContent]
    })
    assert.deepEqual(got, [true, '12 characters cannot be printed in the PDF and show as “?”.'])
  })
})

describe('from note markup to files', () => {
  it('writes what blocks flattens from the editing surface', async () => {
    const [docx, pdf] = await page.evaluate(async jpeg => {
      const ed = document.getElementById('ed')
      ed.innerHTML = '<h1>Big title</h1><p style="text-align:center">Centred cœur</p><pre>a\tb\nc</pre>' +
        '<table><tr><td>x1</td><td>y1</td></tr><tr><td>x2</td></tr></table>' +
        '<p><img src="data:image/jpeg;base64,' + jpeg + '" style="width:32px"></p>'
      const b = await blocks(ed)
      return [toB64(docxBuild('From markup', b)), toB64(pdfBuild('From markup', b))]
    }, jpegs.rgb.toString('base64'))
    const df = join(tmp, 'markup.docx'), pf = join(tmp, 'markup.pdf')
    writeFileSync(df, Buffer.from(docx, 'base64'))
    writeFileSync(pf, Buffer.from(pdf, 'base64'))
    const got = readDocx(df)
    const paras = got.body.filter(b => 'p' in b)
    assert.deepEqual(paras.slice(0, 4).map(p => [p.p, p.bold[0], p.size[0], p.al]), [
      ['From markup', true, 20, null], ['Big title', true, 18, null], ['Centred cœur', null, null, 'CENTER (1)'],
      ['a\tb\nc', null, null, null],
    ])
    assert.deepEqual(got.body.find(b => b.rows).rows, [['x1', 'y1'], ['x2']])
    assert.deepEqual(got.shapes, [[32 * 9525, 24 * 9525]])
    assert.equal(spawnSync('qpdf', ['--check', pf]).status, 0)
    const text = run('pdftotext', [pf, '-'])
    for (const s of ['Big title', 'Centred cœur', 'x1  |  y1'.replace(/ +/g, ' ')]) assert.ok(text.replace(/ +/g, ' ').includes(s), s)
    assert.deepEqual(run('pdfimages', ['-list', pf]).trim().split('\n').slice(2).map(l => l.trim().split(/\s+/).slice(3, 6)),
      [['64', '48', 'rgb']])
  })
})
