// ---- PDF (through PDF.js) and the choice of loader ----

const PDFJS = 'vendor/pdf.min.mjs'
const PDFJS_WORKER = 'vendor/pdf.worker.min.mjs'
let pdfjsP = null

// PDF.js is loaded on first use, with its worker from the page's own files.
function pdfjs() {
  if (!pdfjsP) {
    pdfjsP = import(new URL(PDFJS, location.href).href).then(m => {
      m.GlobalWorkerOptions.workerSrc = new URL(PDFJS_WORKER, location.href).href
      return m
    })
    pdfjsP.catch(() => { pdfjsP = null })
  }
  return pdfjsP
}

async function loadPdf(path) {
  const bytes = await readBook(path)
  const lib = await pdfjs()
  // No eval (the policy forbids it) and nothing fetched: the whole file is here.
  const task = lib.getDocument({
    data: bytes, isEvalSupported: false, disableRange: true, disableStream: true, disableAutoFetch: true,
    enableXfa: false,
  })
  try {
    return await task.promise
  } catch (e) {
    task.destroy()
    throw e && e.name === 'PasswordException' ? t('bkpdfpw') : damaged()
  }
}

// Reflowable books: chosen by their first bytes, then by the format of the record.
async function loadRf(b) {
  const bytes = await readBook(b.path)
  const kind = sniff(bytes) || (b.fmt === 'epub' ? 'epub' : 'mobi')
  if (kind === 'epub') return epubFrom(bytes)
  if (kind === 'pdf') throw damaged()
  return mobiFrom(bytes)
}
