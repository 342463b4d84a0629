// PDF export of text beyond Windows-1252 in the real program: the host subsets
// DejaVu Sans through `font_subset` and the page embeds it. Judged by qpdf,
// poppler's pdftotext and pdffonts.
/* global pdfExport, pdfBuild */
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { writeFileSync, mkdtempSync, rmSync } from 'node:fs'
import { execFileSync, spawnSync } from 'node:child_process'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { startDesktop } from './harness.mjs'

const ENV = { ...process.env, LC_ALL: 'C.UTF-8', LANG: 'C.UTF-8' }
const run = (cmd, args) => execFileSync(cmd, args, { env: ENV, encoding: 'utf8' })

const TITLE = 'Πολύγλωσσο σημείωμα'
const NOTE = [
  { t: 'Ελληνικά', z: 14, b: 1 },
  { t: 'Η γρήγορη καφέ αλεπού πηδά πάνω από τον τεμπέλη σκύλο, ξανά και ξανά, ώσπου να κουραστεί εντελώς.' },
  { t: 'Русский', z: 14, b: 1 },
  { t: 'Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний.' },
  { t: 'Polski: Zażółć gęślą jaźń', b: 1 },
  { t: 'Pchnąć w tę łódź jeża lub ośm skrzyń fig. Mężny bądź, chroń pułk twój i sześć flag.', al: 'center' },
  { t: 'Tiếng Việt: Tôi có thể ăn thủy tinh mà không hại gì.', b: 1 },
  { t: 'Trăm năm trong cõi người ta, chữ tài chữ mệnh khéo là ghét nhau.', al: 'right' },
]
const FRENCH = [{ t: 'Le cœur a ses raisons que la raison ne connaît point — « Pascal »' }, { t: 'Deuxième ligne', al: 'center' }]

describe('PDF export of every script', () => {
  let desktop, page, tmp
  // Runs pdfExport (and, for comparison, pdfBuild without embedded fonts) in the program.
  const exportPdf = async (title, blocks) => {
    const r = await page.run(async (title, blocks) => {
      const b64 = b => { let s = ''; for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000)); return btoa(s) }
      document.getElementById('toast').textContent = ''
      const bytes = await pdfExport(title, blocks)
      return { pdf: b64(bytes), plain: b64(pdfBuild(title, blocks)), toast: document.getElementById('toast').textContent }
    }, title, blocks)
    return { pdf: Buffer.from(r.pdf, 'base64'), plain: Buffer.from(r.plain, 'base64'), toast: r.toast }
  }

  before(async () => {
    tmp = mkdtempSync(join(tmpdir(), 'plumo-pdf-fonts-'))
    desktop = await startDesktop()
    const app = await desktop.launch([])
    page = await app.connect()
    await page.waitForBoot()
  })
  after(async () => {
    await desktop?.close()
    rmSync(tmp, { recursive: true, force: true })
  })

  it('prints Greek, Cyrillic, Polish and Vietnamese with embedded subsets that copy back', async () => {
    const { pdf, toast } = await exportPdf(TITLE, NOTE)
    const file = join(tmp, 'scripts.pdf')
    writeFileSync(file, pdf)
    const check = spawnSync('qpdf', ['--check', file], { encoding: 'utf8' })
    assert.equal(check.status, 0, check.stdout + check.stderr)
    assert.equal(toast, '')
    assert.ok(pdf.length < 100 * 1024, `${pdf.length} bytes`)

    // Each line as typed; pdftotext joins the lines of a wrapped paragraph with line feeds.
    const text = run('pdftotext', [file, '-']).replace(/\f/g, '').trim().split('\n').filter(Boolean)
    const typed = [TITLE, ...NOTE.map(b => b.t)]
    assert.deepEqual(text.join(' '), typed.join(' '))

    const fonts = run('pdffonts', [file]).trim().split('\n').slice(2).map(l => l.split(/\s+/))
    const embedded = fonts.filter(f => f[0].includes('+')).map(f => [f[0].replace(/^[A-Z]{6}\+/, ''), f.slice(1).join(' ')])
    assert.deepEqual(embedded.sort(), [
      ['DejaVuSans', 'CID TrueType Identity-H yes yes yes ' + embedded[0][1].split(' ').slice(-2).join(' ')],
      ['DejaVuSans-Bold', 'CID TrueType Identity-H yes yes yes ' + embedded[1][1].split(' ').slice(-2).join(' ')],
    ].sort())
    for (const f of fonts.filter(f => f[0].includes('+'))) assert.match(f[0], /^[A-Z]{6}\+DejaVuSans/)

    const words = [...run('pdftotext', ['-bbox', file, '-']).matchAll(/<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)"/g)]
    assert.ok(words.length > 50)
    for (const [, x0, x1] of words) assert.ok(+x0 >= 49.9 && +x1 <= 545.1, `${x0} ${x1}`)
  })

  it('leaves a note in Windows-1252 with the two standard fonts, byte for byte as before', async () => {
    const { pdf, plain, toast } = await exportPdf('Cœur', FRENCH)
    assert.deepEqual(pdf, plain)
    assert.equal(toast, '')
    const file = join(tmp, 'french.pdf')
    writeFileSync(file, pdf)
    const fonts = run('pdffonts', [file]).trim().split('\n').slice(2).map(l => l.split(/\s+/)[0])
    assert.deepEqual(fonts.sort(), ['Helvetica', 'Helvetica-Bold'])
  })

  it('still prints "?" for what the font lacks, and says how many', async () => {
    const { pdf, toast } = await exportPdf('Mixte', [{ t: 'ωμέγα 中文 and 🦄' }])
    const file = join(tmp, 'mixed.pdf')
    writeFileSync(file, pdf)
    assert.equal(spawnSync('qpdf', ['--check', file]).status, 0)
    assert.match(run('pdftotext', [file, '-']), /ωμέγα \?\? and \?/)
    assert.equal(toast, '3 characters cannot be printed in the PDF and show as “?”.')
  })
})
