// Big books the benchmarks generate: an EPUB with about 8 MB of XHTML in 80
// chapters (python3's zipfile; more chapters make it bigger), a PDF of n pages
// (the tests' cairo maker) and a KF8 book made from such an EPUB by calibre.
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { ROOT } from '../tests/page/harness.mjs'

const EPUB_MAKER = `
import sys, zipfile
para = '<p>' + 'The keeper climbed the stairs every evening and lit the lamp over the rocks. ' * 6 + '</p>\\n'
chapters = int(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('mimetype', 'application/epub+zip', zipfile.ZIP_STORED)
    z.writestr('META-INF/container.xml', '<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container" version="1.0"><rootfiles><rootfile full-path="OEBPS/content.opf"/></rootfiles></container>')
    items, refs = '', ''
    for i in range(chapters):
        body = '<h1>Chapter %d</h1>' % (i + 1) + para * 210
        z.writestr('OEBPS/c%d.xhtml' % i, '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>c</title></head><body>%s</body></html>' % body)
        items += '<item id="c%d" href="c%d.xhtml" media-type="application/xhtml+xml"/>' % (i, i)
        refs += '<itemref idref="c%d"/>' % i
    z.writestr('OEBPS/content.opf', '<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata/><manifest>%s</manifest><spine>%s</spine></package>' % (items, refs))
`

export function makeBigEpub(dir, chapters = 80) {
  const file = join(dir, chapters === 80 ? 'big.epub' : `big-${chapters}.epub`)
  execFileSync('/usr/bin/python3', ['-c', EPUB_MAKER, file, String(chapters)])
  return file
}

// A KF8-only book (AZW3) from an EPUB, by calibre's ebook-convert.
export function makeKf8(dir, epub) {
  const file = join(dir, 'big.azw3')
  execFileSync('ebook-convert', [epub, file], { stdio: 'ignore' })
  return file
}

export function makePdf(dir, pages) {
  execFileSync('/usr/bin/python3', [join(ROOT, 'tests/fixtures/pdf/make.py'), dir, 'pages', String(pages)])
  return join(dir, `pages-${pages}.pdf`)
}
