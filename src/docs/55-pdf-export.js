// The PDF as an export gives it: `pdfExport(T, blocks)` embeds the fonts the
// text needs, builds the file and warns when some characters still print as "?".

addL({
  pdfq: ['{n} characters cannot be printed in the PDF and show as “?”.',
    '{n} caractères ne peuvent pas être imprimés dans le PDF et s’affichent comme « ? ».'],
})

// Every text the writer sets, with its weight: [text, bold].
function pdfTexts(T, blocks) {
  const out = [[T, true]]
  for (const bl of blocks) {
    if (bl.tb) for (const row of bl.tb) out.push([row.join(PDF_CELL_SEP), false])
    else if (!bl.i) out.push([bl.t || '', !!bl.b])
  }
  return out
}

// How many characters print as "?": outside Windows-1252 and not in the embedded faces.
function pdfMissing(T, blocks, fonts) {
  let n = 0
  for (const [text, bold] of pdfTexts(T, blocks)) {
    const emb = fonts && (bold ? fonts.bold : fonts.reg)
    for (const para of pdfPrep(text).split(/\r?\n/)) {
      for (const c of para) {
        const cp = c.codePointAt(0)
        if (wa(cp) < 0 && !(emb && emb.gid.has(cp))) n++
      }
    }
  }
  return n
}

async function pdfExport(T, blocks) {
  const fonts = await pdfFonts(T, blocks)
  const bytes = pdfBuild(T, blocks, fonts)
  const n = pdfMissing(T, blocks, fonts)
  if (n) toast(t('pdfq').replace('{n}', n))
  return bytes
}
