// Table import: workbooks made by LibreOffice, openpyxl and xlsxwriter read cell
// for cell as openpyxl reads them; delimited text as Python's csv module splits
// it; hostile workbooks refused with a clear error.
import { describe, it, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
/* global readTable, csvParse, db */
import { setup } from './harness.mjs'

const tmp = mkdtempSync(join(tmpdir(), 'plumo-table-import-'))
const py = (code, ...args) => execFileSync('/usr/bin/python3', ['-c', code, ...args], { encoding: 'utf8' })

// Workbooks by the tools, then a few edited by hand from a tool's output for what
// the tools never write (inline strings, phonetic runs, cells without references).
const MAKE = String.raw`
import datetime, sys, zipfile, re
import openpyxl, xlsxwriter
d = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = 'First'
ws.append(['', 'Sales', 'Costs'])
ws.append(['Jan', 12, 8.5])
ws.append(['Feb', -3, None])
ws['A6'] = 'after a gap'
ws['D6'] = True
ws['B7'] = datetime.datetime(2024, 3, 5)
ws['C8'] = 'x' * 300
ws['E9'] = 'Ünïcødé “quotes” & <tags>'
wb.create_sheet('Second').append(['other', 'sheet'])
wb.save(d + '/openpyxl.xlsx')

w = xlsxwriter.Workbook(d + '/xlsxwriter.xlsx')
s = w.add_worksheet()
bold = w.add_format({'bold': True})
s.write_rich_string('A1', 'plain ', bold, 'bold', ' tail')
s.write('B1', 3.25)
s.write('A3', 'shared')
s.write('C3', 'shared')
s.write_datetime('D3', datetime.datetime(2020, 1, 31), w.add_format({'num_format': 'yyyy-mm-dd'}))
s.write_boolean('E3', False)
w.add_worksheet().write('A1', 'second sheet')
w.close()

def edit(src, dst, fix):
    zin = zipfile.ZipFile(src)
    with zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in zin.infolist():
            data = zin.read(i.filename)
            z.writestr(i.filename, fix(i.filename, data.decode()) if i.filename.endswith('.xml') else data)

def handmade(name, text):
    if name == 'xl/worksheets/sheet1.xml':
        text = re.sub(r'<sheetData>.*</sheetData>', '<sheetData>'
            '<row r="1"><c r="A1" t="inlineStr"><is><t>inline</t></is></c><c t="inlineStr"><is><r><t>run </t></r><r><t>two</t></r></is></c>'
            '<c><v>7</v></c><c r="F1" t="s"><v>0</v></c></row>'
            '<row r="2"><c r="B2" t="s"><v>1</v></c><c r="B2" t="str"><v>later</v></c></row>'
            '</sheetData>', text, flags=re.S)
    if name == 'xl/worksheets/sheet2.xml':
        text = re.sub(r'<sheetData>.*</sheetData>', '<sheetData/>', text, flags=re.S)
    if name == 'xl/sharedStrings.xml':
        text = re.sub(r'<sst [^>]*>.*</sst>', '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">'
            '<si><t>東京</t><rPh sb="0" eb="2"><t>トウキョウ</t></rPh></si><si><r><t>a</t></r><r><t>b</t></r></si></sst>', text, flags=re.S)
    return text
edit(d + '/xlsxwriter.xlsx', d + '/handmade.xlsx', handmade)
`

// openpyxl's reading of the first sheet, rows with no value dropped and each row
// cut after its last value; numbers, dates (as serials) and booleans as numbers.
const ORACLE = String.raw`
import datetime, json, sys, openpyxl
from openpyxl.utils.datetime import to_excel
ws = openpyxl.load_workbook(sys.argv[1], data_only=True).worksheets[0]
out = []
for row in ws.iter_rows(values_only=True):
    vals = []
    for v in row:
        if isinstance(v, bool): vals.append(int(v))
        elif isinstance(v, (datetime.datetime, datetime.date)): vals.append(float(to_excel(v)))
        elif v is None: vals.append('')
        else: vals.append(v)
    while vals and vals[-1] == '': vals.pop()
    if vals: out.append(vals)
print(json.dumps(out))
`

const NOTE = { lang: 'en', theme: 'light', tour: 1, cats: [{ id: 'c0', name: 'W' }], notes: [], todos: [] }

let h, page
before(async () => {
  py(MAKE, tmp)
  // LibreOffice Calc converts a CSV of its own reading into a workbook.
  writeFileSync(join(tmp, 'calc.csv'), 'name,qty,price\r\n"Smith, J",3,1.5\r\n,,\r\nÉlodie,-7,1e3\r\n')
  execFileSync('soffice', [`-env:UserInstallation=file://${tmp}/lo`, '--headless', '--convert-to', 'xlsx', '--outdir', tmp,
    join(tmp, 'calc.csv')], { stdio: 'ignore', timeout: 180000 })
  h = await setup()
  page = await h.open({ storage: { plumo: NOTE } })
})
after(async () => {
  await h?.close()
  rmSync(tmp, { recursive: true, force: true })
})

// readTable in the page on the file's bytes under a name; {rows, cut} or {error}.
function read(name, bytes) {
  return page.evaluate(async ([name, b64]) => {
    const bytes = Uint8Array.from(atob(b64), c => c.charCodeAt(0))
    try {
      const rows = await readTable(new File([bytes], name))
      return { rows, cut: !!rows.cut }
    } catch (e) {
      return { error: e.message }
    }
  }, [name, Buffer.from(bytes).toString('base64')])
}

function agree(ours, oracle) {
  assert.equal(ours.length, oracle.length, 'rows')
  oracle.forEach((row, r) => {
    assert.equal(ours[r].length, row.length, `row ${r}: ${JSON.stringify(ours[r])}`)
    row.forEach((v, c) => {
      if (typeof v === 'number') assert.ok(Math.abs(Number(ours[r][c]) - v) < 1e-9, `(${r}, ${c}): ${ours[r][c]} against ${v}`)
      else assert.equal(ours[r][c], v, `(${r}, ${c})`)
    })
  })
}

describe('workbooks', () => {
  for (const name of ['openpyxl.xlsx', 'xlsxwriter.xlsx', 'handmade.xlsx', 'calc.xlsx']) {
    it(`reads ${name} as openpyxl does`, async () => {
      const file = join(tmp, name)
      const oracle = JSON.parse(py(ORACLE, file))
      const got = await read(name.toUpperCase(), readFileSync(file))
      assert.equal(got.error, undefined)
      agree(got.rows, oracle)
    })
  }

  it('joins rich text runs, skips phonetic runs, places cells without references and keeps the later of two', async () => {
    const got = await read('handmade.xlsx', readFileSync(join(tmp, 'handmade.xlsx')))
    assert.deepEqual(got.rows, [['inline', 'run two', '7', '', '', '東京'], ['', 'later']])
    const calc = await read('calc.xlsx', readFileSync(join(tmp, 'calc.xlsx')))
    assert.deepEqual(calc.rows[1], ['Smith, J', '3', '1.5'])
  })

  it('reads the first sheet part in text order, whatever the workbook lists', async () => {
    const names = py(String.raw`
import sys, zipfile
d = sys.argv[1]
for name, sheets in (('ten', ['sheet1', 'sheet2', 'sheet10']), ('two', ['sheet2', 'sheet10'])):
    with zipfile.ZipFile(d + '/' + name + '.xlsx', 'w') as z:
        for s in sheets:
            z.writestr('xl/worksheets/' + s + '.xml', '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                '<sheetData><row r="1"><c r="C1" t="inlineStr"><is><t>' + s + '</t></is></c></row></sheetData></worksheet>')
print('ok')`, tmp)
    assert.equal(names.trim(), 'ok')
    assert.deepEqual((await read('ten.xlsx', readFileSync(join(tmp, 'ten.xlsx')))).rows, [['', '', 'sheet1']])
    assert.deepEqual((await read('two.xlsx', readFileSync(join(tmp, 'two.xlsx')))).rows, [['', '', 'sheet10']])
  })

  it('reads the markup forms a spreadsheet may write: prefixes, CDATA, references, quotes, comments', async () => {
    const CASES = [
      ['prefixed', '<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>p</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>', [['p']]],
      ['CDATA and references', '<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t><![CDATA[a<b]]>&amp;&#x263A;&#65;&lt;</t></is></c></row></sheetData></worksheet>', [['a<b&☺A<']]],
      ['quoted ">" and single quotes', '<worksheet><sheetData><row r="1"><c r=\'B1\' t="str" s="1>"><v>x</v></c></row></sheetData></worksheet>', [['', 'x']]],
      ['comments and instructions', '<?xml version="1.0"?><worksheet><!-- <c r="A1"><v>no</v></c> --><sheetData><row r="1"><?pi x?><c r="A1"><v>1</v></c></row></sheetData></worksheet>', [['1']]],
      ['a shared string cell without a value', '<worksheet><sheetData><row r="1"><c r="A1" t="s"/><c r="B1" t="s"><v>0</v></c></row></sheetData></worksheet>', [['', 'first']]],
      ['not well-formed', '<worksheet><sheetData><row r="1"><c r="A1"><v>1 < 2</v></c></row></sheetData></worksheet>', []],
      ['an unknown entity', '<worksheet><sheetData><row r="1"><c r="A1"><v>&nbsp;</v></c></row></sheetData></worksheet>', []],
    ]
    for (const [name, sheet, rows] of CASES) {
      py(String.raw`
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('xl/worksheets/sheet1.xml', sys.argv[2])
    z.writestr('xl/sharedStrings.xml', '<sst><si><t>first</t></si></sst>')`, join(tmp, 'forms.xlsx'), sheet)
      assert.deepEqual(await read('forms.xlsx', readFileSync(join(tmp, 'forms.xlsx'))), { rows, cut: false }, name)
    }
  })

  it('refuses hostile workbooks with a clear error', async () => {
    py(String.raw`
import sys, zipfile
d = sys.argv[1]
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
def book(name, sheet, extra=None, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(d + '/' + name, 'w', method) as z:
        if sheet is not None: z.writestr('xl/worksheets/sheet1.xml', sheet)
        for k, v in (extra or {}).items(): z.writestr(k, v)
cell = lambda ref: '<worksheet ' + NS + '><sheetData><row><c r="' + ref + '"><v>1</v></c></row></sheetData></worksheet>'
book('far-column.xlsx', cell('XFDZZZZ1'))
book('far-row.xlsx', cell('A1048577'))
book('bad-ref.xlsx', cell('1A'))
book('entities.xlsx', '<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>'
    '<worksheet ' + NS + '><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>&b;</t></is></c></row></sheetData></worksheet>')
book('huge-part.xlsx', '<worksheet ' + NS + '><sheetData>' + ' ' * (51 * 1024 * 1024) + '</sheetData></worksheet>')
book('no-sheet.xlsx', None, {'xl/workbook.xml': '<workbook/>'})
open(d + '/not-zip.xlsx', 'wb').write(b'name,qty\n')
`, tmp)
    const bad = 'This workbook is damaged or not supported'
    const cases = [['far-column', bad], ['far-row', bad], ['bad-ref', bad], ['entities', bad], ['huge-part', bad],
      ['no-sheet', 'Empty workbook'], ['not-zip', 'Not a zip file']]
    for (const [name, error] of cases) {
      assert.deepEqual(await read(name + '.xlsx', readFileSync(join(tmp, name + '.xlsx'))), { error }, name)
    }
    await page.evaluate(() => { db.lang = 'fr' })
    assert.deepEqual(await read('far-row.xlsx', readFileSync(join(tmp, 'far-row.xlsx'))), { error: 'Ce classeur est endommagé ou non pris en charge' })
    await page.evaluate(() => { db.lang = 'en' })
  })

  it('keeps a workbook with a cell far out sparse and cuts what reaches the grid', async () => {
    py(String.raw`
import sys, zipfile
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
row = lambda i: '<row r="%d"><c r="A%d"><v>%d</v></c><c r="XFD%d"><v>9</v></c></row>' % (i, i, i, i)
for name, order in (('wide', range(1, 12002)), ('backwards', range(12001, 0, -1))):
    with zipfile.ZipFile(sys.argv[1] + '/' + name + '.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('xl/worksheets/sheet1.xml', '<worksheet ' + NS + '><sheetData>' + ''.join(map(row, order)) + '</sheetData></worksheet>')
`, tmp)
    // Rows in order and in reverse order (the sheet's rows need not come sorted): the first 5 000 by number.
    for (const name of ['wide', 'backwards']) {
      const r = await read(name + '.xlsx', readFileSync(join(tmp, name + '.xlsx')))
      assert.equal(r.cut, true, name)
      assert.equal(r.rows.length, 5000, name)
      assert.deepEqual([r.rows[0].length, r.rows[0][0], r.rows[4999][0]], [100, '1', '5000'], name)
    }
    const csv = await read('long.csv', Buffer.from('a,b\n'.repeat(6000) + 'c,' + 'x,'.repeat(150) + '\n'))
    assert.deepEqual([csv.cut, csv.rows.length, csv.rows[4999]], [true, 5000, ['a', 'b']])
  })
})

describe('delimited text', () => {
  // Python's csv module with the same delimiter; rows with nothing in them dropped.
  const CSV_ORACLE = String.raw`
import csv, io, json, sys
text = open(sys.argv[1], encoding=sys.argv[2]).read()
rows = [r for r in csv.reader(io.StringIO(text, newline=''), delimiter=sys.argv[3]) if any(f != '' for f in r)]
print(json.dumps(rows))
`
  const cases = [
    ['commas, quotes and CRLF', 'a,"b, with comma",c\r\n"quoted ""twice""",2,3\r\n\r\n"multi\nline",,last\r\n', ',', 'UTF-8'],
    ['semicolons', 'nom;prix;quantité\n"Dupont; Jean";1,5;3\n;;\nfin;2;\n', ';', 'UTF-8'],
    ['tabs', 'x\ty\tz\n1\t"2\t3"\t4\n\n5\t\t6', '\t', 'UTF-8'],
    ['Windows-1252 ";" export', 'Libellé;Montant\nCafé;3,50\nThé;2,00\n', ';', 'WINDOWS-1252'],
    ['UTF-16 "Unicode text"', '\ufeffName\tCity\nZoë\tKöln\n東京\tТокио\n', '\t', 'UTF-16LE'],
    ['UTF-8 with a byte-order mark', '\ufeffa,b\n1,2\n', ',', 'UTF-8'],
  ]
  for (const [name, text, d, enc] of cases) {
    it(`agrees with Python's csv module on ${name}`, async () => {
      const utf8 = join(tmp, 'in.txt'), file = join(tmp, 'file.csv')
      writeFileSync(utf8, text)
      // iconv makes the legacy encodings, as the programs that export them do.
      writeFileSync(file, enc === 'UTF-8' ? readFileSync(utf8) : execFileSync('iconv', ['-f', 'UTF-8', '-t', enc, utf8]))
      const oracle = JSON.parse(py(CSV_ORACLE, file, enc === 'UTF-8' ? 'utf-8-sig' : enc === 'UTF-16LE' ? 'utf-16' : 'cp1252', d))
      const got = await read('data.csv', readFileSync(file))
      assert.deepEqual(got.rows, oracle)
    })
  }

  it('splits as the delimiter rules and the quote rules say', async () => {
    const got = await page.evaluate(() => [
      csvParse('a;b,c\n', ','), csvParse('a"b;c"d;e', ';'), csvParse('a\rb\r\nc\nd', ','),
      csvParse('"open;\nquote', ';'), csvParse(';;\n\n,\nx', ';'),
    ])
    assert.deepEqual(got, [[['a;b', 'c']], [['ab;cd', 'e']], [['a'], ['b'], ['c'], ['d']], [['open;\nquote']], [[','], ['x']]])
    const pick = async (text) => (await read('t.txt', Buffer.from(text))).rows[0].length
    assert.equal(await pick('a;b,c\n'), 2, 'one of each: ","')
    assert.equal(await pick('a;b;c,d\n'), 3, 'two ";" and one ",": ";"')
    assert.equal(await pick('a;b;c\td\n'), 2, 'a tab wins')
  })
})
