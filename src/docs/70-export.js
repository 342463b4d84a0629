// Export of the open note as a file: `pack` gives a format's file name and
// bytes; the export list's `exp` saves them where the user chooses.
// Uses docxBuild and pdfBuild (the document writers) and the host's save_file.

const EXPORT_KINDS = new Set(['docx', 'pdf', 'md', 'txt'])
// Longest stem of a file name: a long title must not pass the file system's 255 bytes.
const NAME_STEM_MAX = 120

// Accents dropped, then every UTF-16 unit outside letters, digits, "_", " ", "." and "-" becomes "_".
function exportName(title, kind) {
  let stem = title.normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/[^A-Za-z0-9_ .-]/g, '_').slice(0, NAME_STEM_MAX)
  // A name starting with "." would be a hidden file.
  if (stem.startsWith('.')) stem = '_' + stem
  return stem + '.' + kind
}

// The open note's title and surface are read before the first wait: the file describes one moment.
async function pack(kind) {
  const n = cur_()
  if (!n || !EXPORT_KINDS.has(kind)) throw new Error('Nothing to export')
  const title = exportTitle(n)
  const name = exportName(title, kind)
  if (kind === 'md') return { name, data: mdDoc($ed, title) }
  if (kind === 'txt') return { name, data: await txtDoc($ed, title) }
  const list = await blocks($ed)
  warnLost(list)
  return { name, data: kind === 'pdf' ? await pdfExport(title, list) : docxBuild(title, list) }
}

function hostInvoke(name, args) {
  if (!TR) return Promise.reject(new Error(t('nohost')))
  return Promise.resolve().then(() => TR.invoke(name, args))
}

extend('exp', base => async function (kind) {
  if (!EXPORT_KINDS.has(kind) || !cur_()) return base(kind)
  try {
    const { name, data } = await pack(kind)
    // A false answer is a cancelled dialog: nothing to say.
    await hostInvoke('save_file', { name, data })
  } catch (e) {
    toast(errorText(e))
  }
})
