// Table import in headless Chromium and in the real program (WebKitGTK), side by
// side: readTable on a 10 000 × 10 workbook made by xlsxwriter, on a 10 MB CSV,
// and on hostile workbooks that must be refused (a reference past column XFD, a
// document type with entities, a part claiming more than 50 MB).
/* global readTable */
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { eachEngine } from './engines.mjs'
import { spread } from './figures.mjs'

const ROUNDS = 5
const tmp = mkdtempSync(join(tmpdir(), 'plumo-table-bench-'))
try {
  execFileSync('/usr/bin/python3', ['-c', String.raw`
import random, sys, zipfile, xlsxwriter
d = sys.argv[1]
rnd = random.Random(3)
w = xlsxwriter.Workbook(d + '/big.xlsx')
s = w.add_worksheet()
for r in range(10000):
    for c in range(10):
        s.write(r, c, rnd.random() * 1000 if c else 'label %d' % r)
w.close()
line = ','.join('"field %d"' % i if i % 3 == 0 else str(i * 1.5) for i in range(12)) + '\r\n'
open(d + '/big.csv', 'w').write(line * (10 * 1024 * 1024 // len(line)))
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
def book(name, sheet):
    with zipfile.ZipFile(d + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('xl/worksheets/sheet1.xml', sheet)
book('far.xlsx', '<worksheet ' + NS + '><sheetData><row><c r="XFDZZZZ1"><v>1</v></c></row></sheetData></worksheet>')
book('entities.xlsx', '<!DOCTYPE w [<!ENTITY a "aaaaaaaaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><worksheet ' + NS + '><sheetData/></worksheet>')
book('huge.xlsx', '<worksheet ' + NS + '>' + ' ' * (51 * 1024 * 1024) + '</worksheet>')
`, tmp])
  const files = ['big.xlsx', 'big.csv', 'far.xlsx', 'entities.xlsx', 'huge.xlsx']
  await eachEngine(async engine => {
    const page = await engine.open()
    console.log(engine.label + ':')
    for (const name of files) {
      const bytes = readFileSync(join(tmp, name))
      await page.put('bench', bytes)
      const r = await page.run(async (name, rounds) => {
        const times = []
        let what = ''
        for (let i = 0; i < rounds; i++) {
          const file = new File([window.bench], name)
          const t = performance.now()
          try {
            const rows = await readTable(file)
            what = `${rows.length} rows`
          } catch (e) {
            what = 'refused: ' + e.message
          }
          times.push(performance.now() - t)
        }
        return { times, what }
      }, name, ROUNDS)
      console.log(`  ${name.padEnd(14)} ${(bytes.length / 1e6).toFixed(1).padStart(5)} MB  ${spread(r.times)}  ${r.what}`)
    }
    await page.close()
  })
} finally {
  rmSync(tmp, { recursive: true, force: true })
}
