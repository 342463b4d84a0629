// DOCX writer: `docxBuild(T, blocks)` turns a flattened note into a minimal
// word-processing package (four XML parts and the JPEG pictures), packed with
// `zipB`. Inline styles, lists and links are already plain text in the blocks.

const OOXML = 'http://schemas.openxmlformats.org/'
const DOCX_NS = {
  ct: OOXML + 'package/2006/content-types',
  rels: OOXML + 'package/2006/relationships',
  docRel: OOXML + 'officeDocument/2006/relationships/officeDocument',
  imgRel: OOXML + 'officeDocument/2006/relationships/image',
  w: OOXML + 'wordprocessingml/2006/main',
  r: OOXML + 'officeDocument/2006/relationships',
  wp: OOXML + 'drawingml/2006/wordprocessingDrawing',
  a: OOXML + 'drawingml/2006/main',
  pic: OOXML + 'drawingml/2006/picture',
}
const DOCX_JC = { center: 'center', c: 'center', right: 'right', r: 'right', justify: 'both' }
const DOCX_MAX_PX = 600
const EMU_PER_PX = 9525
const DOCX_CELL_W = 2000
const DOCX_BORDER = ' w:val="single" w:sz="4" w:color="888888"/>'
// Characters XML 1.0 forbids: a document part holding one is refused whole.
// eslint-disable-next-line no-control-regex -- these are the characters to drop
const XML_BAD = /[\x00-\x08\x0B\x0C\x0E-\x1F\uFFFE\uFFFF]/g
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g

function xmlText(s) {
  return String(s).replace(XML_BAD, '').replace(LONE_SURROGATE, '\uFFFD')
}

function X_(s) {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
}

// A run's text: a line feed inside w:t shows as a space, so breaks and tabs get their own elements.
function docxRunText(s) {
  const lines = xmlText(s).split(/\r\n|\r|\n/)
  const out = lines.map(line => line.split('\t')
    .map(part => part && '<w:t xml:space="preserve">' + X_(part) + '</w:t>').join('<w:tab/>')).join('<w:br/>')
  return out || '<w:t xml:space="preserve"></w:t>'
}

function docxJc(al) {
  const v = DOCX_JC[al]
  return v ? '<w:jc w:val="' + v + '"/>' : ''
}

function docxPara(text, { b, z, al } = {}) {
  return '<w:p><w:pPr>' + docxJc(al) + '</w:pPr><w:r><w:rPr>' + (b ? '<w:b/>' : '') +
    (z ? '<w:sz w:val="' + Math.round(z * 2) + '"/>' : '') + '</w:rPr>' + docxRunText(text) + '</w:r></w:p>'
}

function docxPicture(n, i) {
  const cw = Math.min(i.dw > 0 ? i.dw : i.w, DOCX_MAX_PX)
  const cx = Math.round(cw * EMU_PER_PX)
  const cy = Math.round(cw * i.h / i.w * EMU_PER_PX)
  return '<w:p><w:pPr>' + docxJc(i.al) + '</w:pPr><w:r><w:drawing>' +
    '<wp:inline distT="0" distB="0" distL="0" distR="0">' +
    '<wp:extent cx="' + cx + '" cy="' + cy + '"/><wp:docPr id="' + n + '" name="Image ' + n + '"/>' +
    '<a:graphic xmlns:a="' + DOCX_NS.a + '"><a:graphicData uri="' + DOCX_NS.pic + '">' +
    '<pic:pic xmlns:pic="' + DOCX_NS.pic + '">' +
    '<pic:nvPicPr><pic:cNvPr id="' + n + '" name="image' + n + '.jpg"/><pic:cNvPicPr/></pic:nvPicPr>' +
    '<pic:blipFill><a:blip r:embed="rIdm' + n + '"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>' +
    '<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="' + cx + '" cy="' + cy + '"/></a:xfrm>' +
    '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>' +
    '</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>'
}

// Word calls a row without cells, or a table without rows, unreadable content: both are left out.
function docxTable(rows) {
  const kept = rows.filter(r => r.length)
  if (!kept.length) return ''
  const cols = Math.max(...kept.map(r => r.length))
  const borders = ['top', 'left', 'bottom', 'right', 'insideH', 'insideV'].map(s => '<w:' + s + DOCX_BORDER).join('')
  return '<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/><w:tblBorders>' + borders + '</w:tblBorders></w:tblPr>' +
    '<w:tblGrid>' + '<w:gridCol w:w="2000"/>'.repeat(cols) + '</w:tblGrid>' +
    kept.map(r => '<w:tr>' + r.map(c => '<w:tc><w:tcPr><w:tcW w:w="' + DOCX_CELL_W + '" w:type="dxa"/></w:tcPr>' +
      docxPara(c) + '</w:tc>').join('') + '</w:tr>').join('') +
    '</w:tbl>' + docxPara('')
}

// A picture whose record cannot be placed (no size, no bytes) is written as the text rasterising gives on failure.
function isPicture(i) {
  return i && i.w > 0 && i.h > 0 && i.b && i.b.length > 0
}

function docxBuild(T, blocks) {
  const body = [docxPara(T, { b: 1, z: 20 })]
  const media = []
  for (const bl of blocks) {
    if (bl.i) {
      if (!isPicture(bl.i)) { body.push(docxPara('[image]')); continue }
      media.push(bl.i.b)
      body.push(docxPicture(media.length, bl.i))
    } else if (bl.tb) {
      body.push(docxTable(bl.tb))
    } else {
      body.push(docxPara(bl.t || '', bl))
    }
  }
  const types = '<Types xmlns="' + DOCX_NS.ct + '">' +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="xml" ContentType="application/xml"/>' +
    '<Default Extension="jpg" ContentType="image/jpeg"/>' +
    '<Override PartName="/word/document.xml" ' +
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>'
  const rels = '<Relationships xmlns="' + DOCX_NS.rels + '">' +
    '<Relationship Id="r1" Type="' + DOCX_NS.docRel + '" Target="word/document.xml"/></Relationships>'
  const docRels = '<Relationships xmlns="' + DOCX_NS.rels + '">' +
    media.map((_, k) => '<Relationship Id="rIdm' + (k + 1) + '" Type="' + DOCX_NS.imgRel +
      '" Target="media/image' + (k + 1) + '.jpg"/>').join('') + '</Relationships>'
  const doc = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
    '<w:document xmlns:w="' + DOCX_NS.w + '" xmlns:r="' + DOCX_NS.r + '" xmlns:wp="' + DOCX_NS.wp + '"><w:body>' +
    body.join('') +
    '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>' +
    '<w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134" w:header="708" w:footer="708" w:gutter="0"/>' +
    '</w:sectPr></w:body></w:document>'
  return zipB([
    ['[Content_Types].xml', types],
    ['_rels/.rels', rels],
    ['word/_rels/document.xml.rels', docRels],
    ['word/document.xml', doc],
    ...media.map((b, k) => ['word/media/image' + (k + 1) + '.jpg', b]),
  ])
}
