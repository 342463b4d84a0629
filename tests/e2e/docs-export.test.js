// Export in the real program: a note exported as PDF and DOCX through the
// export list and the system save dialog, judged by qpdf, pdftotext and python3-docx.
/* global db */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { join } from 'node:path'
import { startDesktop, waitUntil } from './harness.mjs'

const NOTE_HTML = '<h1>Courses</h1><div>Du <b>lait</b> &amp; du pain — αβγ</div><ul><li>un</li></ul>' +
  '<table class="tb"><tbody><tr><td>A</td><td>B</td></tr></tbody></table><p><br></p>'

describe('export', () => {
  let desktop, page
  before(async () => {
    desktop = await startDesktop({ portal: true })
    const app = await desktop.launch([])
    page = await app.connect()
    await page.waitForBoot()
    await page.run(html => {
      db.notes.push({ id: 'e2e', cat: db.cats[0].id, title: 'Liste été', html, ts: 1, cr: 1 })
      open('e2e')
    }, NOTE_HTML)
  })
  after(async () => { await desktop?.close() })

  it('exports the note as PDF and DOCX through the save dialog', async () => {
    for (const kind of ['pdf', 'docx']) {
      const target = join(desktop.home, 'Documents', 'export.' + kind)
      await page.run(k => {
        const sel = document.getElementById('exp')
        sel.value = k
        sel.dispatchEvent(new Event('change'))
      }, kind)
      const asked = await desktop.portal.next(v => v && v.dialog === 'save' && v.current_name === 'Liste ete.' + kind)
      assert.equal(asked.current_name, 'Liste ete.' + kind)
      desktop.portal.send('accept ' + target)
      await waitUntil(() => { try { return readFileSync(target).length > 0 } catch { return false } }, { what: kind + ' on disk' })
    }
    const pdf = join(desktop.home, 'Documents', 'export.pdf')
    await promisify(execFile)('qpdf', ['--check', pdf])
    const text = (await promisify(execFile)('pdftotext', [pdf, '-'])).stdout
    assert.match(text, /Liste été/)
    assert.match(text, /Courses/)
    const docx = (await promisify(execFile)('/usr/bin/python3', ['-c', `
import docx, sys, json
d = docx.Document(sys.argv[1])
print(json.dumps({'p': [p.text for p in d.paragraphs], 't': [[c.text for c in r.cells] for t in d.tables for r in t.rows]}))
`, join(desktop.home, 'Documents', 'export.docx')])).stdout
    const read = JSON.parse(docx)
    assert.ok(read.p.includes('Liste été'), JSON.stringify(read.p))
    assert.ok(read.p.includes('Du lait & du pain — αβγ'), JSON.stringify(read.p))
    assert.deepEqual(read.t, [['A', 'B']])
  })
})
